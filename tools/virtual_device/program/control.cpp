#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "device_names.h"
#include "presence.h"

namespace {

// A device that is plugged in ends within a few milliseconds of being told.
constexpr DWORD STOP_WAIT_MS = 10000;

void ReportStale(bool removedStale)
{
    if (removedStale)
        std::printf("removed the registration of a virtual device that had died\n");
}

// Long enough for a device whose loop is busy with a burst of transfers.
constexpr DWORD ASK_WAIT_MS = 10000;

// Sends a command to the running device's control pipe; its answer, or ""
// when it did not answer.
std::string Ask(const char *command)
{
    char answer[4096];
    DWORD n = 0;
    if (!CallNamedPipeA(CONTROL_PIPE_PATH, const_cast<char *>(command), DWORD(std::strlen(command)), answer,
                        sizeof answer, &n, ASK_WAIT_MS))
        return std::string();
    return std::string(answer, n);
}

} // namespace

int Status()
{
    bool removedStale = false;
    const bool alive = DeviceAlive(&removedStale);
    ReportStale(removedStale);
    if (!alive) {
        std::printf("no virtual device is plugged in\n");
        return 1;
    }
    std::string path, mode;
    bool unplugging = false;
    const bool recorded = ReadState(&path, &mode, &unplugging);
    if (recorded && !unplugging) {
        std::printf("virtual device plugged in: %s (%s)\n", path.c_str(), mode.c_str());
        const std::string queues = Ask("status");
        std::fputs(queues.empty() ? "its queues: it did not answer\n" : queues.c_str(), stdout);
        return 0;
    }
    if (!unplugging) {
        // No state yet, or none any more: it has just ended.
        std::printf(DeviceAlive(&removedStale) ? "a virtual device is starting, not yet plugged in\n"
                                               : "no virtual device is plugged in\n");
        return 1;
    }
    // Unplugging: its log is being completed, and "not plugged in" comes
    // once it is.
    const Ended ended = WaitUntilEnded(STOP_WAIT_MS);
    if (ended == Ended::TimedOut) {
        std::fprintf(stderr, "quorvel_device: the virtual device did not finish unplugging within %lu ms\n",
                     STOP_WAIT_MS);
        return 1;
    }
    ReportStale(ended == Ended::Died);
    std::printf("no virtual device is plugged in\n");
    return 1;
}

int Flush()
{
    bool removedStale = false;
    const bool alive = DeviceAlive(&removedStale);
    ReportStale(removedStale);
    if (!alive) {
        std::printf("no virtual device is plugged in\n");
        return 1;
    }
    const std::string answer = Ask("flush");
    if (answer.empty()) {
        std::fprintf(stderr, "quorvel_device: the virtual device did not answer\n");
        return 1;
    }
    std::fputs(answer.c_str(), stdout);
    return 0;
}

int Stop()
{
    bool removedStale = false;
    if (!DeviceAlive(&removedStale)) {
        ReportStale(removedStale);
        std::printf("no virtual device is plugged in\n");
        return 0;
    }
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, STOP_EVENT);
    SetEvent(stop);
    // The device lets go of the running mutex once it has unplugged and
    // written its log; Wine abandons it if the device dies on the way.
    const Ended ended = WaitUntilEnded(STOP_WAIT_MS);
    CloseHandle(stop);
    if (ended == Ended::TimedOut) {
        std::fprintf(stderr, "quorvel_device: the virtual device did not unplug within %lu ms\n", STOP_WAIT_MS);
        return 1;
    }
    std::printf("virtual device unplugged\n");
    return 0;
}

int Wait(unsigned long timeoutMs)
{
    bool removedStale = false;
    const bool alive = DeviceAlive(&removedStale);
    const Ended ended = !alive ? (removedStale ? Ended::Died : Ended::Unplugged) : WaitUntilEnded(timeoutMs);
    switch (ended) {
    case Ended::TimedOut:
        std::fprintf(stderr, "quorvel_device: the virtual device was still plugged in after %lu ms\n", timeoutMs);
        return WAIT_TIMED_OUT;
    case Ended::Died:
        ReportStale(true);
        std::fprintf(stderr, "quorvel_device: the virtual device died without unplugging: its log has no unplug line\n");
        return WAIT_DEVICE_DIED;
    case Ended::Unplugged:
        break;
    }
    std::printf(alive ? "virtual device unplugged\n" : "no virtual device is plugged in\n");
    return 0;
}
