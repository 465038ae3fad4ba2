#pragma once
#include <windows.h>
#include <setupapi.h>

// A run of this many enumeration failures other than the end of the list ends
// the scan: a set that fails at every index would otherwise never end.
constexpr DWORD MAX_ENUM_FAILURES_IN_A_ROW = 64;

// USBInit's reason when the list holds no interface of the class at all:
// nothing is plugged in, as opposed to a device that is there and refused.
constexpr DWORD NO_DEVICE_REASON = ERROR_DEVICE_NOT_CONNECTED;

// Each answers an open handle, or INVALID_HANDLE_VALUE with the reason in
// *reason: the failed call's error, ERROR_NOT_ENOUGH_MEMORY for a detail
// record not allocated, ERROR_FILENAME_EXCED_RANGE for a path that does not
// fit DevicePath, ERROR_INVALID_DATA for a detail size too small to hold a
// record. FindDevice's is that of the last candidate that failed, or
// NO_DEVICE_REASON when none was listed.
HANDLE OpenInterface(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *iface, char *path, DWORD *reason);
HANDLE FindDevice(const GUID *interfaceClass, char *path, DWORD *reason);
