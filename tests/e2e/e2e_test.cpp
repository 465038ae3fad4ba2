// Quorvel.DLL against the virtual device, on Wine's own SetupAPI, registry
// and named pipes: nothing here is faked.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end.h"
#include "process_usage.h"
#include "quorvel.h"
#include "going_on.h"

namespace {

TEST_F(EndToEnd, USBInitFollowsPlugUnplugAndReplug)
{
    const char ping[] = "ping";
    char answer[4] = {};

    EXPECT_EQ(USBInit(), -1) << "no device yet";

    ASSERT_TRUE(device.Plug());
    EXPECT_EQ(USBInit(), 0);
    EXPECT_EQ(USBInit(), 0) << "a second scan finds it again";
    EXPECT_EQ(WritePort1(ping, 4, 0), 0);
    EXPECT_EQ(ReadPort1(answer, 4, 2000), 0);
    EXPECT_EQ(std::string(answer, 4), "ping");

    device.Unplug();
    EXPECT_EQ(USBInit(), -1) << "unplugged";
    EXPECT_EQ(WritePort1(ping, 4, 0), -1) << "the stored path no longer opens";
    EXPECT_EQ(ReadPort1(answer, 4, 100), -1);

    ASSERT_TRUE(device.Plug());
    EXPECT_EQ(USBInit(), 0) << "plugged in again";
    EXPECT_EQ(WritePort2(ping, 4, 0), 0);
    char block[64] = {};
    EXPECT_EQ(ReadPort2(block, 4, 2000), 0);
    EXPECT_EQ(std::string(block, 4), "ping");
}

TEST_F(EndToEnd, FirstDeviceRefusesSecondOpens)
{
    ASSERT_TRUE(device.Plug("--unopenable"));
    EXPECT_EQ(USBInit(), 0);
    const std::string data = "through the second device";
    std::string back(data.size(), '\0');
    EXPECT_EQ(WritePort1(data.data(), DWORD(data.size()), 0), 0);
    EXPECT_EQ(ReadPort1(&back[0], DWORD(back.size()), 2000), 0);
    EXPECT_EQ(back, data);
}

struct LoopCase {
    bool second;
    size_t length;
};

class LoopbackTest : public EndToEnd, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(LoopbackTest, ComesBackByteForByte)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    const auto [second, length] = GetParam();
    const std::string sent = Pattern(length, unsigned(length));
    std::string received(length + 64, 'x');
    if (second) {
        ASSERT_EQ(WritePort2(sent.data(), DWORD(length), 0), 0);
        ASSERT_EQ(ReadPort2(&received[0], DWORD(length), 5000), 0);
    } else {
        ASSERT_EQ(WritePort1(sent.data(), DWORD(length), 0), 0);
        ASSERT_EQ(ReadPort1(&received[0], DWORD(length), 5000), 0);
    }
    EXPECT_TRUE(received.compare(0, length, sent) == 0) << "the bytes differ";
    EXPECT_EQ(received.substr(length), std::string(64, 'x')) << "nothing written past the length";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LoopbackTest,
    ::testing::Values(LoopCase{false, 1}, LoopCase{false, 64}, LoopCase{false, 4096}, LoopCase{false, 65536},
                      LoopCase{true, 1}, LoopCase{true, 10}, LoopCase{true, 64}, LoopCase{true, 65},
                      LoopCase{true, 4096}),
    [](const ::testing::TestParamInfo<LoopCase> &info) {
        return std::string(info.param.second ? "Pipe2" : "Pipe1") + "_" + std::to_string(info.param.length);
    });

TEST_F(EndToEnd, ReadPendsUntilTheDelayedReplyArrives)
{
    ASSERT_TRUE(device.Plug("--delay 300"));
    ASSERT_EQ(USBInit(), 0);
    ASSERT_EQ(WritePort1("late", 4, 0), 0);
    char answer[4] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadPort1(answer, 4, 5000), 0);
    const double took = MsSince(start);
    EXPECT_EQ(std::string(answer, 4), "late");
    EXPECT_GE(took, 250.0) << "the reply came only after the device's delay";
}

class TimeoutTest : public EndToEnd, public ::testing::WithParamInterface<DWORD> {};

TEST_P(TimeoutTest, SilentDeviceAnswersMinusOneOnceTheTimeOutHasPassed)
{
    ASSERT_TRUE(device.Plug("--silent"));
    ASSERT_EQ(USBInit(), 0);
    char buffer[16];
    const DWORD timeout = GetParam();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadPort1(buffer, sizeof buffer, timeout), -1);
    const double took = MsSince(start);
    std::printf("    time-out %lu ms: answered after %.1f ms\n", static_cast<unsigned long>(timeout), took);
    // Wine's waits may end a tick early; the upper bound leaves room for a
    // loaded two-core machine.
    EXPECT_GE(took, double(timeout) - 16.0);
    EXPECT_LE(took, double(timeout) + 3000.0);
}

INSTANTIATE_TEST_SUITE_P(TimeOuts, TimeoutTest, ::testing::Values(0u, 50u, 300u));

TEST_F(EndToEnd, ConcurrentWritersEachDeliveredWriteArrives)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    constexpr int kThreads = 6, kWrites = 20;
    std::vector<std::vector<std::string>> delivered(kThreads);
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &delivered, &refused] {
            for (int i = 0; i < kWrites; ++i) {
                char message[17];
                std::snprintf(message, sizeof message, "thread%02d-msg%04d", t, i);
                if (WritePort1(message, 16, 0) == 0)
                    delivered[t].emplace_back(message, 16);
                else
                    ++refused;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();

    std::multiset<std::string> sent;
    for (auto &d : delivered)
        sent.insert(d.begin(), d.end());
    std::multiset<std::string> received;
    char block[16];
    int failedReads = 0;
    while (received.size() + size_t(failedReads) < sent.size()) {
        if (ReadPort1(block, 16, 1000) == 0)
            received.emplace(block, 16);
        else
            ++failedReads;
    }
    std::printf("    %zu writes answered 0, %d answered -1, %zu read back, %d reads answered -1\n", sent.size(),
                refused.load(), received.size(), failedReads);
    EXPECT_EQ(refused, 0) << "the device took every write";
    EXPECT_EQ(failedReads, 0);
    EXPECT_EQ(received, sent) << "every write reached the device, once";
    EXPECT_EQ(ReadPort1(block, 16, 100), -1) << "and nothing more";
}

struct SoakResult {
    int failures = 0;
    std::string first;  // what the first failed pair did
};

// Pairs of a write and its read back, alternating the two ports, each
// checked byte for byte; it gives up after the tenth failed pair.
SoakResult Soak(int pairs)
{
    SoakResult result;
    char back[64];
    for (int i = 0; i < pairs; ++i) {
        char message[9];
        std::snprintf(message, sizeof message, "%08d", i);
        const bool second = i % 2 == 1;
        // 20,000 round trips take up to 43 s on two loaded cores: going on is
        // not hanging.
        if (i % 100 == 0)
            SayItGoesOn();
        const auto start = std::chrono::steady_clock::now();
        const int wrote = second ? WritePort2(message, 8, 0) : WritePort1(message, 8, 0);
        // A bound for a lost reply, not a timing: it must hold on a loaded
        // two-core machine.
        const int read = second ? ReadPort2(back, 8, 10000) : ReadPort1(back, 8, 10000);
        const DWORD error = GetLastError();
        if (wrote == 0 && read == 0 && std::string(back, 8) == message)
            continue;
        if (result.failures++ == 0) {
            char what[200];
            std::snprintf(what, sizeof what,
                          "pair %d, port %d: write answered %d, read answered %d after %.0f ms (last error %lu)", i,
                          second ? 2 : 1, wrote, read, MsSince(start), static_cast<unsigned long>(error));
            result.first = what;
        }
        // A reply that came after its read gave up stays queued for the next
        // read: taken now, one late reply is one failure, not every pair after.
        while ((second ? ReadPort2(back, 8, 50) : ReadPort1(back, 8, 50)) == 0) {
        }
        // Enough to judge; a broken device would otherwise take minutes.
        if (result.failures == 10)
            break;
    }
    return result;
}

TEST_F(EndToEnd, SoakOf10000TransfersLeavesNoHandleOrHeapBehind)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    // Two equal soaks, the second one measured. The first takes Wine past its
    // one-time steps: its pipe and file machinery is set up on first use, and
    // Wine 10's heap moves a small block size to its low-fragmentation mode
    // after 0x800 allocations of it and keeps that mode's first group block
    // for good. A soak makes each of the four transfers 2,500 times, so by
    // its end every size they allocate has passed that count; growth over
    // the second soak is then what a leak of the DLL would be.
    const size_t heapAtStart = HeapBytesInUse();
    constexpr int kPairs = 5000;
    const SoakResult warmUp = Soak(kPairs);
    EXPECT_EQ(warmUp.failures, 0) << "first: " << warmUp.first;
    const size_t handlesBefore = HandlesHeld();
    const size_t heapBefore = HeapBytesInUse();

    const auto start = std::chrono::steady_clock::now();
    const SoakResult soak = Soak(kPairs);
    const double took = MsSince(start);
    const size_t handlesAfter = HandlesHeld();
    const size_t heapAfter = HeapBytesInUse();
    std::printf("    soak: %d transfers in %.1f s (%.3f ms each), %d failed, after %d to warm up\n", 2 * kPairs,
                took / 1000.0, took / (2 * kPairs), soak.failures, 2 * kPairs);
    std::printf("    handles: %zu before, %zu after; process heap in use: %zu bytes at the start, %zu before, "
                "%zu after\n",
                handlesBefore, handlesAfter, heapAtStart, heapBefore, heapAfter);
    EXPECT_EQ(soak.failures, 0) << "first: " << soak.first;
    EXPECT_GT(handlesBefore, 0u) << "the handle table was read";
    EXPECT_LE(handlesAfter, handlesBefore);
    EXPECT_LE(heapAfter, heapBefore);
}

} // namespace
