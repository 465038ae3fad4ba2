#include "timed_write.h"

#include "../interface/answer.h"
#include "overlapped.h"

DWORD TimedWrite(HANDLE handle, const void *buffer, DWORD length, DWORD timeout, DWORD *count)
{
    *count = 0;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr)
        return ErrorOf(GetLastError());

    DWORD status = 0;
    if (!WriteFile(handle, buffer, length, count, &overlapped)) {
        const DWORD error = GetLastError();
        status = error == ERROR_IO_PENDING ? AwaitPending(handle, &overlapped, timeout, count) : ErrorOf(error);
    }

    CloseHandle(overlapped.hEvent);
    if (status != 0)
        *count = 0;
    return status;
}
