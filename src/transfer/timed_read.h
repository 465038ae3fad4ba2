#pragma once
#include <windows.h>

#include "overlapped.h"

// What one timed read did.
struct ReadResult {
    DWORD status; // 0: it completed; else why not (ERROR_TIMEOUT: the cancel ended it)
    DWORD count;  // the bytes it delivered, when it completed
    bool atOnce;  // ReadFile completed it without pending
};

// One overlapped read of length bytes into buffer, waited for at most
// timeout milliseconds and cancelled after that; any count counts. It
// returns only after the read has ended, so the platform never writes into
// the buffer after the call.
ReadResult TimedRead(HANDLE handle, void *buffer, DWORD length, DWORD timeout);
// The same read with the caller's events: waits.event for the record, and
// waits.abandon (when given) ending the wait early, the read then cancelled.
ReadResult TimedReadOn(HANDLE handle, const Waits &waits, void *buffer, DWORD length, DWORD timeout);

