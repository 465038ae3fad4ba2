#include "discovery.h"

#include <stddef.h>

#include "../interface/answer.h"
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

SP_DEVICE_INTERFACE_DETAIL_DATA_A *FetchInterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *iface, char *path,
                                                      DWORD *reason)
{
    DWORD required = 0;
    const BOOL sized = SetupDiGetDeviceInterfaceDetailA(set, iface, nullptr, 0, &required, nullptr);
    if (required < DETAIL_FIXED_SIZE) {
        // The size query fails by design (ERROR_INSUFFICIENT_BUFFER) when it
        // reports a size; any other error is why it reported none.
        const DWORD error = sized ? 0 : GetLastError();
        *reason = error == 0 || error == ERROR_INSUFFICIENT_BUFFER ? DWORD(ERROR_INVALID_DATA) : error;
        return nullptr;
    }

    const DWORD size = required;
    auto *detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(
        HeapAlloc(GetProcessHeap(), 0, size));
    if (detail == nullptr) {
        *reason = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    detail->cbSize = DETAIL_FIXED_SIZE;

    if (!SetupDiGetDeviceInterfaceDetailA(set, iface, detail, size, &required, nullptr)) {
        *reason = ErrorOf(GetLastError());
        HeapFree(GetProcessHeap(), 0, detail);
        return nullptr;
    }

    // A path that does not fit the 256-byte buffer is treated as an
    // interface that cannot be opened: nothing is copied. The bound is the
    // size we allocated, whatever the second call reported back.
    const DWORD length = DetailPathLength(detail, size);
    if (length >= DEVICE_PATH_SIZE) {
        *reason = ERROR_FILENAME_EXCED_RANGE;
        HeapFree(GetProcessHeap(), 0, detail);
        return nullptr;
    }
    for (DWORD i = 0; i <= length; ++i)
        path[i] = detail->DevicePath[i];
    return detail;
}

HANDLE OpenInterface(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *iface, char *path, DWORD *reason)
{
    SP_DEVICE_INTERFACE_DETAIL_DATA_A *detail = FetchInterfacePath(set, iface, path, reason);
    if (detail == nullptr)
        return INVALID_HANDLE_VALUE;
    const HANDLE handle = OpenPath(path, 0, reason);
    HeapFree(GetProcessHeap(), 0, detail);
    return handle;
}

bool WalkInterfaces(const GUID *interfaceClass, InterfaceVisit visit, void *context, DWORD *reason)
{
    const HDEVINFO set = SetupDiGetClassDevsA(interfaceClass, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        *reason = ErrorOf(GetLastError());
        return false;
    }

    SP_DEVICE_INTERFACE_DATA iface;
    iface.cbSize = INTERFACE_DATA_SIZE;

    // Until a candidate fails, the list is simply empty; after that the
    // last candidate's failure is the reason.
    *reason = NO_DEVICE_REASON;
    DWORD failuresInARow = 0;
    for (DWORD index = 0; failuresInARow < MAX_ENUM_FAILURES_IN_A_ROW; ++index) {
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, interfaceClass, index, &iface)) {
            const DWORD error = GetLastError();
            if (error == ERROR_NO_MORE_ITEMS)
                break;
            *reason = ErrorOf(error);
            ++failuresInARow;
            continue;
        }
        failuresInARow = 0;
        if (visit(set, &iface, context, reason))
            break;
    }

    SetupDiDestroyDeviceInfoList(set);
    return true;
}

namespace {

struct FindContext {
    char *path;
    HANDLE found;
};

bool OpenFirst(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *iface, void *context, DWORD *reason)
{
    auto *find = static_cast<FindContext *>(context);
    find->found = OpenInterface(set, iface, find->path, reason);
    return find->found != INVALID_HANDLE_VALUE;
}

} // namespace

HANDLE FindDevice(const GUID *interfaceClass, char *path, DWORD *reason)
{
    FindContext find = {path, INVALID_HANDLE_VALUE};
    WalkInterfaces(interfaceClass, OpenFirst, &find, reason);
    return find.found;
}

extern "C" int WINAPI USBInit(void)
{
    DWORD reason = 0;
    const HANDLE handle = FindDevice(&DeviceInterfaceClass, DevicePath, &reason);
    if (handle == INVALID_HANDLE_VALUE)
        return Answer({reason, 0}, nullptr);
    PathStored = true;
    CloseHandle(handle);
    return 0;
}
