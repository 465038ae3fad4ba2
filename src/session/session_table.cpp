#include "session_table.h"

namespace {

// A slot's state word: the generation in the high 16 bits, then two flags,
// then the count of calls in it.
constexpr LONG OPEN = 0x8000;
constexpr LONG CLOSING = 0x4000; // also: claimed by an open not yet published
constexpr LONG USERS = 0x3FFF;
constexpr int GENERATION_SHIFT = 16;

// A handle is the tag, the generation and the slot's number: a null, small
// or pointer-like value the caller passes by mistake carries no tag, and a
// closed session's handle carries an old generation. A slot closes 65,536
// times before a handle of its could match again; sessions are handed the
// free slot after the one used last, so that it is every slot's
// 65,536th close.
constexpr uintptr_t HANDLE_TAG = 0x51000000;
constexpr uintptr_t TAG_MASK = 0xFF000000;

Session Sessions[MAX_SESSIONS];
volatile LONG LastClaimed = -1;

LONG GenerationOf(LONG state)
{
    return (state >> GENERATION_SHIFT) & 0xFFFF;
}

// The slot and generation a handle names; null when it names none.
Session *SlotOf(QuorvelSession handle, LONG *generation)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if ((value & ~uintptr_t(0xFFFFFFFF)) != 0 || (value & TAG_MASK) != HANDLE_TAG)
        return nullptr;
    const DWORD slot = DWORD(value & 0xFF);
    if (slot >= MAX_SESSIONS)
        return nullptr;
    *generation = LONG((value >> 8) & 0xFFFF);
    return &Sessions[slot];
}

bool Swap(Session *session, LONG from, LONG to)
{
    return InterlockedCompareExchange(&session->state, to, from) == from;
}

} // namespace

Session *ClaimSession()
{
    const LONG after = InterlockedIncrement(&LastClaimed);
    for (DWORD i = 0; i < MAX_SESSIONS; ++i) {
        Session *session = &Sessions[DWORD(after + LONG(i)) % MAX_SESSIONS];
        const LONG state = session->state;
        if ((state & (OPEN | CLOSING)) == 0 && Swap(session, state, state | CLOSING))
            return session;
    }
    return nullptr;
}

QuorvelSession PublishSession(Session *session)
{
    const LONG generation = GenerationOf(session->state);
    for (DWORD i = 0; i < SESSION_PIPES; ++i)
        session->busy[i] = 0;
    InterlockedExchange(&session->state, (generation << GENERATION_SHIFT) | OPEN);
    const uintptr_t slot = uintptr_t(session - Sessions);
    return reinterpret_cast<QuorvelSession>(HANDLE_TAG | (uintptr_t(generation) << 8) | slot);
}

void ReturnSession(Session *session)
{
    InterlockedExchange(&session->state, GenerationOf(session->state) << GENERATION_SHIFT);
}

Session *EnterSession(QuorvelSession handle)
{
    LONG generation = 0;
    Session *session = SlotOf(handle, &generation);
    if (session == nullptr)
        return nullptr;
    for (;;) {
        const LONG state = session->state;
        if (GenerationOf(state) != generation || (state & (OPEN | CLOSING)) != OPEN ||
            (state & USERS) == USERS)
            return nullptr;
        if (Swap(session, state, state + 1))
            return session;
    }
}

void LeaveSession(Session *session)
{
    const LONG state = InterlockedDecrement(&session->state);
    if ((state & CLOSING) != 0 && (state & USERS) == 0)
        SetEvent(session->idle);
}

Session *BeginClose(QuorvelSession handle, bool *inUse)
{
    LONG generation = 0;
    Session *session = SlotOf(handle, &generation);
    if (session == nullptr)
        return nullptr;
    for (;;) {
        const LONG state = session->state;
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
    const LONG next = (GenerationOf(session->state) + 1) & 0xFFFF;
    InterlockedExchange(&session->state, next << GENERATION_SHIFT);
}
