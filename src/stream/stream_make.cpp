#include "session_stream.h"

#include "../interface/answer.h"

namespace {

// Closes the events made and frees the blocks; the stream's reads have all
// ended.
void Unmake(SessionStream *stream)
{
    for (DWORD i = 0; i < stream->depth; ++i)
        if (stream->slots[i].event != nullptr)
            CloseHandle(stream->slots[i].event);
    if (stream->blocks != nullptr)
        HeapFree(GetProcessHeap(), 0, stream->blocks);
    HeapFree(GetProcessHeap(), 0, stream);
}

// The events and blocks of depth slots, for reads of asked bytes each.
DWORD MakeSlots(SessionStream *stream)
{
    stream->blocks = static_cast<unsigned char *>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, SIZE_T(stream->asked) * stream->depth));
    if (stream->blocks == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    for (DWORD i = 0; i < stream->depth; ++i) {
        StreamSlot &slot = stream->slots[i];
        slot.block = stream->blocks + SIZE_T(stream->asked) * i;
        slot.state = SlotState::Empty;
        slot.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (slot.event == nullptr)
            return ErrorOf(GetLastError());
    }
    return 0;
}

} // namespace

DWORD CreateStream(Session *session, SessionPipe pipe, DWORD length, DWORD depth, SessionStream **made)
{
    auto *stream = static_cast<SessionStream *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(SessionStream)));
    if (stream == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    stream->pipe = pipe;
    stream->length = length;
    stream->asked = pipe == READ2 ? (length + 63) & ~DWORD(63) : length;
    stream->depth = depth;
    const DWORD reason = MakeSlots(stream);
    if (reason != 0) {
        Unmake(stream);
        return reason;
    }
    const HANDLE handle = session->pipes[pipe];
    for (DWORD i = 0; i < depth; ++i) {
        IssueRead(handle, &stream->slots[i], stream->asked);
        if (stream->slots[i].state == SlotState::Failed)
            break; // the reads after it would fail the same way
    }
    // The first read refused at once: the stream never ran, and says why.
    if (stream->slots[0].state == SlotState::Failed) {
        const DWORD refused = stream->slots[0].error;
        Unmake(stream);
        return refused;
    }
    *made = stream;
    return 0;
}

DWORD StopStream(Session *session, SessionStream *stream)
{
    DWORD kept = 0;
    for (DWORD n = 0; n < stream->depth; ++n) {
        StreamSlot &slot = stream->slots[(stream->head + n) % stream->depth];
        if (slot.state == SlotState::Pending)
            EndRead(session->pipes[stream->pipe], &slot);
        else if (slot.state == SlotState::Failed)
            slot.state = SlotState::Empty;
        kept += slot.state == SlotState::Kept ? 1 : 0;
    }
    stream->stopped = true;
    return kept;
}

void FreeStream(Session *session, SessionStream *stream)
{
    if (!stream->stopped)
        StopStream(session, stream);
    Unmake(stream);
}

DWORD MakeStreamEvents(Session *session, DWORD index)
{
    if (session->streamWake[index] != nullptr)
        return 0;
    const HANDLE wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (wake == nullptr)
        return ErrorOf(GetLastError());
    const HANDLE left = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (left == nullptr) {
        const DWORD reason = ErrorOf(GetLastError());
        CloseHandle(wake);
        return reason;
    }
    session->streamWake[index] = wake;
    session->streamLeft[index] = left;
    return 0;
}

void DropStreamEvents(Session *session, DWORD index)
{
    if (session->streamWake[index] != nullptr)
        CloseHandle(session->streamWake[index]);
    if (session->streamLeft[index] != nullptr)
        CloseHandle(session->streamLeft[index]);
    session->streamWake[index] = nullptr;
    session->streamLeft[index] = nullptr;
}
