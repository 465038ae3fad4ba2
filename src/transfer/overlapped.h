#pragma once
#include <windows.h>

// The events an overlapped transfer waits with. event: the transfer
// record's, made for the one call by the per-call exports, kept for its
// life by a session (the platform resets it as each operation starts).
// abandon: when not null, an event that ends the wait early as a time-out
// does; a session's close sets it, so that its transfers in flight end.
struct Waits {
    HANDLE event;
    HANDLE abandon;
};

// Waits at most timeout milliseconds for an overlapped operation that
// pended, on its record's event (and on waits.abandon, when given), and ends
// it with a cancel when the wait times out, is abandoned or fails. Answers 0
// when the operation completed (also when it completed while being
// cancelled), with its bytes in *count; ERROR_TIMEOUT when the cancel ended
// it after the time-out, ERROR_OPERATION_ABORTED after an abandon; the
// wait's or the outcome's error otherwise. It returns only after the
// operation has ended, so the platform never writes into the record or the
// buffer after it.
DWORD AwaitPending(HANDLE handle, OVERLAPPED *overlapped, DWORD timeout, DWORD *count, HANDLE abandon = nullptr);

// Ends an overlapped operation that was left pending: cancels the thread's
// I/O on the handle and waits until the operation has ended. True when it
// ended in success all the same: it had completed before the cancel took,
// with its bytes in *count.
bool CancelAndAwait(HANDLE handle, OVERLAPPED *overlapped, DWORD *count);
