#include "overlapped.h"

#include "../interface/answer.h"

bool CancelAndAwait(HANDLE handle, OVERLAPPED *overlapped, DWORD *count)
{
    CancelIo(handle);
    // Blocks until the operation has ended, cancelled or not: until then the
    // platform may still write into the record and the buffer.
    return GetOverlappedResult(handle, overlapped, count, TRUE) != FALSE;
}

DWORD AwaitPending(HANDLE handle, OVERLAPPED *overlapped, DWORD timeout, DWORD *count)
{
    const DWORD waited = WaitForSingleObject(overlapped->hEvent, timeout);
    if (waited == WAIT_OBJECT_0) {
        if (GetOverlappedResult(handle, overlapped, count, FALSE))
            return 0;
        return ErrorOf(GetLastError());
    }

    if (waited == WAIT_TIMEOUT) {
        // CancelIo only asks. An operation that completed in the meantime, or
        // completes before the cancel takes effect, has moved its data and
        // the driver has dropped it from its queue: it succeeded.
        return CancelAndAwait(handle, overlapped, count) ? 0 : DWORD(ERROR_TIMEOUT);
    }
    // The wait itself failed: its error is the outcome, whatever the
    // operation then did.
    const DWORD status = ErrorOf(GetLastError());
    CancelAndAwait(handle, overlapped, count);
    return status;
}
