#pragma once
// Runs quorvel.exe (beside the test program) with a command line, its
// stdout and stderr read as one stream of lines, and lets a test act when a
// line it waits for comes.
#include <functional>
#include <string>
#include <vector>

struct ToolRun {
    bool started = false;
    // GetLastError of a CreateProcess that failed.
    unsigned long startError = 0;
    bool timedOut = false;
    unsigned long exitCode = 0;
    std::vector<std::string> lines;
};

// Called with each line as it arrives.
using OnLine = std::function<void(const std::string &line)>;

// Ends the tool after this long: every row finishes in a few seconds (the
// longest, a 300-round-trip loop, in 0.6 s here), so only a hung tool meets
// it. Inside the test program's watchdog (40 s), so that a hung tool fails
// its own row, named by its command line, and the other rows still run.
constexpr unsigned long TOOL_DEADLINE_MS = 20000;

ToolRun RunTool(const std::string &arguments, const OnLine &onLine = OnLine());
// The same for another program beside the test program.
ToolRun RunBeside(const std::string &program, const std::string &arguments, const OnLine &onLine = OnLine());
