// The session stream's exports. A port's stream holds its read pipe busy
// from start until the stream is released, so that ReadSessionPort on that
// port answers ERROR_BUSY. Calls on one stream take its gate: one read at a
// time; a stop that finds a read inside wakes it (the port's wake event,
// which the read's wait includes) and takes the gate once the read has
// left. Nothing but a stop that owns the gate cancels a read, and it
// cancels only its stream's own records: CancelIoEx without a record would
// also end a ReadSessionPort on the pipe once the stream was released, or
// the reads of a stream started meanwhile.
#include <windows.h>

#include "../interface/answer.h"
#include "../transfer/transfer.h"
#include "quorvel.h"
#include "session_stream.h"

namespace {

constexpr LONG GATE_FREE = 0;
constexpr LONG GATE_READ = 1;
constexpr LONG GATE_OWNED = 2;

// How long a stop waits for a read inside the stream before it cancels the
// stream's reads again: a read the reader issued just after the first
// cancel, before it saw the stop, would otherwise keep the stop waiting.
constexpr DWORD STOP_RECHECK_MS = 50;

// The deepest stream, and the most bytes its blocks may take together.
constexpr DWORD MAX_STREAM_BYTES = 0x10000000;

// What a call on a port that has no stream answers.
constexpr DWORD NO_STREAM_REASON = ERROR_INVALID_FUNCTION;

// The read pipe of a port and its index among the streams; false for no
// read port.
bool StreamPort(unsigned long port, SessionPipe *pipe, DWORD *index)
{
    if (port != 1 && port != 2)
        return false;
    *pipe = port == 1 ? READ1 : READ2;
    *index = port - 1;
    return true;
}

// Leaves the gate; a stop waiting for it hears of it on the port's own
// event (never the pipe's, which a ReadSessionPort may be waiting on).
void LeaveGate(Session *session, DWORD index)
{
    InterlockedExchange(&session->streamGate[index], GATE_FREE);
    if (session->streamStopping[index] != 0 && session->streamLeft[index] != nullptr)
        SetEvent(session->streamLeft[index]);
}

// Releases a port's stream: its reads have ended; the pipe is free again.
void Release(Session *session, SessionPipe pipe, DWORD index)
{
    FreeStream(session, session->streams[index]);
    session->streams[index] = nullptr;
    InterlockedExchange(&session->busy[pipe], 0);
}

// Hands a slot's bytes to the caller: port 2's reads as ReadSessionPort's
// (at most length bytes, zeros after them up to length), port 1's as they
// came.
Outcome Deliver(const SessionStream *stream, const StreamSlot &slot, void *buffer)
{
    if (stream->pipe == READ2)
        return DeliverStaged({0, slot.count}, slot.block, buffer, stream->length);
    if (slot.count != 0)
        memcpy(buffer, slot.block, slot.count);
    return {0, slot.count};
}

// The slots of a stopped stream that still hold bytes.
DWORD KeptReads(const SessionStream *stream)
{
    DWORD kept = 0;
    for (DWORD i = 0; i < stream->depth; ++i)
        kept += stream->slots[i].state == SlotState::Kept ? 1 : 0;
    return kept;
}

// After a stop: the next slot that kept bytes, in order; once none is left
// the stream is released and the read answers ERROR_NO_MORE_ITEMS.
Outcome TakeKept(Session *session, DWORD index, void *buffer)
{
    SessionStream *stream = session->streams[index];
    for (DWORD n = 0; n < stream->depth; ++n) {
        StreamSlot &slot = stream->slots[stream->head];
        stream->head = (stream->head + 1) % stream->depth;
        if (slot.state == SlotState::Kept) {
            slot.state = SlotState::Empty;
            return Deliver(stream, slot, buffer);
        }
    }
    Release(session, stream->pipe, index);
    return {ERROR_NO_MORE_ITEMS, 0};
}

// WAIT_OBJECT_0 when the slot's read ended, WAIT_OBJECT_0 + 1 when the
// session is closing, WAIT_OBJECT_0 + 2 when a stop wants the gate, else
// WAIT_TIMEOUT or WAIT_FAILED. The read's event first: a read that
// completed as the close or the stop began keeps its data.
DWORD AwaitSlot(const Session *session, DWORD index, const StreamSlot &slot, DWORD timeout)
{
    // A read that has ended already needs no wait. Under Wine every wait is a
    // round trip to the wineserver, even on an event that is set; on a pipe
    // that always has bytes waiting each read ends as it is issued, and that
    // wait had cost the stream a third of a raw reader's throughput.
    if (HasOverlappedIoCompleted(&slot.overlapped))
        return WAIT_OBJECT_0;
    const HANDLE all[3] = {slot.event, session->closing, session->streamWake[index]};
    return WaitForMultipleObjects(3, all, FALSE, timeout);
}

// The next read of a running stream, in order. A read that has not ended
// within the time-out stays pending (ERROR_TIMEOUT); one that failed ends
// the stream: its error is answered now and by every later read, until a
// stop.
Outcome TakeNext(Session *session, DWORD index, void *buffer, DWORD timeout)
{
    SessionStream *stream = session->streams[index];
    StreamSlot &slot = stream->slots[stream->head];
    if (slot.state == SlotState::Failed)
        return {slot.error, 0};
    const DWORD waited = AwaitSlot(session, index, slot, timeout);
    if (waited == WAIT_TIMEOUT)
        return {ERROR_TIMEOUT, 0};
    // Closed or stopped under it: the read stays pending, for the stop to
    // end (and keep what it brings).
    if (waited == WAIT_OBJECT_0 + 1 || waited == WAIT_OBJECT_0 + 2)
        return {ERROR_OPERATION_ABORTED, 0};
    if (waited != WAIT_OBJECT_0)
        return {ErrorOf(GetLastError()), 0};

    const HANDLE pipe = session->pipes[stream->pipe];
    const DWORD error = CompletedRead(pipe, &slot);
    const bool stopping = session->streamStopping[index] != 0;
    if (error != 0 && (slot.count == 0 || !stopping)) {
        if (stopping) {
            // The stop's cancel ended it without bytes: nothing is lost; the
            // stop finds the slot ended.
            slot.state = SlotState::Empty;
            return {ERROR_OPERATION_ABORTED, 0};
        }
        slot.state = SlotState::Failed;
        slot.error = error;
        return {error, 0};
    }
    const Outcome outcome = Deliver(stream, slot, buffer);
    slot.state = SlotState::Empty;
    if (!stopping)
        IssueRead(pipe, &slot, stream->asked);
    stream->head = (stream->head + 1) % stream->depth;
    return outcome;
}

// Takes the gate of a port's stream for a stop, ending a read inside it
// first: the stop is made known, the read's wait woken, and the gate taken
// once the read has left. The port has had a stream, so its events exist.
void OwnGate(Session *session, DWORD index)
{
    if (InterlockedCompareExchange(&session->streamGate[index], GATE_OWNED, GATE_FREE) == GATE_FREE)
        return;
    InterlockedExchange(&session->streamStopping[index], 1);
    while (InterlockedCompareExchange(&session->streamGate[index], GATE_OWNED, GATE_FREE) != GATE_FREE) {
        SetEvent(session->streamWake[index]);
        WaitForSingleObject(session->streamLeft[index], STOP_RECHECK_MS);
    }
    ResetEvent(session->streamWake[index]);
    InterlockedExchange(&session->streamStopping[index], 0);
}

// A port's stream is started when the port has none and its pipe is not
// transferring; a read on it (ReadSessionPort) is refused from then on.
Outcome Start(Session *session, SessionPipe pipe, DWORD index, DWORD length, DWORD depth)
{
    if (session->streams[index] != nullptr || InterlockedCompareExchange(&session->busy[pipe], 1, 0) != 0)
        return {ERROR_BUSY, 0};
    SessionStream *stream = nullptr;
    const bool firstStream = session->streamWake[index] == nullptr;
    DWORD reason = MakeStreamEvents(session, index);
    if (reason == 0)
        reason = CreateStream(session, pipe, length, depth, &stream);
    if (reason != 0) {
        // A start that fails leaves nothing made; no stop has seen a stream
        // on the port before its first.
        if (firstStream)
            DropStreamEvents(session, index);
        InterlockedExchange(&session->busy[pipe], 0);
        return {reason, 0};
    }
    // Published after the events: a stop that sees the stream finds them.
    InterlockedExchangePointer(reinterpret_cast<void *volatile *>(&session->streams[index]), stream);
    return {0, 0};
}

bool UsableStream(DWORD length, DWORD depth)
{
    return length != 0 && length <= MAX_STAGED_LENGTH && depth != 0 && depth <= MAX_STREAM_DEPTH &&
           StagedLength(length) <= MAX_STREAM_BYTES / depth;
}

// The session and read port a stream call names, the session entered.
struct StreamCall {
    Session *session;
    SessionPipe pipe;
    DWORD index;
};

// False with *refusal when the call cannot go on: a handle that is no open
// session's (or of a session too busy to enter), or no read port.
bool EnterStreamCall(QuorvelSession handle, unsigned long port, StreamCall *call, DWORD *refusal)
{
    call->session = EnterSession(handle, refusal);
    if (call->session == nullptr)
        return false;
    if (StreamPort(port, &call->pipe, &call->index))
        return true;
    LeaveSession(call->session);
    *refusal = ERROR_INVALID_PARAMETER;
    return false;
}

// A read's outcome, the gate taken for it.
Outcome ReadStream(Session *session, DWORD index, void *buffer, DWORD length, DWORD timeout)
{
    SessionStream *stream = session->streams[index];
    if (session->streamStopping[index] != 0)
        return {ERROR_OPERATION_ABORTED, 0};
    if (stream == nullptr)
        return {NO_STREAM_REASON, 0};
    if (buffer == nullptr || length < stream->length)
        return {ERROR_INSUFFICIENT_BUFFER, 0};
    if (stream->stopped)
        return TakeKept(session, index, buffer);
    return TakeNext(session, index, buffer, timeout);
}

// A stop's outcome, the gate owned for it. A first stop ends the reads and
// leaves what came to be taken; a stop of a stream already stopped drops
// what is left, and says how much. Either way, once nothing is left the
// port is free.
Outcome Stop(Session *session, SessionPipe pipe, DWORD index)
{
    SessionStream *stream = session->streams[index];
    if (stream == nullptr)
        return {NO_STREAM_REASON, 0};
    const bool again = stream->stopped;
    const Outcome outcome = {0, again ? KeptReads(stream) : StopStream(session, stream)};
    if (again || outcome.count == 0)
        Release(session, pipe, index);
    return outcome;
}

} // namespace

extern "C" int WINAPI StartSessionStream(QuorvelSession handle, unsigned long port, unsigned long length,
                                         unsigned long depth)
{
    StreamCall call;
    DWORD refusal = 0;
    if (!EnterStreamCall(handle, port, &call, &refusal))
        return Answer({refusal, 0}, nullptr);
    Outcome outcome = {ERROR_INVALID_PARAMETER, 0};
    if (UsableStream(length, depth)) {
        outcome = {ERROR_BUSY, 0};
        if (InterlockedCompareExchange(&call.session->streamGate[call.index], GATE_OWNED, GATE_FREE) == GATE_FREE) {
            outcome = Start(call.session, call.pipe, call.index, length, depth);
            LeaveGate(call.session, call.index);
        }
    }
    LeaveSession(call.session);
    return Answer(outcome, nullptr);
}

extern "C" int WINAPI ReadSessionStream(QuorvelSession handle, unsigned long port, void *buffer,
                                        unsigned long length, unsigned long timeout, unsigned long *received)
{
    StreamCall call;
    DWORD refusal = 0;
    if (!EnterStreamCall(handle, port, &call, &refusal))
        return Answer({refusal, 0}, received);
    Outcome outcome = {ERROR_BUSY, 0};
    if (InterlockedCompareExchange(&call.session->streamGate[call.index], GATE_READ, GATE_FREE) == GATE_FREE) {
        outcome = ReadStream(call.session, call.index, buffer, length, timeout);
        LeaveGate(call.session, call.index);
    }
    LeaveSession(call.session);
    return Answer(outcome, received);
}

extern "C" int WINAPI StopSessionStream(QuorvelSession handle, unsigned long port, unsigned long *left)
{
    StreamCall call;
    DWORD refusal = 0;
    if (!EnterStreamCall(handle, port, &call, &refusal))
        return Answer({refusal, 0}, left);
    // A port that has no stream is left alone: a ReadSessionPort may be
    // reading on its pipe.
    Outcome outcome = {NO_STREAM_REASON, 0};
    if (call.session->streams[call.index] != nullptr) {
        OwnGate(call.session, call.index);
        outcome = Stop(call.session, call.pipe, call.index);
        LeaveGate(call.session, call.index);
    }
    LeaveSession(call.session);
    return Answer(outcome, left);
}
