// Session handles across a slot's generations: the wrap of the generation
// (reached through the tick count that seeds a slot's first generation,
// which the fake answers), a stale handle refused on either side of it, and
// OpenSessionPath(NULL) before any USBInit found a device.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "session_fixture.h"

namespace {

// The tick count that makes a slot's first generation g.
DWORD TicksForFirstGeneration(unsigned long long g)
{
    return DWORD(LAST_GENERATION - g);
}

// Opens 63 sessions, so that one slot is left for the next open.
std::vector<QuorvelSession> HoldAllButOne(const Quorvel &dll)
{
    std::vector<QuorvelSession> held(63);
    for (QuorvelSession &s : held)
        EXPECT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &s), 0);
    return held;
}

void CloseAll(const Quorvel &dll, const std::vector<QuorvelSession> &sessions)
{
    for (QuorvelSession s : sessions)
        EXPECT_EQ(dll.CloseSession(s), 0);
}

TEST_F(SessionTest, WithSixtyThreeSessionsHeldTheFreeSlotCyclesPastTheWrapAndStaleHandlesStayRefused)
{
    fake::Scripted().ticksAtStart = TicksForFirstGeneration(LAST_GENERATION - 2);
    const std::vector<QuorvelSession> held = HoldAllButOne(dll);

    // Generations LAST - 2, LAST - 1, LAST, then 1, 2, 3 of the one free slot.
    std::vector<QuorvelSession> cycled;
    for (int cycle = 0; cycle < 6; ++cycle) {
        QuorvelSession s = nullptr;
        ASSERT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &s), 0) << "cycle " << cycle;
        const uintptr_t value = reinterpret_cast<uintptr_t>(s);
        EXPECT_GE(value, uintptr_t(1) << SLOT_BITS) << "no handle is null or small";
        EXPECT_NE(value, ~uintptr_t(0)) << "nor -1";
        if (!cycled.empty()) {
            EXPECT_EQ(SlotOf(s), SlotOf(cycled[0])) << "the one free slot";
        }
        cycled.push_back(s);
        ASSERT_EQ(dll.CloseSession(s), 0);
    }
    EXPECT_EQ(std::set<QuorvelSession>(cycled.begin(), cycled.end()).size(), cycled.size())
        << "each generation its own handle";

    QuorvelSession live = nullptr;
    ASSERT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &live), 0);
    fake::ForgetCalls();
    char buffer[16] = {};
    for (QuorvelSession stale : cycled) {
        fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
        EXPECT_EQ(dll.WriteSessionPort(stale, 1, buffer, sizeof buffer, 100, nullptr), -1);
        EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
    EXPECT_TRUE(fake::CallsTo("WriteFile").empty()) << "no stale handle reached the new session";
    EXPECT_EQ(dll.WriteSessionPort(live, 1, buffer, sizeof buffer, 100, nullptr), 0);
    EXPECT_EQ(dll.CloseSession(live), 0);
    CloseAll(dll, held);
}

// The generation after the last is 1, and a handle comes back only then:
// the handle of a slot's last generation, closed once, gives the handle
// that generation 1 of that slot had in another load of the DLL.
TEST_F(SessionTest, AfterTheLastGenerationASlotsHandlesStartAgainAtGenerationOne)
{
    fake::Scripted().ticksAtStart = TicksForFirstGeneration(1);
    if (uint64_t(fake::Scripted().ticksAtStart) != LAST_GENERATION - 1)
        GTEST_SKIP() << "generation 1 is beyond what a 32-bit tick count seeds on this architecture";
    std::vector<QuorvelSession> held = HoldAllButOne(dll);
    QuorvelSession first = nullptr;
    ASSERT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &first), 0);
    ASSERT_EQ(dll.CloseSession(first), 0);
    CloseAll(dll, held);

    UnloadQuorvel(dll);
    fake::Reset();
    ASSERT_NO_FATAL_FAILURE(LoadQuorvel(dll));
    fake::Scripted().ticksAtStart = TicksForFirstGeneration(LAST_GENERATION);
    held = HoldAllButOne(dll);
    QuorvelSession last = nullptr;
    ASSERT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &last), 0);
    EXPECT_EQ(SlotOf(last), SlotOf(first));
    EXPECT_NE(last, first);
    ASSERT_EQ(dll.CloseSession(last), 0);
    QuorvelSession wrapped = nullptr;
    ASSERT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &wrapped), 0);
    EXPECT_EQ(wrapped, first) << "LAST_GENERATION closes of a slot bring a handle back";
    EXPECT_EQ(dll.CloseSession(wrapped), 0);
    CloseAll(dll, held);
}

// --- The stored path ---------------------------------------------------------

class NoStoredPathTest : public QuorvelTest {};

TEST_F(NoStoredPathTest, OpenSessionPathOfNullBeforeAnyUSBInitSucceededSaysNoPathIsStored)
{
    fake::Interface i;
    i.path = DEVICE;
    fake::Scripted().interfaces = {i};
    QuorvelSession session = reinterpret_cast<QuorvelSession>(uintptr_t(0x1234));
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(dll.OpenSessionPath(nullptr, &session), -1);
    EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_NOT_READY)) << "before any USBInit";
    EXPECT_EQ(session, nullptr);

    // A USBInit that tried the device and failed stores it, yet found none.
    fake::Scripted().openErrors[DEVICE] = ERROR_ACCESS_DENIED;
    EXPECT_EQ(dll.USBInit(), -1);
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(dll.OpenSessionPath(nullptr, &session), -1);
    EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_NOT_READY)) << "after a USBInit that failed";
    EXPECT_EQ(fake::CallsTo("CreateFileA").size(), 1u) << "only USBInit's open";

    fake::Scripted().openErrors.clear();
    ASSERT_EQ(dll.USBInit(), 0);
    ASSERT_EQ(dll.OpenSessionPath(nullptr, &session), 0) << "once one succeeded";
    EXPECT_EQ(dll.CloseSession(session), 0);
}

} // namespace
