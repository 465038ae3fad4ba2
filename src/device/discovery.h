#pragma once
#include <windows.h>
#include <setupapi.h>

// A run of this many enumeration failures other than the end of the list ends
// the scan: a set that fails at every index would otherwise never end.
constexpr DWORD MAX_ENUM_FAILURES_IN_A_ROW = 64;

HANDLE OpenInterface(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *iface, char *path);
HANDLE FindDevice(const GUID *interfaceClass, char *path);
