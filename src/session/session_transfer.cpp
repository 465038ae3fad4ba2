// Transfers on a session's open pipes, by the Ex calls' rules. One call at a
// time per pipe of a session: a second call on a pipe that is transferring
// answers ERROR_BUSY at once, since two reads on one pipe would race for the
// data and one's recovery request would reset the other's transfer. Calls
// on different pipes of a session, and on different sessions, run at once.
#include <windows.h>

#include "../interface/answer.h"
#include "../transfer/transfer.h"
#include "quorvel.h"
#include "session_table.h"

namespace {

enum class Direction { Read, Write };

// The pipe a port number stands for, or SESSION_PIPES for no port.
SessionPipe PipeOf(unsigned long port, Direction direction)
{
    if (port == 1)
        return direction == Direction::Read ? READ1 : WRITE1;
    if (port == 2)
        return direction == Direction::Read ? READ2 : WRITE2;
    return SESSION_PIPES;
}

Outcome Transfer(Session *session, SessionPipe pipe, void *buffer, DWORD length, DWORD timeout)
{
    const Waits waits = {session->events[pipe], session->closing};
    const HANDLE handle = session->pipes[pipe];
    switch (pipe) {
    case READ1:
        return ReadOn(handle, waits, buffer, length, timeout);
    case READ2:
        return ReadStagedOn(handle, waits, buffer, length, timeout);
    default:
        return WriteOn(handle, waits, buffer, length, timeout);
    }
}

int TransferOnSession(QuorvelSession handle, unsigned long port, Direction direction, void *buffer,
                      unsigned long length, unsigned long timeout, unsigned long *count)
{
    Session *session = EnterSession(handle);
    if (session == nullptr)
        return Answer({ERROR_INVALID_HANDLE, 0}, count);
    const SessionPipe pipe = PipeOf(port, direction);
    Outcome outcome = {ERROR_INVALID_PARAMETER, 0};
    if (pipe != SESSION_PIPES) {
        if (InterlockedCompareExchange(&session->busy[pipe], 1, 0) != 0) {
            outcome = {ERROR_BUSY, 0};
        } else {
            outcome = Transfer(session, pipe, buffer, length, timeout);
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
