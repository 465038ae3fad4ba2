// Transfers on a session's open pipes, by the Ex calls' rules. One call at a
// time per pipe of a session: a second call on a pipe that is transferring
// answers ERROR_BUSY at once, since two reads on one pipe would race for the
// data and one's recovery request would reset the other's transfer. Calls
// on different pipes of a session, and on different sessions, run at once.
#include <windows.h>

#include "../interface/answer.h"
#include "../transfer/recovery.h"
#include "../transfer/transfer.h"
#include "quorvel.h"
#include "session_staging.h"
#include "session_table.h"

namespace {

enum class Direction { Read, Write };

constexpr Outcome REFUSED = {ERROR_INVALID_PARAMETER, 0};

// The pipe a port number stands for, or SESSION_PIPES for no port.
SessionPipe PipeOf(unsigned long port, Direction direction)
{
    if (port == 1)
        return direction == Direction::Read ? READ1 : WRITE1;
    if (port == 2)
        return direction == Direction::Read ? READ2 : WRITE2;
    return SESSION_PIPES;
}

// The transfer itself, on a pipe the call holds busy; arguments that
// cannot be used are refused before the driver sees anything (*started
// stays false).
Outcome Transfer(Session *session, SessionPipe pipe, void *buffer, DWORD length, DWORD timeout, bool *started)
{
    const Waits waits = {session->events[pipe], session->closing};
    const HANDLE handle = session->pipes[pipe];
    if (pipe == READ2) {
        if (!StageableRead(buffer, length))
            return REFUSED;
        void *staging = SessionStaging(session, length);
        if (staging == nullptr)
            return {ERROR_NOT_ENOUGH_MEMORY, 0};
        *started = true;
        return ReadStagedOn(handle, waits, staging, buffer, length, timeout);
    }
    if (!UsableBuffer(buffer, length))
        return REFUSED;
    *started = true;
    if (pipe == READ1)
        return ReadOn(handle, waits, buffer, length, timeout);
    return WriteOn(handle, waits, buffer, length, timeout);
}

// A transfer that failed at the driver is followed by the recovery
// request, unless the session is closing: then the close ended the
// transfer (or will end it as it ends), the request would only make the
// close wait on the driver, and it would reset a pipe that other sessions of
// the device may be using. A close that begins while the request waits
// ends that wait too.
void RecoverUnlessClosing(Session *session, SessionPipe pipe)
{
    if (IsClosing(session))
        return;
    RecoverOverlappedPipe(session->pipes[pipe], session->closing);
}

int TransferOnSession(QuorvelSession handle, unsigned long port, Direction direction, void *buffer,
                      unsigned long length, unsigned long timeout, unsigned long *count)
{
    DWORD refusal = 0;
    Session *session = EnterSession(handle, &refusal);
    if (session == nullptr)
        return Answer({refusal, 0}, count);
    const SessionPipe pipe = PipeOf(port, direction);
    Outcome outcome = REFUSED;
    if (pipe != SESSION_PIPES) {
        if (InterlockedCompareExchange(&session->busy[pipe], 1, 0) != 0) {
            outcome = {ERROR_BUSY, 0};
        } else {
            bool started = false;
            outcome = Transfer(session, pipe, buffer, length, timeout, &started);
            if (started && outcome.reason != 0)
                RecoverUnlessClosing(session, pipe);
            InterlockedExchange(&session->busy[pipe], 0);
        }
    }
    LeaveSession(session);
    return Answer(outcome, count);
}

} // namespace

extern "C" int WINAPI ReadSessionPort(QuorvelSession session, unsigned long port, void *buffer,
                                      unsigned long length, unsigned long timeout, unsigned long *received)
{
    return TransferOnSession(session, port, Direction::Read, buffer, length, timeout, received);
}

extern "C" int WINAPI WriteSessionPort(QuorvelSession session, unsigned long port, const void *buffer,
                                       unsigned long length, unsigned long timeout, unsigned long *sent)
{
    return TransferOnSession(session, port, Direction::Write, const_cast<void *>(buffer), length, timeout, sent);
}
