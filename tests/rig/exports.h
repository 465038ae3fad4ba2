#pragma once
// The DLL's exports as one table of function pointers, for the rig and the
// benchmark alike. The names come from tests/binary/exports.txt, the list
// the binary checks and the header check read: the build writes them into
// quorvel_exports.inc as X(name) lines, so an export added there is loaded
// here too (its declaration comes from quorvel.h).
#include <windows.h>

#include "quorvel.h"

struct QuorvelExports {
    HMODULE module = nullptr;
#define X(name) decltype(&::name) name = nullptr;
#include "quorvel_exports.inc"
#undef X
};

// Fills every slot from module. Answers the first name the module does not
// export, or nullptr when it exports them all.
const char *ResolveExports(HMODULE module, QuorvelExports *exports);
