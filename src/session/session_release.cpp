#include "session_release.h"

void ReleaseSession(Session *session)
{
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
