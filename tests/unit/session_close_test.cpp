// A session's close never waits on the driver: the transfers it ends send
// no recovery request, and a recovery request already waiting for the
// driver's answer stops waiting. A session's port-2 reads share one staging
// block. Every test ends with nothing open, allocated or in flight (the
// fixture checks).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "session_fixture.h"

namespace {

constexpr uintptr_t RECOVER_CODE = 0x220008;

TEST_F(SessionTest, ACloseUnderThreePendingTransfersSendsNoRecoveryRequestAndWaitsOnNoDriverAnswer)
{
    const QuorvelSession session = Open();
    // The driver takes 3 s to answer a recovery request: a close that
    // waited for one would take at least that.
    fake::Scripted().recovery = Pends(3000);
    fake::Scripted().reads = {EndsWhenCancelled(ERROR_OPERATION_ABORTED), EndsWhenCancelled(ERROR_OPERATION_ABORTED)};
    fake::Scripted().writes = {EndsWhenCancelled(ERROR_OPERATION_ABORTED)};
    Call calls[3];
    calls[0].Read(dll, session, 1, 16, LONG_WAIT_MS);
    calls[1].Read(dll, session, 2, 16, INFINITE);
    calls[2].Write(dll, session, 2, 16, LONG_WAIT_MS);
    ASSERT_TRUE(WaitUntil([] { return fake::InFlight() == 3; }));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dll.CloseSession(session), 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("close under three pending transfers: %.1f ms\n", ms);
    for (Call &c : calls) {
        c.Join();
        EXPECT_EQ(c.answer, -1);
        EXPECT_EQ(c.reason, DWORD(ERROR_OPERATION_ABORTED));
    }
    EXPECT_TRUE(fake::CallsTo("DeviceIoControl").empty()) << "a transfer the close ended sends no recovery request";
    // A bound that holds on a loaded machine, far below the driver's 3 s.
    EXPECT_LT(ms, 1500.0);
}

TEST_F(SessionTest, ARecoveryRequestWaitingForTheDriverEndsWhenTheSessionCloses)
{
    const QuorvelSession session = Open();
    // A read that times out by itself; its recovery request is answered
    // only when cancelled.
    fake::Scripted().reads = {EndsWhenCancelled(ERROR_OPERATION_ABORTED)};
    fake::Scripted().recovery = EndsWhenCancelled(ERROR_OPERATION_ABORTED);
    Call read;
    read.Read(dll, session, 1, 16, 0);
    ASSERT_TRUE(WaitUntil([] { return fake::CallsTo("DeviceIoControl").size() == 1 && fake::InFlight() == 1; }));
    EXPECT_EQ(fake::CallsTo("DeviceIoControl")[0].args[1], RECOVER_CODE) << "a time-out of its own is recovered";

    EXPECT_EQ(dll.CloseSession(session), 0);
    read.Join();
    EXPECT_EQ(read.answer, -1);
    EXPECT_EQ(read.reason, DWORD(ERROR_TIMEOUT));
    const std::vector<fake::Ending> endings = fake::Endings();
    ASSERT_FALSE(endings.empty());
    EXPECT_EQ(endings.back().what, "recovery");
    EXPECT_EQ(endings.back().error, DWORD(ERROR_OPERATION_ABORTED)) << "the close cancelled the request's wait";
    // The request's wait (on its event and the close's) ended on the
    // close's event, not at its own bound. The close's own wait for the
    // call to leave may be logged before it, and is not this one.
    const std::vector<fake::Call> calls = fake::Calls();
    bool afterRequest = false;
    DWORD waited = WAIT_FAILED;
    for (const fake::Call &c : calls) {
        afterRequest = afterRequest || c.fn == "DeviceIoControl";
        if (afterRequest && c.fn == "WaitForMultipleObjects") {
            waited = DWORD(c.result);
            break;
        }
    }
    EXPECT_EQ(waited, DWORD(WAIT_OBJECT_0 + 1));
}

// --- Port 2's staging block ------------------------------------------------

size_t Allocations()
{
    return fake::CallsTo("HeapAlloc").size();
}

TEST_F(SessionTest, Port2ReadsShareOneStagingBlockThatGrowsWhenALongerReadNeedsIt)
{
    const QuorvelSession session = Open();
    std::vector<char> buffer(300, 'c');
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(dll.ReadSessionPort(session, 2, buffer.data(), 100, 100, nullptr), 0);
    EXPECT_EQ(Allocations(), 1u) << "three reads, one block";
    EXPECT_EQ(fake::CallsTo("HeapAlloc")[0].args[2], 128u);
    EXPECT_EQ(fake::HeapBlocks(), 1) << "kept for the next read";
    ASSERT_EQ(dll.ReadSessionPort(session, 2, buffer.data(), 64, 100, nullptr), 0);
    EXPECT_EQ(Allocations(), 1u) << "a shorter read fits";
    ASSERT_EQ(dll.ReadSessionPort(session, 2, buffer.data(), 200, 100, nullptr), 0);
    EXPECT_EQ(Allocations(), 2u);
    EXPECT_EQ(fake::CallsTo("HeapAlloc")[1].args[2], 256u);
    EXPECT_EQ(fake::CallsTo("HeapFree").size(), 1u) << "the smaller block given back";
    EXPECT_EQ(fake::HeapBlocks(), 1);
    EXPECT_EQ(dll.CloseSession(session), 0);
    EXPECT_EQ(fake::HeapBlocks(), 0) << "the close frees it";
}

TEST_F(SessionTest, AShortPort2ReadAfterAFullOneHandsBackZerosNotTheBlocksOldBytes)
{
    const QuorvelSession session = Open();
    fake::Scripted().reads = {Completes(), Completes(5)};
    std::vector<char> buffer(64, 'c');
    ASSERT_EQ(dll.ReadSessionPort(session, 2, buffer.data(), 64, 100, nullptr), 0);
    buffer.assign(64, 'c');
    unsigned long count = UNSET;
    ASSERT_EQ(dll.ReadSessionPort(session, 2, buffer.data(), 64, 100, &count), 0);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(std::string(buffer.data(), 64), fake::Delivered(5) + std::string(59, '\0'));
    EXPECT_EQ(dll.CloseSession(session), 0);
}

TEST_F(SessionTest, AGrowthThatCannotBeHadKeepsTheBlockHeldAndAnswersNotEnoughMemory)
{
    const QuorvelSession session = Open();
    std::vector<char> buffer(300, 'c');
    ASSERT_EQ(dll.ReadSessionPort(session, 2, buffer.data(), 64, 100, nullptr), 0);
    fake::Scripted().failing["HeapAlloc"] = {1};
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(dll.ReadSessionPort(session, 2, buffer.data(), 200, 100, nullptr), -1);
    EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(fake::HeapBlocks(), 1);
    EXPECT_EQ(dll.ReadSessionPort(session, 2, buffer.data(), 64, 100, nullptr), 0) << "the block held still serves";
    EXPECT_EQ(dll.CloseSession(session), 0);
}

} // namespace
