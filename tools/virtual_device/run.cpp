#include <windows.h>

#include <cstdio>
#include <stdexcept>

#include "commands.h"
#include "device_names.h"
#include "link.h"
#include "pipes.h"
#include "presence.h"
#include "registry.h"

namespace {

HANDLE stopEvent = nullptr;
HANDLE unpluggedEvent = nullptr;

// Runs on a thread of its own. Ctrl-C and Ctrl-Break ask the main thread to
// unplug; for a closed console, logoff or shutdown the process ends as soon
// as this returns, so it waits here until the unplug is done.
BOOL WINAPI OnConsoleEvent(DWORD)
{
    SetEvent(stopEvent);
    WaitForSingleObject(unpluggedEvent, 5000);
    return TRUE;
}

HANDLE Plug(const Options &options, std::string *path)
{
    ServePipes(options.behaviour);
    // Listed but never linked: opening its path fails.
    if (options.unopenable)
        RegisterInterface(UNOPENABLE_INSTANCE);
    *path = RegisterInterface(WORKING_INSTANCE);
    HANDLE link = LinkToNamedPipes(*path);
    RecordState(*path, ModeText(options));
    return link;
}

} // namespace

int Run(const Options &options)
{
    bool removedStale = false;
    HANDLE claim = ClaimDevice(&removedStale);
    if (claim == nullptr) {
        std::fputs(ALREADY_PLUGGED, stderr);
        return 1;
    }
    if (removedStale)
        std::printf("removed the registration of a virtual device that had died\n");
    HANDLE plugged = CreateEventA(nullptr, TRUE, FALSE, PLUGGED_EVENT);
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, STOP_EVENT);
    unpluggedEvent = CreateEventA(nullptr, TRUE, FALSE, UNPLUGGED_EVENT);
    ResetEvent(stopEvent);
    ResetEvent(unpluggedEvent);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);

    std::string path;
    HANDLE link = nullptr;
    try {
        link = Plug(options, &path);
    } catch (const std::exception &e) {
        RemoveRegistration();
        ReleaseClaim(claim);
        std::fprintf(stderr, "quorvel_device: %s\n", e.what());
        return 1;
    }
    std::printf("virtual device plugged in: %s (%s)\n", path.c_str(), ModeText(options).c_str());
    std::fflush(stdout);
    SetEvent(plugged);

    WaitForSingleObject(stopEvent, INFINITE);

    ResetEvent(plugged);
    RemoveRegistration();
    CloseHandle(link);
    std::printf("virtual device unplugged\n");
    std::fflush(stdout);
    ReleaseClaim(claim);
    SetEvent(unpluggedEvent);
    // The pipe servers end with the process.
    ExitProcess(0);
}
