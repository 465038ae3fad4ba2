#include "stream_slots.h"

#include "../interface/answer.h"

void IssueRead(HANDLE pipe, StreamSlot *slot, DWORD length)
{
    // A record fresh for each read: the platform keeps the status and count
    // of the last one in it.
    const HANDLE event = slot->event;
    slot->overlapped = OVERLAPPED{};
    slot->overlapped.hEvent = event;
    slot->count = 0;
    slot->error = 0;
    slot->state = SlotState::Pending;
    DWORD count = 0;
    if (ReadFile(pipe, slot->block, length, &count, &slot->overlapped))
        return; // completed at once: the record and the event say so
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING)
        return;
    slot->state = SlotState::Failed;
    slot->error = ErrorOf(error);
}

DWORD CompletedRead(HANDLE pipe, StreamSlot *slot)
{
    DWORD count = 0;
    const BOOL done = GetOverlappedResult(pipe, &slot->overlapped, &count, FALSE);
    slot->count = count;
    return done ? 0 : ErrorOf(GetLastError());
}

void EndRead(HANDLE pipe, StreamSlot *slot)
{
    // CancelIoEx ends the read whichever thread issued it (CancelIo ends
    // only the calling thread's); one that already completed is not found,
    // and the wait below then answers at once.
    CancelIoEx(pipe, &slot->overlapped);
    DWORD count = 0;
    const BOOL done = GetOverlappedResult(pipe, &slot->overlapped, &count, TRUE);
    // A cancelled read may still have moved bytes: they are the caller's.
    slot->count = count;
    slot->error = done ? 0 : ErrorOf(GetLastError());
    slot->state = count != 0 ? SlotState::Kept : SlotState::Empty;
}
