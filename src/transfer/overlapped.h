#pragma once
#include <windows.h>

// Waits at most timeout milliseconds for an overlapped operation that
// pended, on its record's event, and ends it with a cancel when the wait
// times out or fails. Answers 0 when the operation completed (also when it
// completed while being cancelled after the time-out), with its bytes in
// *count; ERROR_TIMEOUT when the cancel ended it; the wait's or the
// outcome's error otherwise. It returns only after the operation has ended,
// so the platform never writes into the record or the buffer after it.
DWORD AwaitPending(HANDLE handle, OVERLAPPED *overlapped, DWORD timeout, DWORD *count);

// Ends an overlapped operation that was left pending: cancels the thread's
// I/O on the handle and waits until the operation has ended. True when it
// ended in success all the same: it had completed before the cancel took,
// with its bytes in *count.
bool CancelAndAwait(HANDLE handle, OVERLAPPED *overlapped, DWORD *count);
