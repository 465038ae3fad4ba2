/*
 * Runs one overlapped read to its end: TimedRead lends TimedReadOn an event made for the one call,
 * and a read that pends is waited for, and if need be cancelled, in AwaitPending.
 */
#include "timed_read.h"

#include "../interface/answer.h"
#include "overlapped.h"

ReadResult TimedRead(HANDLE handle, void *buffer, DWORD length, DWORD timeout)
{
    if (handle == nullptr)
        return {ERROR_INVALID_HANDLE, 0, false};

    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr)
        return {ErrorOf(GetLastError()), 0, false};
    const ReadResult result = TimedReadOn(handle, Waits{event, nullptr}, buffer, length, timeout);
    CloseHandle(event);
    return result;
}

ReadResult TimedReadOn(HANDLE handle, const Waits &waits, void *buffer, DWORD length, DWORD timeout)
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = waits.event;
    ReadResult result = {0, 0, false};
    if (ReadFile(handle, buffer, length, &result.count, &overlapped)) {
        // Set only here: 10 bytes of 64 give {0, 10, true} at once, but {0, 10, false} after
        // pending.
        result.atOnce = true;
    } else {
        const DWORD error = GetLastError();
        result.status = error == ERROR_IO_PENDING
                            ? AwaitPending(handle, &overlapped, timeout, &result.count, waits.abandon)
                            : ErrorOf(error);
    }
    // A cancelled read may leave a partial count; a failure reports none.
    if (result.status != 0)
        result.count = 0;
    return result;
}
