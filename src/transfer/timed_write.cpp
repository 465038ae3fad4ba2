/*
 * Runs one overlapped write to its end, on an event made for the call or on the caller's, with
 * AwaitPending ending a write that pends.
 */
#include "timed_write.h"

#include "../interface/answer.h"
#include "overlapped.h"

DWORD TimedWrite(HANDLE handle, const void *buffer, DWORD length, DWORD timeout, DWORD *count)
{
    *count = 0;
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr)
        return ErrorOf(GetLastError());
    const DWORD status = TimedWriteOn(handle, Waits{event, nullptr}, buffer, length, timeout, count);
    // TimedWriteOn returns only once the write has ended, so nothing will signal this event any
    // more.
    CloseHandle(event);
    return status;
}

DWORD TimedWriteOn(HANDLE handle, const Waits &waits, const void *buffer, DWORD length, DWORD timeout,
                   DWORD *count)
{
    *count = 0;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = waits.event;
    DWORD status = 0;
    if (!WriteFile(handle, buffer, length, count, &overlapped)) {
        const DWORD error = GetLastError();
        status = error == ERROR_IO_PENDING ? AwaitPending(handle, &overlapped, timeout, count, waits.abandon)
                                           : ErrorOf(error);
    }
    // If a cancel leaves 10 in *count, the caller still gets ERROR_TIMEOUT with 0.
    if (status != 0)
        *count = 0;
    return status;
}
