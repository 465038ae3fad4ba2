#include "recovery.h"

#include "../device/driver_contract.h"
#include "overlapped.h"

void RecoverPipe(HANDLE pipe)
{
    DWORD returned = 0;
    DeviceIoControl(pipe, IOCTL_RECOVER_PIPE, nullptr, 0, nullptr, 0, &returned, nullptr);
}

namespace {

// True when the request's event (or, without one, the pipe) was set within
// the bound; false when the bound passed, the abandon event came first or
// the wait failed. Without an event of the request's own only the pipe is
// waited on: the close then waits the bound at most.
bool Answered(HANDLE signalled, HANDLE pipe, HANDLE abandon)
{
    if (abandon == nullptr || signalled == pipe)
        return WaitForSingleObject(signalled, RECOVER_WAIT_MS) == WAIT_OBJECT_0;
    const HANDLE both[2] = {signalled, abandon};
    return WaitForMultipleObjects(2, both, FALSE, RECOVER_WAIT_MS) == WAIT_OBJECT_0;
}

} // namespace

void RecoverOverlappedPipe(HANDLE pipe, HANDLE abandon)
{
    OVERLAPPED overlapped = {};
    // Without an event of its own the request is still sent: the platform
    // then signals the pipe handle itself when it completes.
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE signalled = overlapped.hEvent != nullptr ? overlapped.hEvent : pipe;

    DWORD returned = 0;
    if (!DeviceIoControl(pipe, IOCTL_RECOVER_PIPE, nullptr, 0, nullptr, 0, &returned, &overlapped) &&
        GetLastError() == ERROR_IO_PENDING &&
        !Answered(signalled, pipe, abandon))
        CancelAndAwait(pipe, &overlapped, &returned);

    if (overlapped.hEvent != nullptr)
        CloseHandle(overlapped.hEvent);
}
