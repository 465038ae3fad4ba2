#include "session_table.h"

#include <stdint.h>

namespace {

// A slot's state word: the generation from bit 16 up, then two flags, then
// the count of calls in it.
constexpr LONG64 OPEN = 0x8000;
constexpr LONG64 CLOSING = 0x4000; // also: claimed by an open not yet published
constexpr LONG64 USERS = 0x3FFF;
constexpr int GENERATION_SHIFT = 16;

// A handle is the slot's number and its generation, pointer-sized. A slot
// closes LAST_GENERATION times before a handle of its can match again:
// generations run from 1 to LAST_GENERATION, then start again at 1.
// Sessions are handed the free slot after the one used last, so that it is
// every slot's LAST_GENERATION-th close.
#ifdef _WIN64
// Slot in the low 8 bits, 48 bits of generation, a tag in the top 8 bits:
// a null, small or pointer-like value passed by mistake carries no tag.
// 2^48 - 1 closes of one slot: at a million a second, nine years.
constexpr int SLOT_BITS = 8;
constexpr uint64_t LAST_GENERATION = (uint64_t(1) << 48) - 1;
constexpr uintptr_t HANDLE_TAG = uintptr_t(0x51) << 56;
constexpr uintptr_t TAG_MASK = uintptr_t(0xFF) << 56;
#else
// Every bit serves: the slot in the low 6, the generation in the other 26,
// no tag. Generation 0 is never used, so no handle is below 64 (null and
// small values name no session), and the last value is left out, so that
// -1 is none either: 2^26 - 2 = 67,108,862 closes of one slot.
constexpr int SLOT_BITS = 6;
constexpr uint64_t LAST_GENERATION = (uint64_t(1) << 26) - 2;
constexpr uintptr_t HANDLE_TAG = 0;
constexpr uintptr_t TAG_MASK = 0;
#endif
constexpr uintptr_t SLOT_MASK = (uintptr_t(1) << SLOT_BITS) - 1;
constexpr uintptr_t GENERATION_MASK = ~TAG_MASK & ~SLOT_MASK;

Session Sessions[MAX_SESSIONS];
volatile LONG LastClaimed = -1;

uint64_t GenerationOf(LONG64 state)
{
    return uint64_t(state) >> GENERATION_SHIFT;
}

LONG64 StateOf(uint64_t generation, LONG64 flags)
{
    return LONG64(generation << GENERATION_SHIFT) | flags;
}

// A slot's first generation, taken from the tick count as the slot is first
// claimed: a handle kept across an unload and a new load of the DLL (whose
// table starts afresh) then most likely names no session of the new load.
uint64_t FirstGeneration()
{
    return LAST_GENERATION - uint64_t(GetTickCount()) % LAST_GENERATION;
}

// A read of the state word that is whole on x86 as well (a plain 64-bit
// read may be torn there): an exchange that changes nothing.
LONG64 Load(const Session *session)
{
    return InterlockedCompareExchange64(const_cast<volatile LONG64 *>(&session->state), 0, 0);
}

bool Swap(Session *session, LONG64 from, LONG64 to)
{
    return InterlockedCompareExchange64(&session->state, to, from) == from;
}

// Sets the state word, whatever it held.
void Store(Session *session, LONG64 to)
{
    for (LONG64 from = Load(session); !Swap(session, from, to); from = Load(session)) {
    }
}

// The slot and generation a handle names; null when it names none.
Session *SlotOf(QuorvelSession handle, uint64_t *generation)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if ((value & TAG_MASK) != HANDLE_TAG)
        return nullptr;
    const uintptr_t slot = value & SLOT_MASK;
    *generation = uint64_t((value & GENERATION_MASK) >> SLOT_BITS);
    if (slot >= MAX_SESSIONS || *generation == 0 || *generation > LAST_GENERATION)
        return nullptr;
    return &Sessions[slot];
}

} // namespace

Session *ClaimSession()
{
    const LONG after = InterlockedIncrement(&LastClaimed);
    for (DWORD i = 0; i < MAX_SESSIONS; ++i) {
        Session *session = &Sessions[DWORD(after + LONG(i)) % MAX_SESSIONS];
        const LONG64 state = Load(session);
        if ((state & (OPEN | CLOSING)) != 0)
            continue;
        const uint64_t generation = state == 0 ? FirstGeneration() : GenerationOf(state);
        if (Swap(session, state, StateOf(generation, CLOSING)))
            return session;
    }
    return nullptr;
}

QuorvelSession PublishSession(Session *session)
{
    const uint64_t generation = GenerationOf(Load(session));
    for (DWORD i = 0; i < SESSION_PIPES; ++i)
        session->busy[i] = 0;
    Store(session, StateOf(generation, OPEN));
    const uintptr_t slot = uintptr_t(session - Sessions);
    return reinterpret_cast<QuorvelSession>(HANDLE_TAG | (uintptr_t(generation) << SLOT_BITS) | slot);
}

void ReturnSession(Session *session)
{
    Store(session, StateOf(GenerationOf(Load(session)), 0));
}

Session *EnterSession(QuorvelSession handle, DWORD *refusal)
{
    *refusal = ERROR_INVALID_HANDLE;
    uint64_t generation = 0;
    Session *session = SlotOf(handle, &generation);
    if (session == nullptr)
        return nullptr;
    for (;;) {
        const LONG64 state = Load(session);
        if (GenerationOf(state) != generation || (state & (OPEN | CLOSING)) != OPEN)
            return nullptr;
        if ((state & USERS) == USERS) {
            *refusal = ERROR_BUSY;
            return nullptr;
        }
        if (Swap(session, state, state + 1))
            return session;
    }
}

void LeaveSession(Session *session)
{
    LONG64 state = Load(session);
    while (!Swap(session, state, state - 1))
        state = Load(session);
    --state;
    if ((state & CLOSING) != 0 && (state & USERS) == 0)
        SetEvent(session->idle);
}

bool IsClosing(const Session *session)
{
    return (Load(session) & CLOSING) != 0;
}

Session *BeginClose(QuorvelSession handle, bool *inUse)
{
    uint64_t generation = 0;
    Session *session = SlotOf(handle, &generation);
    if (session == nullptr)
        return nullptr;
    for (;;) {
        const LONG64 state = Load(session);
        if (GenerationOf(state) != generation || (state & (OPEN | CLOSING)) != OPEN)
            return nullptr;
        if (Swap(session, state, state | CLOSING)) {
            *inUse = (state & USERS) != 0;
            return session;
        }
    }
}

void RetireSession(Session *session)
{
    const uint64_t generation = GenerationOf(Load(session));
    Store(session, StateOf(generation == LAST_GENERATION ? 1 : generation + 1, 0));
}
