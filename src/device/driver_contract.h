#pragma once
#include <windows.h>

// The interface class the driver registers, one interface per device.
extern const GUID DeviceInterfaceClass;

// Asks the driver to reset a pipe after a failed transfer:
// FILE_DEVICE_UNKNOWN, function 2, METHOD_BUFFERED, FILE_ANY_ACCESS.
constexpr DWORD IOCTL_RECOVER_PIPE = 0x220008;

// Pipes under the device path, by direction.
constexpr const char PIPE_READ1[] = "PIPE00";
constexpr const char PIPE_WRITE1[] = "PIPE01";
constexpr const char PIPE_READ2[] = "PIPE02";
constexpr const char PIPE_WRITE2[] = "PIPE03";

// Every open the driver serves uses the same access and sharing.
constexpr DWORD DEVICE_ACCESS = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD DEVICE_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;
