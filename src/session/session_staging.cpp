#include "session_staging.h"

#include "../transfer/transfer.h"

void *SessionStaging(Session *session, DWORD length)
{
    // A read of 0 bytes still gets a block, of one rounding unit: the read
    // then goes to the driver as any other does.
    const DWORD wanted = length == 0 ? 64 : StagedLength(length);
    if (session->staging != nullptr && session->stagingSize >= wanted)
        return session->staging;
    void *block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, wanted);
    if (block == nullptr)
        return nullptr;
    if (session->staging != nullptr)
        HeapFree(GetProcessHeap(), 0, session->staging);
    session->staging = block;
    session->stagingSize = wanted;
    return block;
}
