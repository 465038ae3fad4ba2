#include "recovery.h"

#include "../device/driver_contract.h"
#include "overlapped.h"

void RecoverPipe(HANDLE pipe)
{
    DWORD returned = 0;
    DeviceIoControl(pipe, IOCTL_RECOVER_PIPE, nullptr, 0, nullptr, 0, &returned, nullptr);
}

void RecoverOverlappedPipe(HANDLE pipe)
{
    OVERLAPPED overlapped = {};
    // Without an event of its own the request is still sent: the platform
    // then signals the pipe handle itself when it completes.
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE signalled = overlapped.hEvent != nullptr ? overlapped.hEvent : pipe;

    DWORD returned = 0;
    if (!DeviceIoControl(pipe, IOCTL_RECOVER_PIPE, nullptr, 0, nullptr, 0, &returned, &overlapped) &&
        GetLastError() == ERROR_IO_PENDING &&
        WaitForSingleObject(signalled, RECOVER_WAIT_MS) != WAIT_OBJECT_0)
        CancelAndAwait(pipe, &overlapped, &returned);

    if (overlapped.hEvent != nullptr)
        CloseHandle(overlapped.hEvent);
}
