#include "overlapped.h"

#include "../interface/answer.h"

bool CancelAndAwait(HANDLE handle, OVERLAPPED *overlapped, DWORD *count)
{
    CancelIo(handle);
    // Blocks until the operation has ended, cancelled or not: until then the
    // platform may still write into the record and the buffer.
    return GetOverlappedResult(handle, overlapped, count, TRUE) != FALSE;
}

namespace {

// WAIT_OBJECT_0 when the operation's event was set, WAIT_ABANDONED_0 (no
// event here can be abandoned: only mutexes can) standing for the abandon
// event, else WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitFor(HANDLE event, HANDLE abandon, DWORD timeout)
{
    if (abandon == nullptr)
        return WaitForSingleObject(event, timeout);
    // The operation's event first: when both are set, the transfer that
    // completed reports its data rather than the abandon.
    const HANDLE both[2] = {event, abandon};
    const DWORD waited = WaitForMultipleObjects(2, both, FALSE, timeout);
    return waited == WAIT_OBJECT_0 + 1 ? DWORD(WAIT_ABANDONED_0) : waited;
}

} // namespace

DWORD AwaitPending(HANDLE handle, OVERLAPPED *overlapped, DWORD timeout, DWORD *count, HANDLE abandon)
{
    const DWORD waited = WaitFor(overlapped->hEvent, abandon, timeout);
    if (waited == WAIT_OBJECT_0) {
        if (GetOverlappedResult(handle, overlapped, count, FALSE))
            return 0;
        return ErrorOf(GetLastError());
    }

    if (waited == WAIT_TIMEOUT || waited == WAIT_ABANDONED_0) {
        // CancelIo only asks. An operation that completed in the meantime, or
        // completes before the cancel takes effect, has moved its data and
        // the driver has dropped it from its queue: it succeeded.
        if (CancelAndAwait(handle, overlapped, count))
            return 0;
        return waited == WAIT_TIMEOUT ? DWORD(ERROR_TIMEOUT) : DWORD(ERROR_OPERATION_ABORTED);
    }
    // The wait itself failed: its error is the outcome, whatever the
    // operation then did.
    const DWORD status = ErrorOf(GetLastError());
    CancelAndAwait(handle, overlapped, count);
    return status;
}
