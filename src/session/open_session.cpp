// Opening a session: the device and its four pipes, held until the session
// closes, and the events its transfers wait with.
#include <windows.h>

#include "../device/device_list.h"
#include "../device/driver_contract.h"
#include "../device/handles.h"
#include "../interface/answer.h"
#include "../interface/device_path.h"
#include "quorvel.h"
#include "session_release.h"
#include "session_table.h"

namespace {

// OpenSessionPath(NULL) before any USBInit succeeded: no path is stored
// (the device did not fail to open; it was never found).
constexpr DWORD NO_STORED_PATH_REASON = ERROR_NOT_READY;

const char *const PIPE_NAMES[SESSION_PIPES] = {PIPE_READ1, PIPE_WRITE1, PIPE_READ2, PIPE_WRITE2};

// Writes path, a backslash and the pipe name into pipePath; false when they
// do not fit.
bool ComposeSessionPipe(char (&pipePath)[DEVICE_PATH_SIZE], const char *path, const char *pipeName)
{
    DWORD at = 0;
    for (const char *c = path; *c != '\0'; ++c) {
        if (at + 1 >= DEVICE_PATH_SIZE)
            return false;
        pipePath[at++] = *c;
    }
    if (at + 1 >= DEVICE_PATH_SIZE)
        return false;
    pipePath[at++] = '\\';
    for (const char *c = pipeName;; ++c) {
        if (at >= DEVICE_PATH_SIZE)
            return false;
        pipePath[at++] = *c;
        if (*c == '\0')
            return true;
    }
}

// Fills a claimed slot: the device (held for the driver's sake, as the
// per-call transfers hold it; its open failing does not stop the session),
// then each pipe in turn, then the events. 0, or the reason with whatever
// had opened closed again. The path is read here and never again: the
// session talks to the device it opened, whatever is stored or plugged in
// later.
DWORD FillSession(Session *session, const char *path)
{
    session->device = OpenPath(path, 0, nullptr);
    for (DWORD i = 0; i < SESSION_PIPES; ++i) {
        session->pipes[i] = INVALID_HANDLE_VALUE;
        session->events[i] = nullptr;
    }
    session->closing = nullptr;
    session->idle = nullptr;
    session->staging = nullptr;
    session->stagingSize = 0;
    for (DWORD i = 0; i < 2; ++i) {
        session->streams[i] = nullptr;
        session->streamGate[i] = 0;
        session->streamStopping[i] = 0;
        session->streamWake[i] = nullptr;
        session->streamLeft[i] = nullptr;
    }

    DWORD reason = 0;
    for (DWORD i = 0; i < SESSION_PIPES && reason == 0; ++i) {
        char pipePath[DEVICE_PATH_SIZE];
        if (!ComposeSessionPipe(pipePath, path, PIPE_NAMES[i]))
            reason = ERROR_FILENAME_EXCED_RANGE;
        else
            session->pipes[i] = OpenPath(pipePath, FILE_FLAG_OVERLAPPED, &reason);
    }
    for (DWORD i = 0; i < SESSION_PIPES && reason == 0; ++i) {
        session->events[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (session->events[i] == nullptr)
            reason = ErrorOf(GetLastError());
    }
    if (reason == 0) {
        session->closing = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (session->closing == nullptr)
            reason = ErrorOf(GetLastError());
    }
    if (reason == 0) {
        session->idle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (session->idle == nullptr)
            reason = ErrorOf(GetLastError());
    }
    if (reason != 0)
        ReleaseSession(session);
    return reason;
}

int OpenSessionOn(const char *path, QuorvelSession *session)
{
    Session *slot = ClaimSession();
    if (slot == nullptr)
        return Answer({ERROR_TOO_MANY_OPEN_FILES, 0}, nullptr);
    const DWORD reason = FillSession(slot, path);
    if (reason != 0) {
        ReturnSession(slot);
        return Answer({reason, 0}, nullptr);
    }
    *session = PublishSession(slot);
    return 0;
}

} // namespace

extern "C" int WINAPI OpenSession(unsigned long index, QuorvelSession *session)
{
    if (session == nullptr)
        return Answer({ERROR_INVALID_PARAMETER, 0}, nullptr);
    *session = nullptr;
    // The scan takes this number for "the first that opens"; no list is
    // that long, so it is past the end of any.
    if (index == FIRST_THAT_OPENS)
        return Answer({ERROR_NO_MORE_ITEMS, 0}, nullptr);
    DeviceScan scan;
    scan.wanted = index;
    scan.probe = false;
    const DWORD reason = ScanDevices(&scan);
    if (reason != 0)
        return Answer({reason, 0}, nullptr);
    return OpenSessionOn(scan.path, session);
}

extern "C" int WINAPI OpenSessionPath(const char *path, QuorvelSession *session)
{
    if (session == nullptr)
        return Answer({ERROR_INVALID_PARAMETER, 0}, nullptr);
    *session = nullptr;
    if (path != nullptr)
        return OpenSessionOn(path, session);
    if (!PathStored)
        return Answer({NO_STORED_PATH_REASON, 0}, nullptr);
    // The path USBInit stored, copied first: a USBInit on another thread
    // (which the callers' rule forbids) could only change what is copied.
    char stored[DEVICE_PATH_SIZE];
    for (DWORD i = 0; i < DEVICE_PATH_SIZE; ++i)
        stored[i] = DevicePath[i];
    stored[DEVICE_PATH_SIZE - 1] = '\0';
    return OpenSessionOn(stored, session);
}
