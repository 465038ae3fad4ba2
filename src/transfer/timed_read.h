#pragma once
#include <windows.h>

// One overlapped read of length bytes into buffer, waited for at most
// timeout milliseconds and cancelled after that. Answers 0 when the read
// completed (at once with exactly length bytes, or after pending with any
// count, also when it completed while being cancelled after the time-out),
// -1 when it completed at once short, ERROR_TIMEOUT when the cancel ended it,
// or the platform error code of the read, the wait or the outcome. It returns only after the read has ended, so the platform never
// writes into the buffer after the call.
LONG TimedRead(HANDLE handle, void *buffer, DWORD length, DWORD timeout);

// Ends an overlapped operation that was left pending: cancels the thread's
// I/O on the handle and waits until the operation has ended. True when it
// ended in success all the same: it had completed before the cancel took.
bool CancelAndAwait(HANDLE handle, OVERLAPPED *overlapped);
