#pragma once
#include <windows.h>

#include "overlapped.h"

// One overlapped write of length bytes from buffer, waited for at most
// timeout milliseconds and cancelled after that. Answers 0 when the write
// completed, at once or later, also when it completed while being
// cancelled, with the bytes the driver took in *count; ERROR_TIMEOUT when
// the cancel ended it; or the platform error code of the write, the wait or
// the outcome. It returns only after the write has ended, so the platform
// never reads the buffer after the call.
DWORD TimedWrite(HANDLE handle, const void *buffer, DWORD length, DWORD timeout, DWORD *count);
// The same write with the caller's events, as TimedReadOn reads.
DWORD TimedWriteOn(HANDLE handle, const Waits &waits, const void *buffer, DWORD length, DWORD timeout,
                   DWORD *count);
