// Exports the timed read that every read export runs, which Quorvel.DLL
// keeps internal, so that tests can see its exact result, and a session's
// count of calls in it, which no number of test threads could fill. Linked
// with the library's own objects; also exports the session calls those
// tests make on this copy's own session table.
#include <windows.h>

#include "../../src/session/session_table.h"
#include "../../src/transfer/timed_read.h"

extern "C" void WINAPI ExportedTimedRead(HANDLE handle, void *buffer, DWORD length, DWORD timeout,
                                         ReadResult *result)
{
    *result = TimedRead(handle, buffer, length, timeout);
}

// A session's count of calls in it, raised and lowered as a call entering
// and leaving does, without a call: so that a test can fill the count.
// Answers the session entered, or null with *refusal.
extern "C" void *WINAPI ExportedEnterSession(QuorvelSession handle, DWORD *refusal)
{
    return EnterSession(handle, refusal);
}

extern "C" void WINAPI ExportedLeaveSession(void *session)
{
    LeaveSession(static_cast<Session *>(session));
}
