#pragma once
// The device list that GetDevicePath, OpenSession and WaitForDevice number:
// the interfaces USBInit tries, in its order, counted from 0: those that
// enumerate and whose path could be fetched and fits. The list is read
// anew by each call; nothing of it is kept.
#include <windows.h>

#include "../interface/device_path.h"

// Stands for "the first entry that opens", as USBInit chooses.
constexpr DWORD FIRST_THAT_OPENS = 0xFFFFFFFF;

struct DeviceScan {
    DWORD wanted;   // the entry to find, or FIRST_THAT_OPENS
    bool probe;     // open the entry found (and close it again) to learn whether it opens
    char path[DEVICE_PATH_SIZE]; // out: the entry's path
    DWORD index;    // out: its number
    DWORD openError; // out: 0 when the probe opened it, else the open's error
};

// Answers 0 when the entry was found, with its path, number and (when
// probed) open's error; else the reason: ERROR_NO_MORE_ITEMS past the end
// of the list, for FIRST_THAT_OPENS that of the last entry that failed as
// USBInit gives it, or the set-up service's own error. Opens nothing that it
// does not close.
DWORD ScanDevices(DeviceScan *scan);
