#include "discovery.h"

#include <stddef.h>

#include "../interface/device_path.h"
#include "driver_contract.h"
#include "handles.h"
#include "quorvel.h"
#include "setupapi_records.h"

namespace {

// Length of the path inside a detail record of recordSize bytes, or
// DEVICE_PATH_SIZE when it has no NUL within the record or does not fit
// DevicePath. Never reads past the record.
DWORD DetailPathLength(const SP_DEVICE_INTERFACE_DETAIL_DATA_A *detail, DWORD recordSize)
{
    const DWORD room = recordSize - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    const DWORD limit = room < DEVICE_PATH_SIZE ? room : DEVICE_PATH_SIZE;
    for (DWORD i = 0; i < limit; ++i) {
        if (detail->DevicePath[i] == '\0')
            return i;
    }
    return DEVICE_PATH_SIZE;
}

} // namespace

HANDLE OpenInterface(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *iface, char *path)
{
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, iface, nullptr, 0, &required, nullptr);
    if (required < DETAIL_FIXED_SIZE)
        return INVALID_HANDLE_VALUE;

    const DWORD size = required;
    auto *detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(
        HeapAlloc(GetProcessHeap(), 0, size));
    if (detail == nullptr)
        return INVALID_HANDLE_VALUE;
    detail->cbSize = DETAIL_FIXED_SIZE;

    if (!SetupDiGetDeviceInterfaceDetailA(set, iface, detail, size, &required, nullptr)) {
        HeapFree(GetProcessHeap(), 0, detail);
        return INVALID_HANDLE_VALUE;
    }

    // A path that does not fit the 256-byte buffer is treated as an
    // interface that cannot be opened: nothing is copied. The bound is the
    // size we allocated, whatever the second call reported back.
    const DWORD length = DetailPathLength(detail, size);
    if (length >= DEVICE_PATH_SIZE) {
        HeapFree(GetProcessHeap(), 0, detail);
        return INVALID_HANDLE_VALUE;
    }
    for (DWORD i = 0; i <= length; ++i)
        path[i] = detail->DevicePath[i];

    const HANDLE handle = OpenPath(path, 0);
    HeapFree(GetProcessHeap(), 0, detail);
    return handle;
}

HANDLE FindDevice(const GUID *interfaceClass, char *path)
{
    const HDEVINFO set = SetupDiGetClassDevsA(interfaceClass, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;

    SP_DEVICE_INTERFACE_DATA iface;
    iface.cbSize = INTERFACE_DATA_SIZE;

    HANDLE found = INVALID_HANDLE_VALUE;
    DWORD failuresInARow = 0;
    for (DWORD index = 0; failuresInARow < MAX_ENUM_FAILURES_IN_A_ROW; ++index) {
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, interfaceClass, index, &iface)) {
            if (GetLastError() == ERROR_NO_MORE_ITEMS)
                break;
            ++failuresInARow;
            continue;
        }
        failuresInARow = 0;
        found = OpenInterface(set, &iface, path);
        if (found != INVALID_HANDLE_VALUE)
            break;
    }

    SetupDiDestroyDeviceInfoList(set);
    return found;
}

extern "C" int WINAPI USBInit(void)
{
    const HANDLE handle = FindDevice(&DeviceInterfaceClass, DevicePath);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    CloseHandle(handle);
    return 0;
}
