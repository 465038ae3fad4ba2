#pragma once
#include <windows.h>

// Opens a path the way the driver serves every open: read and write access,
// shared for reading and writing, existing only.
HANDLE OpenPath(const char *path, DWORD flags);

// Each returns a fresh handle the caller closes, or INVALID_HANDLE_VALUE.
HANDLE OpenDevice();
HANDLE OpenPipe(const char *pipeName);
HANDLE OpenPipeOverlapped(const char *pipeName);
