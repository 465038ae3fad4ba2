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

// Whether a transfer of length bytes can use buffer: a NULL buffer serves
// a zero-length transfer only. False: the transfer is refused with
// ERROR_INVALID_PARAMETER before the driver sees anything.
bool UsableBuffer(const void *buffer, DWORD length);

// The same transfers, by the Ex calls' rules, on a pipe the caller holds
// open (overlapped) and with the caller's events, for arguments the caller
// has checked (UsableBuffer, StageableRead): nothing is opened or closed,
// and no recovery request is sent (the holder decides: a session sends none
// for a transfer its close ended). A read of port 2's kind is staged into
// the caller's staging block of at least StagedLength(length) bytes.
Outcome ReadOn(HANDLE pipe, const Waits &waits, void *buffer, DWORD length, DWORD timeout);
Outcome ReadStagedOn(HANDLE pipe, const Waits &waits, void *staging, void *buffer, DWORD length, DWORD timeout);
Outcome WriteOn(HANDLE pipe, const Waits &waits, const void *buffer, DWORD length, DWORD timeout);

// The largest multiple of 64 that fits in 32 bits; longer port-2 reads
// cannot be rounded up to one.
constexpr DWORD MAX_STAGED_LENGTH = 0xFFFFFFC0;
// A length rounded up to the next multiple of 64, as port 2 is read; for
// lengths of at most MAX_STAGED_LENGTH.
constexpr DWORD StagedLength(DWORD length)
{
    return (length + 63) & ~DWORD(63);
}
// Whether a port-2 read of this length can go ahead: a buffer for it, and
// a length that can be rounded up. False: it is refused with
// ERROR_INVALID_PARAMETER before the driver sees anything.
bool StageableRead(const void *buffer, DWORD length);
// Hands a staged read's outcome to the caller: on success its first count
// bytes (at most length) are copied from the staging block and the rest of
// length is zeroed, so that the bytes a short read did not deliver reach the
// caller as zeros, never as what the block held before; the count is at most
// length. The staged bytes past length are dropped.
Outcome DeliverStaged(Outcome outcome, const void *staging, void *buffer, DWORD length);
