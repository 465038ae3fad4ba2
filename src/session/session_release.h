#pragma once
#include "session_table.h"

// Closes whatever a session holds: its streams (their reads ended first),
// then the pipes, the device and its events; frees its staging block, and
// marks each closed. For an open that failed half way, and for a close once
// no call is in the session any more.
void ReleaseSession(Session *session);
