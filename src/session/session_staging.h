#pragma once
#include "session_table.h"

// The session's port-2 staging block, grown when a read needs more than it
// holds: one block for the session's life, so that a read costs no
// allocation. Null when a block that large cannot be had (the one held is
// then kept). Only the call that holds READ2 busy may use it.
void *SessionStaging(Session *session, DWORD length);
