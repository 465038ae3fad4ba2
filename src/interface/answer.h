#pragma once
#include <windows.h>

// What a transfer or a scan came to: 0 when it succeeded, else the Windows
// error code that says why (never 0), and the bytes it moved.
struct Outcome {
    DWORD reason;
    DWORD count;
};

// Turns an outcome into the export's answer. Called last, after every
// handle is closed and every block freed, so that no later platform call
// overwrites the reason: on failure the reason becomes the thread's last
// error and the answer is -1; on success the last error is left alone and
// the answer is 0. A count pointer, when given, receives the bytes moved,
// 0 on failure.
int Answer(const Outcome &outcome, unsigned long *count);

// The error code of a platform call that failed, never 0: a call that fails
// without setting one is reported as ERROR_GEN_FAILURE.
DWORD ErrorOf(DWORD error);
