#pragma once
// The reads a session stream keeps pending, each in a slot of its own: its
// transfer record, its event and its block. The slots form a ring; reads are
// issued into it in ring order on one pipe, which completes them in the
// order they were issued, so the ring's order is the data's.
#include <windows.h>

// Reads kept pending at most, per stream.
constexpr DWORD MAX_STREAM_DEPTH = 64;

enum class SlotState {
    Pending, // a read is in flight (or completed, not yet looked at)
    Failed,  // the read, or its issue, failed: error holds why
    Kept,    // ended with bytes the caller has not taken (after a stop)
    Empty,   // nothing in it: taken, or ended without bytes
};

struct StreamSlot {
    OVERLAPPED overlapped;
    HANDLE event;
    unsigned char *block;
    SlotState state;
    DWORD error;
    DWORD count;
};

// Starts a read of length bytes into the slot's block. A read that fails at
// once leaves the slot Failed with its error.
void IssueRead(HANDLE pipe, StreamSlot *slot, DWORD length);
// Ends a Pending slot's read, cancelling it if it is still in flight, and
// waits until the platform is done with it: the slot is then Kept when bytes
// came (a completion that beat the cancel keeps its data), else Empty.
void EndRead(HANDLE pipe, StreamSlot *slot);
// Takes a Pending slot's outcome after its event was set: 0 with the bytes
// in slot->count, or the read's error.
DWORD CompletedRead(HANDLE pipe, StreamSlot *slot);
