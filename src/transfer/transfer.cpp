#include "transfer.h"

#include <string.h>

#include "../device/handles.h"
#include "recovery.h"
#include "timed_read.h"
#include "timed_write.h"

namespace {

// No buffer for a transfer of some bytes: refused before anything is opened,
// so the driver sees no transfer and no recovery request. A zero-length
// transfer needs no buffer and stays legal.
bool Unusable(const void *buffer, DWORD length)
{
    return buffer == nullptr && length != 0;
}

constexpr Outcome REFUSED = {ERROR_INVALID_PARAMETER, 0};

struct Handles {
    HANDLE device;
    HANDLE pipe;
};

// Opens the device, then the pipe. The device handle is held for the
// driver's sake; the transfer does not use it, so a failed device open does
// not stop the call. Only a pipe that does not open does: then nothing is
// left open, and *reason holds the pipe open's error.
bool OpenTransfer(const char *pipeName, bool overlapped, Handles *handles, DWORD *reason)
{
    handles->device = OpenDevice();
    handles->pipe = overlapped ? OpenPipeOverlapped(pipeName, reason) : OpenPipe(pipeName, reason);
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

// What every transfer does first: refuses a buffer it cannot use, then
// opens. False when the call is to answer *outcome at once.
bool StartTransfer(const char *pipeName, bool overlapped, const void *buffer, DWORD length, Handles *handles,
                   Outcome *outcome)
{
    if (Unusable(buffer, length)) {
        *outcome = REFUSED;
        return false;
    }
    DWORD reason = 0;
    if (OpenTransfer(pipeName, overlapped, handles, &reason))
        return true;
    *outcome = {reason, 0};
    return false;
}

// The read's outcome by the rule, and the recovery request after a failure.
Outcome RecoverAfter(HANDLE pipe, const ReadResult &read, DWORD length, ShortAtOnce rule)
{
    Outcome outcome = {read.status, read.count};
    if (outcome.reason == 0 && rule == ShortAtOnce::Fails && read.atOnce && read.count != length)
        outcome = {SHORT_AT_ONCE_REASON, 0};
    if (outcome.reason != 0)
        RecoverOverlappedPipe(pipe);
    return outcome;
}

Outcome ReadOrRecover(HANDLE pipe, void *buffer, DWORD length, DWORD timeout, ShortAtOnce rule)
{
    return RecoverAfter(pipe, TimedRead(pipe, buffer, length, timeout), length, rule);
}

// A block for a read of length rounded up to a multiple of 64, zeroed (a
// driver that writes fewer bytes than it reports leaves zeros, not what the
// heap held before). Null when it cannot be had.
void *AllocateStaging(DWORD length)
{
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, StagedLength(length));
}

} // namespace

bool UsableBuffer(const void *buffer, DWORD length)
{
    return !Unusable(buffer, length);
}

bool StageableRead(const void *buffer, DWORD length)
{
    return length <= MAX_STAGED_LENGTH && !Unusable(buffer, length);
}

Outcome DeliverStaged(Outcome outcome, const void *staging, void *buffer, DWORD length)
{
    if (outcome.reason != 0)
        return outcome;
    if (outcome.count > length)
        outcome.count = length;
    if (outcome.count != 0)
        memcpy(buffer, staging, outcome.count);
    if (length > outcome.count)
        memset(static_cast<char *>(buffer) + outcome.count, 0, length - outcome.count);
    return outcome;
}

Outcome ReadPipe(const char *pipeName, void *buffer, DWORD length, DWORD timeout, ShortAtOnce rule)
{
    Handles handles;
    Outcome outcome = {0, 0};
    if (!StartTransfer(pipeName, true, buffer, length, &handles, &outcome))
        return outcome;
    outcome = ReadOrRecover(handles.pipe, buffer, length, timeout, rule);
    CloseTransfer(handles);
    return outcome;
}

Outcome ReadStaged(const char *pipeName, void *buffer, DWORD length, DWORD timeout, ShortAtOnce rule)
{
    // Refused before anything is opened: the driver sees nothing of a read
    // that cannot be staged, nor of a transfer without a buffer.
    if (length > MAX_STAGED_LENGTH)
        return REFUSED;

    Handles handles;
    Outcome outcome = {0, 0};
    if (!StartTransfer(pipeName, true, buffer, length, &handles, &outcome))
        return outcome;
    void *staging = AllocateStaging(length);
    if (staging == nullptr) {
        CloseTransfer(handles);
        return {ERROR_NOT_ENOUGH_MEMORY, 0};
    }

    outcome = ReadOrRecover(handles.pipe, staging, StagedLength(length), timeout, rule);
    CloseTransfer(handles);
    outcome = DeliverStaged(outcome, staging, buffer, length);
    HeapFree(GetProcessHeap(), 0, staging);
    return outcome;
}

Outcome WriteBlocking(const char *pipeName, const void *buffer, DWORD length)
{
    Handles handles;
    Outcome outcome = {0, 0};
    if (!StartTransfer(pipeName, false, buffer, length, &handles, &outcome))
        return outcome;
    DWORD written = 0;
    const BOOL answer = WriteFile(handles.pipe, buffer, length, &written, nullptr);
    outcome = {0, written};
    if (answer != TRUE) {
        // Only FALSE comes with an error of the platform's; any other answer
        // but TRUE is refused all the same, with no error to pass on.
        outcome = {answer == FALSE ? ErrorOf(GetLastError()) : DWORD(ERROR_GEN_FAILURE), 0};
        RecoverPipe(handles.pipe);
    }
    CloseTransfer(handles);
    return outcome;
}

Outcome WriteTimed(const char *pipeName, const void *buffer, DWORD length, DWORD timeout)
{
    Handles handles;
    Outcome outcome = {0, 0};
    if (!StartTransfer(pipeName, true, buffer, length, &handles, &outcome))
        return outcome;
    DWORD taken = 0;
    const DWORD status = TimedWrite(handles.pipe, buffer, length, timeout, &taken);
    if (status != 0)
        RecoverOverlappedPipe(handles.pipe);
    CloseTransfer(handles);
    return {status, taken};
}

Outcome ReadOn(HANDLE pipe, const Waits &waits, void *buffer, DWORD length, DWORD timeout)
{
    const ReadResult read = TimedReadOn(pipe, waits, buffer, length, timeout);
    return {read.status, read.count};
}

Outcome ReadStagedOn(HANDLE pipe, const Waits &waits, void *staging, void *buffer, DWORD length, DWORD timeout)
{
    const ReadResult read = TimedReadOn(pipe, waits, staging, StagedLength(length), timeout);
    return DeliverStaged({read.status, read.count}, staging, buffer, length);
}

Outcome WriteOn(HANDLE pipe, const Waits &waits, const void *buffer, DWORD length, DWORD timeout)
{
    DWORD taken = 0;
    const DWORD status = TimedWriteOn(pipe, waits, buffer, length, timeout, &taken);
    return {status, taken};
}
