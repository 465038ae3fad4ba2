#pragma once
#include <windows.h>

// How long a recovery request on an overlapped pipe may take before it is
// cancelled; the driver normally answers it at once.
constexpr DWORD RECOVER_WAIT_MS = 1000;

// Sends IOCTL_RECOVER_PIPE to a pipe opened for synchronous I/O.
void RecoverPipe(HANDLE pipe);
// Sends it to a pipe opened for overlapped I/O, with a transfer record of its
// own, and returns only after the request has ended. abandon, when given,
// is an event that ends the wait for the driver's answer at once (the
// request is then cancelled): a session's close does not wait on the driver.
void RecoverOverlappedPipe(HANDLE pipe, HANDLE abandon = nullptr);
