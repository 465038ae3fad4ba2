// A stand-in for the USB peripheral and its driver under Wine, for testing
// applications of Quorvel.DLL without the hardware.
//
//   quorvel_device run [--silent] [--delay MS] [--unopenable]
//       plugs the device in, serves it until `stop`, then unplugs it
//   quorvel_device stop
//       tells a running device to unplug, and waits until it has
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device_names.h"
#include "link.h"
#include "pipes.h"
#include "registry.h"
#include "script.h"
#include "transfer_log.h"

namespace {

HANDLE Event(const char *name)
{
    return CreateEventA(nullptr, TRUE, FALSE, name);
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: quorvel_device run [--silent] [--delay MS] [--unopenable] [--script FILE] [--log FILE]\n"
                 "       quorvel_device stop\n");
    return 2;
}

int Run(const Behaviour &behaviour, bool unopenable)
{
    HANDLE plugged = Event(PLUGGED_EVENT);
    HANDLE stop = Event(STOP_EVENT);
    HANDLE unplugged = Event(UNPLUGGED_EVENT);
    ResetEvent(stop);
    ResetEvent(unplugged);

    ServePipes(behaviour);
    // Listed but never linked: opening its path fails.
    if (unopenable)
        RegisterInterface(UNOPENABLE_INSTANCE);
    const std::string path = RegisterInterface(WORKING_INSTANCE);
    HANDLE link = LinkToNamedPipes(path);
    std::printf("virtual device plugged in: %s (%s%s)\n", path.c_str(),
                behaviour.mode == Behaviour::Mode::Silent ? "silent" : "loopback",
                unopenable ? ", with an unopenable device listed first" : "");
    std::fflush(stdout);
    SetEvent(plugged);

    WaitForSingleObject(stop, INFINITE);

    ResetEvent(plugged);
    UnregisterInterface(WORKING_INSTANCE);
    if (unopenable)
        UnregisterInterface(UNOPENABLE_INSTANCE);
    CloseHandle(link);
    std::printf("virtual device unplugged\n");
    std::fflush(stdout);
    SetEvent(unplugged);
    // The pipe servers end with the process.
    ExitProcess(0);
}

int Stop()
{
    HANDLE stop = Event(STOP_EVENT);
    HANDLE unplugged = Event(UNPLUGGED_EVENT);
    HANDLE plugged = Event(PLUGGED_EVENT);
    if (WaitForSingleObject(plugged, 0) != WAIT_OBJECT_0) {
        std::printf("no virtual device is plugged in\n");
        return 0;
    }
    SetEvent(stop);
    return WaitForSingleObject(unplugged, 10000) == WAIT_OBJECT_0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return Usage();
    if (std::strcmp(argv[1], "stop") == 0)
        return Stop();
    if (std::strcmp(argv[1], "run") != 0)
        return Usage();

    Behaviour behaviour;
    bool unopenable = false;
    std::string scriptPath, logPath;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--silent") == 0)
            behaviour.mode = Behaviour::Mode::Silent;
        else if (std::strcmp(argv[i], "--delay") == 0 && i + 1 < argc)
            behaviour.replyDelayMs = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--unopenable") == 0)
            unopenable = true;
        else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc)
            scriptPath = argv[++i];
        else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc)
            logPath = argv[++i];
        else
            return Usage();
    }
    // Checked whole before anything is plugged in: a bad line plugs nothing.
    std::string error;
    if (!scriptPath.empty() && !LoadScript(scriptPath, &behaviour.script, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (!OpenTransferLog(logPath)) {
        std::fprintf(stderr, "quorvel_device: cannot write the log %s\n", logPath.c_str());
        return 2;
    }
    try {
        return Run(behaviour, unopenable);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quorvel_device: %s\n", e.what());
        return 1;
    }
}
