// Waiting for a device to be plugged in. Neither KERNEL32 nor SETUPAPI
// tells a program of a device's arrival as such (that takes a window's
// messages or the configuration manager's callbacks, each a DLL of its own
// and a thread the caller did not ask for), but the registry does: the
// system lists an interface under DeviceClasses\{class}, and writes its
// Control subkey as the interface is enabled (Windows' plug-and-play manager
// does, and so does the virtual device under Wine), so the call scans the
// list each time something under that key changes. Where the registry
// cannot be watched (the calls missing, the key not opened, the notice
// refused) it scans at an interval instead.
#include <windows.h>

#include "../interface/answer.h"
#include "arrival_watch.h"
#include "device_list.h"
#include "quorvel.h"

namespace {

// Between two scans when nothing watches the registry. A scan under Wine
// takes about a third of a millisecond (the set-up service reads the
// registry), so this costs 1.5% of a core while waiting, and a device is
// seen at most this long after it is listed and opens.
constexpr DWORD DEVICE_POLL_MS = 20;

// Between two scans while the registry is watched: a change the notice
// did not report (an interface enabled without a write under the key, or a
// device that was listed before it opened) is still seen this long after.
// 120 scans a 30 s wait: a few hundredths of a second of CPU.
constexpr DWORD SAFETY_SCAN_MS = 250;

bool FindDevice(unsigned long *index)
{
    DeviceScan scan;
    scan.wanted = FIRST_THAT_OPENS;
    scan.probe = true;
    if (ScanDevices(&scan) != 0)
        return false;
    if (index != nullptr)
        *index = scan.index;
    return true;
}

// Waits up to ms for the next change, or sleeps that long without a watch
// (its event null: none was opened, or it was closed). A watch whose wait
// fails, or that cannot be armed again after its change, is closed: the
// wait goes on scanning at DEVICE_POLL_MS. Armed again before the next scan,
// so that a change made while it scans sets the event.
void AwaitChange(ArrivalWatch *watch, DWORD ms)
{
    if (watch->event == nullptr) {
        Sleep(ms < DEVICE_POLL_MS ? ms : DEVICE_POLL_MS);
        return;
    }
    const DWORD waited = WaitForSingleObject(watch->event, ms < SAFETY_SCAN_MS ? ms : SAFETY_SCAN_MS);
    if (waited == WAIT_TIMEOUT)
        return; // the notice is still armed
    if (waited == WAIT_OBJECT_0)
        RearmArrivalWatch(watch); // closes the watch when it cannot
    else
        CloseArrivalWatch(watch);
}

} // namespace

extern "C" int WINAPI WaitForDevice(unsigned long timeout, unsigned long *index)
{
    const DWORD start = GetTickCount();
    ArrivalWatch watch{};
    if (timeout != 0)
        OpenArrivalWatch(&watch); // or none: the wait scans at its interval
    for (;;) {
        if (FindDevice(index)) {
            CloseArrivalWatch(&watch);
            return 0;
        }
        // Unsigned differences stay right across the tick count's wrap.
        const DWORD elapsed = GetTickCount() - start;
        if (timeout != INFINITE && elapsed >= timeout) {
            CloseArrivalWatch(&watch);
            return Answer({ERROR_TIMEOUT, 0}, nullptr);
        }
        AwaitChange(&watch, timeout == INFINITE ? INFINITE : timeout - elapsed);
    }
}
