// Closing a session: calls in it are made to end (a pending transfer is
// cancelled and answers ERROR_OPERATION_ABORTED, unless it completed), the
// close waits until the last has left, then releases everything.
#include <windows.h>

#include "../interface/answer.h"
#include "quorvel.h"
#include "session_release.h"
#include "session_table.h"

extern "C" int WINAPI CloseSession(QuorvelSession handle)
{
    bool inUse = false;
    Session *session = BeginClose(handle, &inUse);
    if (session == nullptr)
        return Answer({ERROR_INVALID_HANDLE, 0}, nullptr);
    SetEvent(session->closing);
    // Every transfer in the session waits on the closing event too, and a
    // transfer it ends sends no recovery request (one already waiting for
    // the driver's answer stops waiting): the last call to leave sets idle
    // as soon as the platform has ended its cancelled transfers.
    if (inUse)
        WaitForSingleObject(session->idle, INFINITE);
    ReleaseSession(session);
    RetireSession(session);
    return 0;
}
