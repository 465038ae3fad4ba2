#include "timed_read.h"

namespace {

// Error code of a failed call, never 0: a platform that fails without
// setting one still yields a non-zero status.
LONG ErrorOf(DWORD error)
{
    return error != 0 ? LONG(error) : LONG(ERROR_GEN_FAILURE);
}

LONG AwaitPendingRead(HANDLE handle, OVERLAPPED *overlapped, DWORD timeout)
{
    DWORD count = 0;
    const DWORD waited = WaitForSingleObject(overlapped->hEvent, timeout);
    if (waited == WAIT_OBJECT_0) {
        if (GetOverlappedResult(handle, overlapped, &count, FALSE))
            return 0;
        return ErrorOf(GetLastError());
    }

    if (waited == WAIT_TIMEOUT) {
        // CancelIo only asks. A read that completed in the meantime, or
        // completes before the cancel takes effect, has handed its data over
        // and the driver has dropped it from its queue: that read succeeded.
        return CancelAndAwait(handle, overlapped) ? 0 : LONG(ERROR_TIMEOUT);
    }
    // The wait itself failed: its error is the status, whatever the read did.
    const LONG status = ErrorOf(GetLastError());
    CancelAndAwait(handle, overlapped);
    return status;
}

} // namespace

bool CancelAndAwait(HANDLE handle, OVERLAPPED *overlapped)
{
    DWORD count = 0;
    CancelIo(handle);
    // Blocks until the operation has ended, cancelled or not: until then the
    // platform may still write into the record and the buffer.
    return GetOverlappedResult(handle, overlapped, &count, TRUE) != FALSE;
}

LONG TimedRead(HANDLE handle, void *buffer, DWORD length, DWORD timeout)
{
    if (handle == nullptr)
        return ERROR_INVALID_HANDLE;

    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr)
        return ErrorOf(GetLastError());

    LONG status;
    DWORD count = 0;
    if (ReadFile(handle, buffer, length, &count, &overlapped)) {
        status = count == length ? 0 : -1;
    } else {
        const DWORD error = GetLastError();
        status = error == ERROR_IO_PENDING ? AwaitPendingRead(handle, &overlapped, timeout) : ErrorOf(error);
    }

    CloseHandle(overlapped.hEvent);
    return status;
}
