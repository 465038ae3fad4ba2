// Explains discovery: the DLL's own device list (GetDevicePath), numbered as
// --device and OpenSession number it, with whether and why each entry does
// not open, and which one USBInit takes: the first that opens.
#include <windows.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "driver_contract.h"
#include "exit_codes.h"
#include "quorvel.h"
#include "reason.h"

namespace {

// Room for any path the list holds: the DLL lists none of over 255.
constexpr unsigned long PATH_ROOM = 256;

std::string GuidText(const GUID &g)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

// Prints a line per entry; answers the number of the first that opens, or
// -1. *listed: the entries; *end: the reason the list ended.
long ListDevices(unsigned long *listed, DWORD *end)
{
    long first = -1;
    unsigned long index = 0;
    for (;; ++index) {
        char path[PATH_ROOM];
        unsigned long openError = 0;
        if (GetDevicePath(index, path, PATH_ROOM, &openError) != 0) {
            *end = GetLastError();
            break;
        }
        if (openError == 0) {
            std::printf("  [%lu] %s  opens\n", index, path);
            if (first < 0)
                first = long(index);
        } else {
            std::printf("  [%lu] %s  does not open: %s\n", index, path, ErrorText(openError).c_str());
        }
    }
    *listed = index;
    return first;
}

} // namespace

int RunList()
{
    const std::string guid = GuidText(DeviceInterfaceClass);
    std::printf("present interfaces of class %s:\n", guid.c_str());
    unsigned long listed = 0;
    DWORD end = ERROR_NO_MORE_ITEMS;
    const long first = ListDevices(&listed, &end);
    if (end != ERROR_NO_MORE_ITEMS)
        std::printf("  the list stops: %s\n", ErrorText(end).c_str());
    else if (listed == 0)
        std::printf("  none: is the device plugged in and its driver installed?\n");
    if (first >= 0)
        std::printf("USBInit takes [%ld]\n", first);
    else if (listed > 0)
        std::printf("USBInit takes none: no interface opens\n");
    const int answer = USBInit();
    std::printf("USBInit answers %d%s\n", answer, answer == 0 ? " (a device is usable)" : " (no device is usable)");
    return answer == 0 ? EXIT_DONE : EXIT_FAILED;
}
