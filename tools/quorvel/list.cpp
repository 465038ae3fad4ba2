// Explains discovery: walks the same interface list USBInit walks, in the
// same order, and says of each interface whether and why it does not open.
#include <windows.h>
#include <setupapi.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "driver_contract.h"
#include "exit_codes.h"
#include "quorvel.h"
#include "reason.h"
#include "setupapi_records.h"

namespace {

// USBInit stores a path in a 256-byte buffer; a longer one it skips.
constexpr size_t MAX_PATH_USBINIT_TAKES = 255;
// Enumeration errors other than the end of the list are skipped, as USBInit
// skips them; a set that fails at every index must still end the walk.
constexpr int MAX_ENUM_FAILURES_IN_A_ROW = 16;

std::string GuidText(const GUID &g)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

// The interface's device path, or the reason SetupAPI did not give it.
bool InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA &iface, std::string &path)
{
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &required, nullptr);
    if (required < DETAIL_FIXED_SIZE) {
        path = "no path: " + ErrorText(GetLastError());
        return false;
    }
    std::vector<char> record(required);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(record.data());
    detail->cbSize = DETAIL_FIXED_SIZE;
    if (!SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, required, nullptr, nullptr)) {
        path = "no path: " + ErrorText(GetLastError());
        return false;
    }
    // Bounded by the record, whether or not SetupAPI ended the path with NUL.
    const size_t room = required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    const void *end = std::memchr(detail->DevicePath, '\0', room);
    path.assign(detail->DevicePath, end ? static_cast<const char *>(end) - detail->DevicePath : room);
    return true;
}

// Opens the path as USBInit's probe does, and closes it again at once.
std::string ProbeOpen(const std::string &path, bool &opens)
{
    opens = false;
    if (path.size() > MAX_PATH_USBINIT_TAKES)
        return "skipped by USBInit: the path is over 255 characters";
    const HANDLE handle = CreateFileA(path.c_str(), DEVICE_ACCESS, DEVICE_SHARE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return "does not open: " + ErrorText(GetLastError());
    CloseHandle(handle);
    opens = true;
    return "opens";
}

// Prints a line per interface; answers the index of the first that opens,
// or -1.
int ListInterfaces(HDEVINFO set, int &listed)
{
    SP_DEVICE_INTERFACE_DATA iface;
    iface.cbSize = INTERFACE_DATA_SIZE;
    int first = -1;
    int failuresInARow = 0;
    listed = 0;
    for (DWORD index = 0; failuresInARow < MAX_ENUM_FAILURES_IN_A_ROW; ++index) {
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &DeviceInterfaceClass, index, &iface)) {
            const DWORD error = GetLastError();
            if (error == ERROR_NO_MORE_ITEMS)
                break;
            ++failuresInARow;
            std::printf("  [%lu] not listed: %s\n", index, ErrorText(error).c_str());
            continue;
        }
        failuresInARow = 0;
        ++listed;
        std::string path;
        if (!InterfacePath(set, iface, path)) {
            std::printf("  [%lu] %s\n", index, path.c_str());
            continue;
        }
        bool opens = false;
        const std::string outcome = ProbeOpen(path, opens);
        std::printf("  [%lu] %s  %s\n", index, path.c_str(), outcome.c_str());
        if (opens && first < 0)
            first = int(index);
    }
    return first;
}

} // namespace

int RunList()
{
    const std::string guid = GuidText(DeviceInterfaceClass);
    const HDEVINFO set = SetupDiGetClassDevsA(&DeviceInterfaceClass, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        std::printf("SetupAPI gave no list of interface class %s: %s\n", guid.c_str(),
                    ErrorText(GetLastError()).c_str());
    } else {
        std::printf("present interfaces of class %s:\n", guid.c_str());
        int listed = 0;
        const int first = ListInterfaces(set, listed);
        SetupDiDestroyDeviceInfoList(set);
        if (listed == 0)
            std::printf("  none: is the device plugged in and its driver installed?\n");
        if (first >= 0)
            std::printf("USBInit takes [%d]\n", first);
        else if (listed > 0)
            std::printf("USBInit takes none: no interface opens\n");
    }
    const int answer = USBInit();
    std::printf("USBInit answers %d%s\n", answer, answer == 0 ? " (a device is usable)" : " (no device is usable)");
    return answer == 0 ? EXIT_DONE : EXIT_FAILED;
}
