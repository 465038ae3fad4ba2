// A stand-in for the USB peripheral and its driver under Wine, for testing
// applications of Quorvel.DLL without the hardware. See PrintUsage for the
// commands; exit codes: 0 done, 1 failed (or, for status, none plugged in;
// for wait, still plugged in at its time-out), 2 a usage error, 3 (wait)
// the device died without unplugging.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "commands.h"
#include "options.h"
#include "picture_command.h"
#include "script_line.h"
#include "transfer_log.h"

namespace {

// A day: longer than any test's run, short of a tick count's wrap.
constexpr unsigned long MAX_WAIT_MS = 86400000;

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
    if (command == "wait") {
        unsigned long timeoutMs = INFINITE;
        if (argc > 2) {
            unsigned ms = 0;
            if (std::strcmp(argv[2], "--timeout") != 0)
                return UsageError("wait takes only --timeout MS, not '" + Printable(argv[2]) + "'");
            if (argc == 3)
                return UsageError("--timeout needs a number of milliseconds");
            if (!ParseMilliseconds(argv[3], MAX_WAIT_MS, &ms))
                return UsageError("--timeout takes 0 to " + std::to_string(MAX_WAIT_MS) + " milliseconds, not '" +
                                  Printable(argv[3]) + "'");
            if (argc > 4)
                return UsageError("wait takes only --timeout MS");
            timeoutMs = ms;
        }
        return Wait(timeoutMs);
    }
    if (command == "picture") {
        if (argc != 3 && argc != 4)
            return UsageError("picture takes LOG [HTML]");
        return Picture(argv[2], argc == 4 ? argv[3] : "");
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
    // Checked before anything is plugged in; `run` opens it once it holds
    // the device, so that a second device, refused, leaves the first one's
    // log alone.
    if (!options.log.path.empty() && !CanWriteLog(options.log.path)) {
        std::fprintf(stderr, "quorvel_device: cannot write the log %s\n", options.log.path.c_str());
        return 2;
    }
    if (command == "start")
        return Start(argc, argv);
    return Run(std::move(options));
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
