#include "session_release.h"

#include "../stream/session_stream.h"

void ReleaseSession(Session *session)
{
    // A stream's reads end before their pipe closes: the platform writes
    // into the stream's records and blocks until then.
    for (DWORD i = 0; i < 2; ++i) {
        if (session->streams[i] != nullptr)
            FreeStream(session, session->streams[i]);
        session->streams[i] = nullptr;
    }
    for (DWORD i = 0; i < SESSION_PIPES; ++i) {
        if (session->pipes[i] != INVALID_HANDLE_VALUE)
            CloseHandle(session->pipes[i]);
        session->pipes[i] = INVALID_HANDLE_VALUE;
    }
    if (session->device != INVALID_HANDLE_VALUE)
        CloseHandle(session->device);
    session->device = INVALID_HANDLE_VALUE;
    for (DWORD i = 0; i < SESSION_PIPES; ++i) {
        if (session->events[i] != nullptr)
            CloseHandle(session->events[i]);
        session->events[i] = nullptr;
    }
    for (DWORD i = 0; i < 2; ++i)
        DropStreamEvents(session, i);
    if (session->closing != nullptr)
        CloseHandle(session->closing);
    session->closing = nullptr;
    if (session->idle != nullptr)
        CloseHandle(session->idle);
    session->idle = nullptr;
    if (session->staging != nullptr)
        HeapFree(GetProcessHeap(), 0, session->staging);
    session->staging = nullptr;
    session->stagingSize = 0;
}
