#pragma once
#include <windows.h>

// Opens a path the way the driver serves every open: read and write access,
// shared for reading and writing, existing only. On failure *reason (when
// given) receives the open's error.
HANDLE OpenPath(const char *path, DWORD flags, DWORD *reason);

// Each returns a fresh handle the caller closes, or INVALID_HANDLE_VALUE
// with the reason in *reason (ERROR_FILENAME_EXCED_RANGE for a pipe path
// that does not fit).
HANDLE OpenDevice();
HANDLE OpenPipe(const char *pipeName, DWORD *reason);
HANDLE OpenPipeOverlapped(const char *pipeName, DWORD *reason);
