#pragma once
// Runs quorvel.exe (beside the test program) with a command line, its
// stdout and stderr read as one stream of lines, and lets a test act when a
// line it waits for comes.
#include <functional>
#include <string>
#include <vector>

struct ToolRun {
    bool started = false;
    // GetLastError of a CreateProcess that failed twice, and of a first try
    // that failed (the second may have started it).
    unsigned long startError = 0;
    unsigned long firstStartError = 0;
    bool timedOut = false;
    unsigned long exitCode = 0;
    std::vector<std::string> lines;
};

// Called with each line as it arrives.
using OnLine = std::function<void(const std::string &line)>;

// Ends the tool after this long: every row finishes in a few seconds (the
// longest, a 300-round-trip loop, in 0.6 s here and 3.0 s on two loaded
// cores; CHANGELOG.md, 1.3.0), so only a hung tool meets it. Short enough that
// the few rows a hung read or write holds (a DLL whose time-out never ends
// its read) fail within a minute of the program's clean time, each named
// by its command line, while the other rows still run.
constexpr unsigned long TOOL_DEADLINE_MS = 10000;

ToolRun RunTool(const std::string &arguments, const OnLine &onLine = OnLine());
// The same for another program beside the test program.
ToolRun RunBeside(const std::string &program, const std::string &arguments, const OnLine &onLine = OnLine());
