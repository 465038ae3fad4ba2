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

HANDLE Plug(Engine &engine, bool unopenable, const std::string &mode, std::string *path)
{
    engine.Start();
    // Listed but never linked: opening its path fails.
    if (unopenable)
        RegisterInterface(UNOPENABLE_INSTANCE);
    *path = RegisterInterface(WORKING_INSTANCE);
    HANDLE link = LinkToNamedPipes(*path);
    RecordState(*path, mode);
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

// Plug-in index (from 0) of a script that replugs: each of the first
// replugTimes ends by the replug's count or time, and the next follows in
// this process; the last ends as the script's own unplug (or stop) says.
Behaviour PlugIn(const Behaviour &behaviour, unsigned index)
{
    Behaviour each = behaviour;
    const Script &script = behaviour.script;
    if (index < script.replugTimes) {
        each.script.unplugAfterMs = script.replugAfterMs;
        each.script.unplugAfterTransfers = script.replugAfterTransfers;
        each.pluggedInAgain = true;
    }
    return each;
}

// "the script's 'replug after 2000 ms 3 times' (1 of 3)"
std::string ReplugReason(const Script &script, unsigned index)
{
    const std::string after = script.replugAfterMs != 0 ? std::to_string(script.replugAfterMs) + " ms"
                                                        : std::to_string(script.replugAfterTransfers) + " transfers";
    return "the script's 'replug after " + after + " " + std::to_string(script.replugTimes) +
           (script.replugTimes == 1 ? " time' (" : " times' (") +
           std::to_string(index + 1) + " of " + std::to_string(script.replugTimes) + ")";
}

} // namespace

int Run(Options options)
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

    // The numbers the plug-ins go by, kept apart: the last plug-in takes the
    // script itself, so that a reply file's bytes are held once, not twice.
    Script replug;
    replug.replugAfterMs = options.behaviour.script.replugAfterMs;
    replug.replugAfterTransfers = options.behaviour.script.replugAfterTransfers;
    replug.replugTimes = options.behaviour.script.replugTimes;
    replug.replugAwayMs = options.behaviour.script.replugAwayMs;
    const Script &script = replug;
    const std::string mode = ModeText(options);
    for (unsigned index = 0;; ++index) {
        Engine engine(index < script.replugTimes ? PlugIn(options.behaviour, index) : std::move(options.behaviour));
        std::string path;
        HANDLE link = nullptr;
        try {
            link = Plug(engine, options.unopenable, mode, &path);
        } catch (const std::exception &e) {
            RemoveRegistration();
            engine.Stop("it could not be plugged in");
            CloseTransferLog();
            ReleaseClaim(claim);
            std::fprintf(stderr, "quorvel_device: %s\n", e.what());
            return 1;
        }
        if (index == 0) {
            std::printf("virtual device plugged in: %s (%s)\n", path.c_str(), mode.c_str());
        } else {
            LogEvent("plugged in again by the script's replug: plug-in " + std::to_string(index + 1) + " of " +
                     std::to_string(script.replugTimes + 1));
            std::printf("virtual device plugged in again: %s\n", path.c_str());
        }
        std::fflush(stdout);
        SetEvent(plugged);
        if (index == 0)
            TellStart();

        // The script's first: when both are set, it was the script that unplugged.
        HANDLE either[] = {engine.ScriptUnplugged(), stopEvent};
        const DWORD woke = WaitForMultipleObjects(2, either, FALSE, INFINITE);
        const bool again = woke == WAIT_OBJECT_0 && index < script.replugTimes;
        const std::string reason = again                   ? ReplugReason(script, index)
                                   : woke == WAIT_OBJECT_0 ? engine.ScriptReason()
                                   : consoleReason != nullptr ? consoleReason
                                                              : "stop";

        ResetEvent(plugged);
        // From here `status` waits for the end instead of answering "plugged
        // in"; between a replug's plug-ins it says one is starting again.
        if (!again)
            RecordUnplugging();
        // The path stops opening before SetupAPI stops listing it: once USBInit
        // answers -1, a transfer on the stored path fails too.
        CloseHandle(link);
        if (again)
            RemoveRegistration(); // its state too: `status` says none is plugged in now
        else
            Unlist();
        // Every pipe closed and what was in flight logged, and the log written
        // out whole, before the device counts as gone: nothing the device
        // accepted is lost from its log, and whoever waits for the device to
        // be gone (stop, wait, status) finds the log complete.
        engine.Stop(reason);
        if (!again)
            break;
        std::printf("virtual device unplugged by its script; it plugs in again in %u ms\n", script.replugAwayMs);
        std::fflush(stdout);
        // A stop while it is away is the last unplug: its line is logged already.
        if (WaitForSingleObject(stopEvent, script.replugAwayMs) == WAIT_OBJECT_0)
            break;
    }
    CloseTransferLog();
    RemoveRegistration();
    std::printf("virtual device unplugged\n");
    std::fflush(stdout);
    ReleaseClaim(claim);
    SetEvent(unpluggedEvent);
    return 0;
}
