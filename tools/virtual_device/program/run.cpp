#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "commands.h"
#include "device_names.h"
#include "engine.h"
#include "link.h"
#include "presence.h"
#include "registry.h"
#include "transfer_log.h"
#include "unix_stderr.h"

namespace {

HANDLE stopEvent = nullptr;
HANDLE unpluggedEvent = nullptr;
// Set by the console handler before it sets stopEvent: the unplug's reason.
const char *volatile consoleReason = nullptr;

// Runs on a thread of its own. Ctrl-C and Ctrl-Break ask the main thread to
// unplug; for a closed console, logoff or shutdown the process ends as soon
// as this returns, so it waits here until the unplug is done.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    consoleReason = event == CTRL_C_EVENT ? "Ctrl-C" : event == CTRL_BREAK_EVENT ? "Ctrl-Break" : "the console closed";
    SetEvent(stopEvent);
    WaitForSingleObject(unpluggedEvent, 5000);
    return TRUE;
}

HANDLE Plug(Engine &engine, const Options &options, std::string *path)
{
    engine.Start();
    // Listed but never linked: opening its path fails.
    if (options.unopenable)
        RegisterInterface(UNOPENABLE_INSTANCE);
    *path = RegisterInterface(WORKING_INSTANCE);
    HANDLE link = LinkToNamedPipes(*path);
    RecordState(*path, ModeText(options));
    return link;
}

// `start` waits on an event of its own, handed down by handle: the named
// event is everyone's, so a `start` that lost the race for the device would
// take the winner's plug for its own.
void TellStart()
{
    const char *value = std::getenv(STARTED_EVENT_VARIABLE);
    if (value == nullptr)
        return;
    HANDLE started = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::strtoull(value, nullptr, 10)));
    SetEnvironmentVariableA(STARTED_EVENT_VARIABLE, nullptr);
    SetEvent(started);
    CloseHandle(started);
}

} // namespace

int Run(const Options &options)
{
    // Started by `start`, to be left running: nothing of start's caller's
    // output may stay open in it.
    if (std::getenv(STARTED_EVENT_VARIABLE) != nullptr)
        ReleaseStartersUnixStderr();
    bool removedStale = false;
    HANDLE claim = ClaimDevice(&removedStale);
    if (claim == nullptr) {
        std::fputs(ALREADY_PLUGGED, stderr);
        return 1;
    }
    if (removedStale)
        std::printf("removed the registration of a virtual device that had died\n");
    if (!OpenTransferLog(options.log)) {
        std::fprintf(stderr, "quorvel_device: cannot write the log %s\n", options.log.path.c_str());
        ReleaseClaim(claim);
        return 1;
    }
    HANDLE plugged = CreateEventA(nullptr, TRUE, FALSE, PLUGGED_EVENT);
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, STOP_EVENT);
    unpluggedEvent = CreateEventA(nullptr, TRUE, FALSE, UNPLUGGED_EVENT);
    ResetEvent(stopEvent);
    ResetEvent(unpluggedEvent);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);

    Engine engine(options.behaviour);
    std::string path;
    HANDLE link = nullptr;
    try {
        link = Plug(engine, options, &path);
    } catch (const std::exception &e) {
        RemoveRegistration();
        engine.Stop("it could not be plugged in");
        CloseTransferLog();
        ReleaseClaim(claim);
        std::fprintf(stderr, "quorvel_device: %s\n", e.what());
        return 1;
    }
    std::printf("virtual device plugged in: %s (%s)\n", path.c_str(), ModeText(options).c_str());
    std::fflush(stdout);
    SetEvent(plugged);
    TellStart();

    // The script's first: when both are set, it was the script that unplugged.
    HANDLE either[] = {engine.ScriptUnplugged(), stopEvent};
    const DWORD woke = WaitForMultipleObjects(2, either, FALSE, INFINITE);
    const std::string reason = woke == WAIT_OBJECT_0 ? engine.ScriptReason()
                               : consoleReason != nullptr ? consoleReason
                                                          : "stop";

    ResetEvent(plugged);
    // From here `status` waits for the end instead of answering "plugged in".
    RecordUnplugging();
    // The path stops opening before SetupAPI stops listing it: once USBInit
    // answers -1, a transfer on the stored path fails too.
    CloseHandle(link);
    Unlist();
    // Every pipe closed and what was in flight logged, and the log written
    // out whole, before the device counts as gone: nothing the device
    // accepted is lost from its log, and whoever waits for the device to
    // be gone (stop, wait, status) finds the log complete.
    engine.Stop(reason);
    CloseTransferLog();
    RemoveRegistration();
    std::printf("virtual device unplugged\n");
    std::fflush(stdout);
    ReleaseClaim(claim);
    SetEvent(unpluggedEvent);
    return 0;
}
