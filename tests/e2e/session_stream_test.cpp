// Session streams against the virtual device's numbered stream: every
// packet once and in order at 19,000 packets a second, what came before a
// stop handed over after it, and an unplug that ends the stream with the
// reason Wine's pipes give. QUORVEL_STREAM_SECONDS sets how long the long
// test streams (3 s unless said; the 60 s run is made by hand with it).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "quorvel.h"
#include "going_on.h"

namespace {

constexpr unsigned long PACKET = 64;
constexpr unsigned long READ_LENGTH = 4096;
constexpr unsigned long DEPTH = 4;

double StreamSeconds()
{
    const char *set = std::getenv("QUORVEL_STREAM_SECONDS");
    const double seconds = set != nullptr ? std::atof(set) : 0;
    return seconds > 0 ? seconds : 3;
}

// Checks each packet's number against the next one expected.
struct Numbers {
    uint32_t next = 0;
    uint64_t wrong = 0;
    uint64_t shortReads = 0;

    void Check(const std::vector<char> &block, unsigned long count)
    {
        shortReads += count % PACKET != 0;
        for (unsigned long at = 0; at + PACKET <= count; at += PACKET) {
            uint32_t number = 0;
            std::memcpy(&number, &block[at], 4);
            wrong += number != next;
            next = number + 1;
        }
    }
};

bool PlugStreaming(VirtualDevice &device, unsigned rate)
{
    std::ofstream("streaming.txt") << "stream data on PIPE02 counter numbered rate " << rate
                                   << " per second running\n";
    return device.Plug("--script \"" + FullPathOf("streaming.txt") + "\"");
}

TEST_F(EndToEnd, ASessionStreamTakesEveryPacketOnceAndInOrderAt19000ASecond)
{
    ASSERT_TRUE(PlugStreaming(device, 19000));
    QuorvelSession session = nullptr;
    ASSERT_EQ(OpenSession(0, &session), 0) << GetLastError();
    ASSERT_EQ(StartSessionStream(session, 2, READ_LENGTH, DEPTH), 0) << GetLastError();

    Numbers numbers;
    std::vector<char> block(READ_LENGTH);
    unsigned long got = 0;
    uint64_t reads = 0, failures = 0;
    const double seconds = StreamSeconds();
    const auto start = std::chrono::steady_clock::now();
    while (MsSince(start) < seconds * 1000) {
        if (ReadSessionStream(session, 2, block.data(), READ_LENGTH, 2000, &got) != 0) {
            ++failures;
            std::printf("    ReadSessionStream failed with %lu\n", GetLastError());
            break;
        }
        ++reads;
        numbers.Check(block, got);
        // The long run by hand says it goes on, each 1,000 reads.
        if (reads % 1000 == 0)
            SayItGoesOn();
    }
    const double elapsed = MsSince(start) / 1000;
    unsigned long left = 0;
    ASSERT_EQ(StopSessionStream(session, 2, &left), 0);
    unsigned long handed = 0;
    while (ReadSessionStream(session, 2, block.data(), READ_LENGTH, 0, &got) == 0) {
        ++handed;
        numbers.Check(block, got);
    }
    // A stop that left no read with data frees the port at once (the header
    // says so): then there is no stream to end.
    EXPECT_EQ(GetLastError(), left > 0 ? DWORD(ERROR_NO_MORE_ITEMS) : DWORD(ERROR_INVALID_FUNCTION))
        << "the stop's reads handed over, then the end (" << left << " left by the stop)";
    EXPECT_EQ(handed, left);
    std::printf("    %.1f s: %u packets (%.0f a second) in %llu reads, %llu out of place, %lu after the stop\n",
                elapsed, numbers.next, numbers.next / elapsed, static_cast<unsigned long long>(reads),
                static_cast<unsigned long long>(numbers.wrong), left);
    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(numbers.wrong, 0u) << "every packet once, in order";
    EXPECT_EQ(numbers.shortReads, 0u) << "whole packets only";
    // Well below the rate, for a loaded machine; the rate itself is the
    // benchmark's to show.
    EXPECT_GT(numbers.next, uint32_t(19000 * seconds / 4));

    char one[64];
    unsigned long n = 0;
    EXPECT_EQ(ReadSessionPort(session, 2, one, sizeof one, 2000, &n), 0) << "the port reads again";
    EXPECT_EQ(CloseSession(session), 0);
}

TEST_F(EndToEnd, AnUnplugEndsASessionStreamWithTheReasonOfWinesPipes)
{
    ASSERT_TRUE(PlugStreaming(device, 1000));
    QuorvelSession session = nullptr;
    ASSERT_EQ(OpenSession(0, &session), 0) << GetLastError();
    ASSERT_EQ(StartSessionStream(session, 2, READ_LENGTH, DEPTH), 0) << GetLastError();
    std::vector<char> block(READ_LENGTH);
    unsigned long got = 0;
    ASSERT_EQ(ReadSessionStream(session, 2, block.data(), READ_LENGTH, 5000, &got), 0) << GetLastError();
    device.Unplug();
    DWORD reason = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10000 && reason == 0; ++i)
        if (ReadSessionStream(session, 2, block.data(), READ_LENGTH, 10000, &got) != 0)
            reason = GetLastError();
    const double ms = MsSince(start);
    std::printf("    the stream ended %.0f ms after the unplug, with %lu\n", ms, reason);
    EXPECT_TRUE(reason == ERROR_BROKEN_PIPE || reason == ERROR_PIPE_NOT_CONNECTED) << reason;
    EXPECT_LT(ms, 9000.0) << "ended by the unplug, not by the time-out";
    EXPECT_EQ(ReadSessionStream(session, 2, block.data(), READ_LENGTH, 0, &got), -1);
    EXPECT_EQ(GetLastError(), reason) << "the stream stays ended";
    unsigned long left = 0;
    EXPECT_EQ(StopSessionStream(session, 2, &left), 0);
    EXPECT_EQ(CloseSession(session), 0);
}

} // namespace
