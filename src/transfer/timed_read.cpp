#include "timed_read.h"

#include "../interface/answer.h"
#include "overlapped.h"

ReadResult TimedRead(HANDLE handle, void *buffer, DWORD length, DWORD timeout)
{
    if (handle == nullptr)
        return {ERROR_INVALID_HANDLE, 0, false};

    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr)
        return {ErrorOf(GetLastError()), 0, false};

    ReadResult result = {0, 0, false};
    if (ReadFile(handle, buffer, length, &result.count, &overlapped)) {
        result.atOnce = true;
    } else {
        const DWORD error = GetLastError();
        result.status = error == ERROR_IO_PENDING ? AwaitPending(handle, &overlapped, timeout, &result.count)
                                                  : ErrorOf(error);
    }

    CloseHandle(overlapped.hEvent);
    if (result.status != 0)
        result.count = 0;
    return result;
}
