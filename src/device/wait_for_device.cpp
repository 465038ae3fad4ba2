// Waiting for a device to be plugged in. Neither KERNEL32 nor SETUPAPI
// tells a program of a device's arrival (that takes a window's messages or
// the configuration manager's callbacks, each a DLL of its own and a thread
// the caller did not ask for), so the call scans the list again at an
// interval until a device opens or the time is up.
#include <windows.h>

#include "../interface/answer.h"
#include "device_list.h"
#include "quorvel.h"

namespace {

// Between two scans. A scan under Wine takes about a millisecond (the
// set-up service reads the registry), so this costs a few per cent of a
// core while waiting, and a device is seen at most this long after it is
// listed and opens.
constexpr DWORD DEVICE_POLL_MS = 20;

} // namespace

extern "C" int WINAPI WaitForDevice(unsigned long timeout, unsigned long *index)
{
    const DWORD start = GetTickCount();
    for (;;) {
        DeviceScan scan;
        scan.wanted = FIRST_THAT_OPENS;
        scan.probe = true;
        if (ScanDevices(&scan) == 0) {
            if (index != nullptr)
                *index = scan.index;
            return 0;
        }
        // Unsigned differences stay right across the tick count's wrap.
        const DWORD elapsed = GetTickCount() - start;
        if (timeout != INFINITE && elapsed >= timeout)
            return Answer({ERROR_TIMEOUT, 0}, nullptr);
        const DWORD left = timeout == INFINITE ? INFINITE : timeout - elapsed;
        Sleep(left < DEVICE_POLL_MS ? left : DEVICE_POLL_MS);
    }
}
