/*
 * Opens the device and its pipes, with every open ending in OpenPath so that access and sharing
 * stay the same. Pipe opens first build their path from the stored DevicePath, so they follow
 * whatever it holds at that moment.
 */
#include "handles.h"

#include "../interface/answer.h"
#include "../interface/device_path.h"
#include "driver_contract.h"

namespace {

// Writes DevicePath, a backslash and the pipe name into path. Returns false,
// writing nothing, when they do not fit: a stored path over 248 characters
// leaves no room for "\PIPEnn".
bool ComposePipePath(char (&path)[DEVICE_PATH_SIZE], const char *pipeName)
{
    DWORD deviceLength = 0;
    // The bound stops the read at the buffer's end if no NUL is found; the length is then 256 and
    // the check below refuses it.
    while (deviceLength < DEVICE_PATH_SIZE && DevicePath[deviceLength] != '\0')
        ++deviceLength;
    DWORD nameLength = 0;
    while (pipeName[nameLength] != '\0')
        ++nameLength;
    // The two ones are the backslash and the NUL: with PIPE00, 248 + 1 + 6 + 1 = 256 just fits.
    if (deviceLength + 1 + nameLength + 1 > DEVICE_PATH_SIZE)
        return false;

    DWORD at = 0;
    for (DWORD i = 0; i < deviceLength; ++i)
        path[at++] = DevicePath[i];
    path[at++] = '\\';
    for (DWORD i = 0; i <= nameLength; ++i)
        path[at++] = pipeName[i];
    return true;
}

HANDLE OpenPipeWith(const char *pipeName, DWORD flags, DWORD *reason)
{
    char path[DEVICE_PATH_SIZE];
    if (!ComposePipePath(path, pipeName)) {
        *reason = ERROR_FILENAME_EXCED_RANGE;
        return INVALID_HANDLE_VALUE;
    }
    return OpenPath(path, flags, reason);
}

} // namespace

HANDLE OpenPath(const char *path, DWORD flags, DWORD *reason)
{
    const HANDLE handle = CreateFileA(path, DEVICE_ACCESS, DEVICE_SHARE, nullptr, OPEN_EXISTING, flags, nullptr);
    // Success leaves *reason untouched, so a caller that tests it afterwards must set it to 0
    // first, as VisitEntry does.
    if (handle == INVALID_HANDLE_VALUE && reason != nullptr)
        *reason = ErrorOf(GetLastError());
    return handle;
}

HANDLE OpenDevice()
{
    return OpenPath(DevicePath, 0, nullptr);
}

HANDLE OpenPipe(const char *pipeName, DWORD *reason)
{
    return OpenPipeWith(pipeName, 0, reason);
}

HANDLE OpenPipeOverlapped(const char *pipeName, DWORD *reason)
{
    return OpenPipeWith(pipeName, FILE_FLAG_OVERLAPPED, reason);
}
