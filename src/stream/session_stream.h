#pragma once
// A session stream: reads kept pending on one of a session's read pipes, so
// that the pipe is never idle between two of the caller's reads.
#include <windows.h>

#include "../session/session_table.h"
#include "stream_slots.h"

struct SessionStream {
    SessionPipe pipe;
    DWORD length;  // the caller's read length
    DWORD asked;   // what each read asks of the driver (port 2: rounded up to 64)
    DWORD depth;   // reads kept pending
    DWORD head;    // the slot whose read is delivered next
    bool stopped;  // no read is pending any more; Kept slots wait to be taken
    unsigned char *blocks;
    StreamSlot slots[MAX_STREAM_DEPTH];
};

// Makes a stream and issues its reads. 0, or why not (nothing is then left
// made or pending).
DWORD CreateStream(Session *session, SessionPipe pipe, DWORD length, DWORD depth, SessionStream **made);
// Ends every pending read of the stream (as EndRead does), leaving it
// stopped; answers how many slots keep bytes.
DWORD StopStream(Session *session, SessionStream *stream);
// Ends the stream's reads if it was not stopped, and releases everything.
void FreeStream(Session *session, SessionStream *stream);
// A port's wake and left events (Session::streamWake, streamLeft), made
// with its first stream: 0, or why not (nothing then made). Dropped when
// that start fails, and as the session is released.
DWORD MakeStreamEvents(Session *session, DWORD index);
void DropStreamEvents(Session *session, DWORD index);
