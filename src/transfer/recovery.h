#pragma once
#include <windows.h>

// How long a recovery request on an overlapped pipe may take before it is
// cancelled; the driver normally answers it at once.
constexpr DWORD RECOVER_WAIT_MS = 1000;

// Sends IOCTL_RECOVER_PIPE to a pipe opened for synchronous I/O.
void RecoverPipe(HANDLE pipe);
// Sends it to a pipe opened for overlapped I/O, with a transfer record of its
// own, and returns only after the request has ended.
void RecoverOverlappedPipe(HANDLE pipe);
