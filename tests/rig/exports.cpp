/*
 * Fills a table of function pointers by looking up each name in a loaded module.
 */
#include "exports.h"

namespace {

template <typename F>
bool Resolve(HMODULE module, const char *name, F *slot)
{
    *slot = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module, name)));
    return *slot != nullptr;
}

} // namespace

const char *ResolveExports(HMODULE module, QuorvelExports *exports)
{
// The first missing name returns at once: its slot is null, later ones keep their old values.
#define X(name)                                      \
    if (!Resolve(module, #name, &exports->name))     \
        return #name;
#include "quorvel_exports.inc"
#undef X
    return nullptr;
}
