// The device list for applications: entry by entry, into the caller's
// buffer, with whether the entry opens.
#include <windows.h>

#include "../interface/answer.h"
#include "device_list.h"
#include "quorvel.h"

extern "C" int WINAPI GetDevicePath(unsigned long index, char *path, unsigned long size,
                                    unsigned long *openError)
{
    if (path == nullptr && size != 0)
        return Answer({ERROR_INVALID_PARAMETER, 0}, nullptr);
    // FIRST_THAT_OPENS is no entry's number.
    if (index == FIRST_THAT_OPENS)
        return Answer({ERROR_NO_MORE_ITEMS, 0}, nullptr);

    DeviceScan scan;
    scan.wanted = index;
    scan.probe = true;
    const DWORD reason = ScanDevices(&scan);
    if (reason != 0)
        return Answer({reason, 0}, nullptr);

    DWORD length = 0;
    while (scan.path[length] != '\0')
        ++length;
    if (size < length + 1)
        return Answer({ERROR_INSUFFICIENT_BUFFER, 0}, nullptr);
    for (DWORD i = 0; i <= length; ++i)
        path[i] = scan.path[i];
    if (openError != nullptr)
        *openError = scan.openError;
    return 0;
}
