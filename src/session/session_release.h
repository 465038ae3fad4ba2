#pragma once
#include "session_table.h"

// Closes whatever a session holds, pipes first, then the device, then its
// events, frees its staging block, and marks each closed: for an open that failed half way, and for
// a close once no call is in the session any more.
void ReleaseSession(Session *session);
