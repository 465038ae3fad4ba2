#pragma once
// The steps every transfer export takes: open the device and its pipe,
// transfer, send the recovery request after a failure, close both. Each
// answers what the transfer came to, for Answer() to hand out.
#include <windows.h>

#include "../interface/answer.h"
#include "overlapped.h"

// How a read that ReadFile completed at once with fewer or more bytes than
// asked is taken. The old reads fail it (their answer is stated that way
// for 1.x); the Ex reads count it like any other read that completed.
enum class ShortAtOnce { Fails, Counts };

// The old reads' reason for a read that completed at once with another
// count: the bytes were taken from the driver, but the answer is -1.
constexpr DWORD SHORT_AT_ONCE_REASON = ERROR_BAD_LENGTH;

// A read of the caller's length into the caller's buffer.
Outcome ReadPipe(const char *pipeName, void *buffer, DWORD length, DWORD timeout, ShortAtOnce rule);
// A read of length rounded up to a multiple of 64 into a zeroed staging
// block, of which length bytes reach the caller's buffer on success; the
// count is at most length.
Outcome ReadStaged(const char *pipeName, void *buffer, DWORD length, DWORD timeout, ShortAtOnce rule);
// A synchronous write, which blocks until the driver completes it.
Outcome WriteBlocking(const char *pipeName, const void *buffer, DWORD length);
// An overlapped write, waited for at most timeout milliseconds.
Outcome WriteTimed(const char *pipeName, const void *buffer, DWORD length, DWORD timeout);

// The same transfers, by the Ex calls' rules, on a pipe the caller holds
// open (overlapped) and with the caller's events: nothing is opened or
// closed. A read of port 2's kind is staged as ReadStaged stages it.
Outcome ReadOn(HANDLE pipe, const Waits &waits, void *buffer, DWORD length, DWORD timeout);
Outcome ReadStagedOn(HANDLE pipe, const Waits &waits, void *buffer, DWORD length, DWORD timeout);
Outcome WriteOn(HANDLE pipe, const Waits &waits, const void *buffer, DWORD length, DWORD timeout);
