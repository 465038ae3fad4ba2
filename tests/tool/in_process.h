#pragma once
// Runs quorvel.exe's command line inside the test program, through the same
// RunCommandLine that wmain calls, with what it prints on stdout and stderr
// caught apart. Its transfers go through the Quorvel.DLL this program
// imports, whose own imports the fake platform serves (tool_fake_test.cpp),
// so that a test scripts what the driver does and reads every call back.
#include <string>
#include <vector>

struct InProcessRun {
    int exitCode = -1;
    std::vector<std::string> out; // stdout, a line each
    std::vector<std::string> err; // stderr, a line each
    std::string exception;        // what escaped RunCommandLine, if anything did
};

// arguments: the words after "quorvel", as a shell would pass them.
InProcessRun RunInProcess(const std::vector<std::string> &arguments);
