#pragma once
// The sessions of the process: a fixed table of slots, so that a session
// handle is checked without a lock of the library's own and without ever
// following a pointer the caller gave. A handle names a slot and the
// generation the slot had when the session opened; closing a session moves
// its slot to the next generation, so that the old handle no longer
// matches. Each slot's state is one 64-bit word that every change swaps
// whole (interlocked): the generation, whether the session is open or being
// closed, and how many calls are using it.
#include <windows.h>

#include "quorvel.h"

// Sessions open at once in one process.
constexpr DWORD MAX_SESSIONS = 64;

// The pipes a session holds, in the order of their names (PIPE00..PIPE03).
enum SessionPipe { READ1, WRITE1, READ2, WRITE2, SESSION_PIPES };

struct SessionStream;

struct Session {
    volatile LONG64 state;
    volatile LONG busy[SESSION_PIPES]; // 1 while a call is transferring on that pipe
    HANDLE device;                     // INVALID_HANDLE_VALUE when the device itself did not open
    HANDLE pipes[SESSION_PIPES];       // opened for overlapped I/O
    HANDLE events[SESSION_PIPES];      // each pipe's transfer record event
    HANDLE closing;                    // set as the session closes: transfers in flight end
    HANDLE idle;                       // set by the last call to leave a closing session
    void *staging;                     // port 2's staging block, kept from read to read; null until needed
    DWORD stagingSize;                 // its size in bytes
    SessionStream *streams[2];         // the stream on each read port (READ1, READ2), null when none
    volatile LONG streamGate[2];       // who is in a port's stream: 0 nobody, 1 a read, 2 a start or stop
    volatile LONG streamStopping[2];   // 1 while a stop waits for a read in the stream to leave
    HANDLE streamWake[2];              // set by that stop: the read's wait ends, its reads left pending
    HANDLE streamLeft[2];              // set by a call leaving the gate while a stop waits for it
                                       // (both made with the port's first stream, kept until release)
};

// Takes a free slot for a session being opened; null when all are in use.
// No call can use the slot until PublishSession.
Session *ClaimSession();
// Makes a claimed slot an open session, and answers its handle.
QuorvelSession PublishSession(Session *session);
// Gives a claimed slot back unused (its open failed); no handle was made.
void ReturnSession(Session *session);

// The session a handle names, counted as in use until LeaveSession; null
// when it cannot be entered, with *refusal: ERROR_INVALID_HANDLE when the
// handle is not that of an open session (never opened, closed, closing, or
// no session handle at all), ERROR_BUSY when so many calls are in it that
// the count cannot take one more.
Session *EnterSession(QuorvelSession handle, DWORD *refusal);
void LeaveSession(Session *session);
// Whether a close has begun on a session the caller is in.
bool IsClosing(const Session *session);

// Starts closing the session a handle names: no call can enter it any
// more. Null when the handle is not that of an open session, or another
// close has it. *inUse: calls were in it when the close began (the last to
// leave sets its idle event).
Session *BeginClose(QuorvelSession handle, bool *inUse);
// Frees a closed session's slot for the next session, at a new generation.
void RetireSession(Session *session);
