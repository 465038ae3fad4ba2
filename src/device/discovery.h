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

// The first half of OpenInterface: copies the interface's path into path
// and answers its detail record, which the caller frees (HeapFree) after
// whatever open it makes of the path; or null with the reason, the path
// buffer left as it was.
SP_DEVICE_INTERFACE_DETAIL_DATA_A *FetchInterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *iface, char *path,
                                                      DWORD *reason);

// What a walk does with each interface that enumerated; true ends the walk.
// It may set *reason, which stays the walk's reason unless a later
// interface sets another.
using InterfaceVisit = bool (*)(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *iface, void *context, DWORD *reason);

// Walks the present interfaces of the class in the set-up service's order,
// skipping those whose enumeration fails, up to a run of
// MAX_ENUM_FAILURES_IN_A_ROW, until the list ends or visit says so. False,
// with the reason, when the set could not be had; *reason is otherwise
// NO_DEVICE_REASON or what the last failure left there.
bool WalkInterfaces(const GUID *interfaceClass, InterfaceVisit visit, void *context, DWORD *reason);
