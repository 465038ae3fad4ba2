#include <windows.h>

#include <cstdio>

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

} // namespace

int Status()
{
    bool removedStale = false;
    const bool alive = DeviceAlive(&removedStale);
    ReportStale(removedStale);
    std::string path, mode;
    if (!alive || !ReadState(&path, &mode)) {
        std::printf(alive ? "a virtual device is starting, not yet plugged in\n" : "no virtual device is plugged in\n");
        return 1;
    }
    std::printf("virtual device plugged in: %s (%s)\n", path.c_str(), mode.c_str());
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
    HANDLE running = CreateMutexA(nullptr, FALSE, RUNNING_MUTEX);
    SetEvent(stop);
    // The device releases the mutex once it has unplugged; Wine abandons it
    // if the device dies on the way.
    const DWORD waited = WaitForSingleObject(running, STOP_WAIT_MS);
    const bool ended = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (ended)
        ReleaseMutex(running);
    CloseHandle(running);
    CloseHandle(stop);
    if (!ended) {
        std::fprintf(stderr, "quorvel_device: the virtual device did not unplug within %lu ms\n", STOP_WAIT_MS);
        return 1;
    }
    if (waited == WAIT_ABANDONED)
        RemoveRegistration();
    std::printf("virtual device unplugged\n");
    return 0;
}
