// A stand-in for the USB peripheral and its driver under Wine, for testing
// applications of Quorvel.DLL without the hardware. See PrintUsage for the
// commands; exit codes: 0 done, 1 failed (or, for status, none plugged in),
// 2 a usage error.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "commands.h"
#include "options.h"
#include "script_line.h"
#include "transfer_log.h"

namespace {

// One line, as quorvel.exe gives: what was wrong and where to look. The
// whole usage would bury the line that matters.
int UsageError(const std::string &error)
{
    std::fprintf(stderr, "quorvel_device: %s (see quorvel_device --help)\n", error.c_str());
    return 2;
}

int Dispatch(int argc, char **argv)
{
    if (argc < 2)
        return UsageError("no command given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        PrintUsage(stdout);
        return 0;
    }
    if (command == "stop" || command == "status" || command == "flush") {
        if (argc > 2)
            return UsageError(command + " takes no options");
        return command == "stop" ? Stop() : command == "status" ? Status() : Flush();
    }
    if (command != "run" && command != "start")
        return UsageError("unknown command '" + Printable(command) + "'");

    Options options;
    std::string error;
    switch (ParseOptions(argc, argv, 2, &options, &error)) {
    case Parsed::Help:
        PrintUsage(stdout);
        return 0;
    case Parsed::Bad:
        return UsageError(error);
    case Parsed::BadScript:
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    case Parsed::Ok:
        break;
    }
    if (command == "start")
        return Start(argc, argv);
    if (!OpenTransferLog(options.logPath)) {
        std::fprintf(stderr, "quorvel_device: cannot write the log %s\n", options.logPath.c_str());
        return 2;
    }
    return Run(options);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return Dispatch(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quorvel_device: %s\n", e.what());
        return 1;
    }
}
