#include <windows.h>

#include <string.h>

#include "../device/driver_contract.h"
#include "../device/handles.h"
#include "quorvel.h"
#include "recovery.h"
#include "timed_read.h"

namespace {

// The largest multiple of 64 that fits in 32 bits; longer reads cannot be
// rounded up to one.
constexpr DWORD MAX_STAGED_LENGTH = 0xFFFFFFC0;

// No buffer for a transfer of some bytes: refused before anything is opened,
// so the driver sees no transfer and no recovery request. A zero-length
// transfer needs no buffer and stays legal.
bool Unusable(const void *buffer, DWORD length)
{
    return buffer == nullptr && length != 0;
}

struct Handles {
    HANDLE device;
    HANDLE pipe;
};

// Opens the device, then the pipe. The device handle is held for the
// driver's sake; the transfer does not use it, so a failed device open does
// not stop the call. Only a pipe that does not open does: then nothing is
// left open.
bool OpenTransfer(const char *pipeName, bool overlapped, Handles *handles)
{
    handles->device = OpenDevice();
    handles->pipe = overlapped ? OpenPipeOverlapped(pipeName) : OpenPipe(pipeName);
    if (handles->pipe != INVALID_HANDLE_VALUE)
        return true;
    if (handles->device != INVALID_HANDLE_VALUE)
        CloseHandle(handles->device);
    return false;
}

// Pipe first, then device: the order the driver expects.
void CloseTransfer(const Handles &handles)
{
    CloseHandle(handles.pipe);
    if (handles.device != INVALID_HANDLE_VALUE)
        CloseHandle(handles.device);
}

bool ReadOrRecover(HANDLE pipe, void *buffer, DWORD length, DWORD timeout)
{
    if (TimedRead(pipe, buffer, length, timeout) == 0)
        return true;
    RecoverOverlappedPipe(pipe);
    return false;
}

int Read(const char *pipeName, void *buffer, DWORD length, DWORD timeout)
{
    if (Unusable(buffer, length))
        return -1;
    Handles handles;
    if (!OpenTransfer(pipeName, true, &handles))
        return -1;
    const bool ok = ReadOrRecover(handles.pipe, buffer, length, timeout);
    CloseTransfer(handles);
    return ok ? 0 : -1;
}

int Write(const char *pipeName, const void *buffer, DWORD length)
{
    if (Unusable(buffer, length))
        return -1;
    Handles handles;
    if (!OpenTransfer(pipeName, false, &handles))
        return -1;
    DWORD written = 0;
    const bool ok = WriteFile(handles.pipe, buffer, length, &written, nullptr) == TRUE;
    if (!ok)
        RecoverPipe(handles.pipe);
    CloseTransfer(handles);
    return ok ? 0 : -1;
}

} // namespace

extern "C" int WINAPI ReadPort1(void *buffer, unsigned long length, unsigned long timeout)
{
    return Read(PIPE_READ1, buffer, length, timeout);
}

extern "C" int WINAPI ReadPort2(void *buffer, unsigned long length, unsigned long timeout)
{
    // Refused before anything is opened: the driver sees nothing of a read
    // that cannot be staged.
    if (length > MAX_STAGED_LENGTH || Unusable(buffer, length))
        return -1;
    const DWORD staged = (length + 63) & ~DWORD(63);

    Handles handles;
    if (!OpenTransfer(PIPE_READ2, true, &handles))
        return -1;
    // Zeroed, so that the bytes a short read did not deliver reach the caller
    // as zeros, not as whatever the heap held before.
    void *staging = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, staged);
    if (staging == nullptr) {
        CloseTransfer(handles);
        return -1;
    }

    const bool ok = ReadOrRecover(handles.pipe, staging, staged, timeout);
    CloseTransfer(handles);
    if (ok && length != 0)
        memcpy(buffer, staging, length);
    HeapFree(GetProcessHeap(), 0, staging);
    return ok ? 0 : -1;
}

extern "C" int WINAPI WritePort1(const void *buffer, unsigned long length, unsigned long)
{
    return Write(PIPE_WRITE1, buffer, length);
}

extern "C" int WINAPI WritePort2(const void *buffer, unsigned long length, unsigned long)
{
    return Write(PIPE_WRITE2, buffer, length);
}
