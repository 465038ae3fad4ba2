#pragma once
// The cbSize values of the SetupAPI records that discovery fills in, for
// the DLL and for quorvel.exe's walk of the same list.
#include <windows.h>
#include <setupapi.h>

// SetupAPI refuses a record whose cbSize is not its own layout's size
// (ERROR_INVALID_USER_BUFFER). That layout is packed to 1 byte on x86, so
// the detail record's fixed part (cbSize and one path character) is 5
// bytes, and to 8 on x64, where it is 8 and the interface record's Reserved
// pointer is aligned to 8. setupapi.h declares the records with the same
// packing; a header or compiler that laid them out otherwise stops here.
constexpr DWORD INTERFACE_DATA_SIZE = sizeof(SP_DEVICE_INTERFACE_DATA);
constexpr DWORD DETAIL_FIXED_SIZE = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
#ifdef _WIN64
static_assert(INTERFACE_DATA_SIZE == 32 && DETAIL_FIXED_SIZE == 8,
              "x64 SetupAPI takes interface records of 32 bytes and detail records of 8 + path");
#else
static_assert(INTERFACE_DATA_SIZE == 28 && DETAIL_FIXED_SIZE == 5,
              "x86 SetupAPI takes interface records of 28 bytes and detail records of 5 + path");
#endif
