/*
 * Finds one entry of the interface list, by number or as the first that opens, by handing
 * VisitEntry to WalkInterfaces with a ScanContext that lives for one call.
 */
#include "device_list.h"

#include "discovery.h"
#include "driver_contract.h"
#include "handles.h"

namespace {

struct ScanContext {
    DeviceScan *scan;
    DWORD named;  // entries passed so far
    bool found;
};

bool VisitEntry(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *iface, void *context, DWORD *reason)
{
    auto *walk = static_cast<ScanContext *>(context);
    DeviceScan *scan = walk->scan;
    // Entries before the one wanted only need their path fetched to be
    // counted: they are not opened.
    SP_DEVICE_INTERFACE_DETAIL_DATA_A *detail = FetchInterfacePath(set, iface, scan->path, reason);
    if (detail == nullptr)
        return false;
    // An entry whose path fetch failed returned above and takes no number: if the second of three
    // fails, the third is 1.
    const DWORD index = walk->named++;
    const bool wanted = scan->wanted == FIRST_THAT_OPENS || scan->wanted == index;
    if (wanted && scan->probe) {
        scan->openError = 0;
        const HANDLE handle = OpenPath(scan->path, 0, &scan->openError);
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        else
            *reason = scan->openError;
    }
    HeapFree(GetProcessHeap(), 0, detail);
    // A numbered entry that fails to open still ends the walk as found, its error left in
    // openError.
    if (!wanted || (scan->wanted == FIRST_THAT_OPENS && scan->openError != 0))
        return false;
    scan->index = index;
    walk->found = true;
    return true;
}

} // namespace

DWORD ScanDevices(DeviceScan *scan)
{
    ScanContext walk = {scan, 0, false};
    scan->openError = 0;
    DWORD reason = 0;
    if (!WalkInterfaces(&DeviceInterfaceClass, VisitEntry, &walk, &reason))
        return reason;
    if (walk.found)
        return 0;
    // For a numbered entry, reason may hold a skipped entry's failure, so it is not passed on.
    return scan->wanted == FIRST_THAT_OPENS ? reason : DWORD(ERROR_NO_MORE_ITEMS);
}
