// Reads against the virtual device on Wine's pipes: reads with short
// time-outs racing the device's replies, and what a caller gets when a
// reply and a read do not match in length or in time.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "end_to_end.h"
#include "quorvel.h"

namespace {

int WriteBlock(const std::string &data)
{
    return WritePort1(data.data(), DWORD(data.size()), 0);
}

int ReadBlock(std::string *into, DWORD timeout)
{
    return ReadPort1(&(*into)[0], DWORD(into->size()), timeout);
}

// --- Reads racing the replies ----------------------------------------------------

class RaceTest : public EndToEnd, public ::testing::WithParamInterface<unsigned> {};

// Each round writes a reply and reads it with a time-out of 0 to 5 ms while
// the device answers 0 to a few milliseconds after the read's open: some
// reads win, some lose. A read that answered 0 holds exactly this round's
// reply; one that answered -1 holds none of it, and the reply is still
// queued for the next read. So every reply is seen exactly once.
TEST_P(RaceTest, EveryReplyReachesExactlyOneReadThatAnswersZero)
{
    const unsigned delay = GetParam();
    ASSERT_TRUE(device.Plug(delay == 0 ? std::string() : "--delay " + std::to_string(delay)));
    ASSERT_EQ(USBInit(), 0);

    const DWORD timeouts[] = {0, 1, 2, 3, 5};
    constexpr int kRounds = 100;
    int racingReadTook = 0, nextReadTook = 0;
    for (int round = 0; round < kRounds; ++round) {
        char text[17];
        std::snprintf(text, sizeof text, "reply d%02u r%05d", delay, round);
        const std::string reply(text, 16);
        ASSERT_EQ(WriteBlock(reply), 0);

        std::string got(16, '\0');
        if (ReadPort1(&got[0], 16, timeouts[round % 5]) == 0) {
            EXPECT_EQ(got, reply) << "round " << round;
            ++racingReadTook;
            continue;
        }
        EXPECT_EQ(got, std::string(16, '\0')) << "a read that answered -1 held data, round " << round;
        got.assign(16, '\0');
        ASSERT_EQ(ReadBlock(&got, 2000), 0) << "the reply was lost, round " << round;
        EXPECT_EQ(got, reply) << "round " << round;
        ++nextReadTook;
    }
    std::string extra(16, '\0');
    EXPECT_EQ(ReadBlock(&extra, 100), -1) << "a reply came twice: " << extra;
    std::printf("    device delay %u ms: %d replies taken by the racing read, %d by the next read\n", delay,
                racingReadTook, nextReadTook);
}

INSTANTIATE_TEST_SUITE_P(DeviceDelays, RaceTest, ::testing::Values(0u, 1u, 3u));

// --- Replies and reads that do not match -------------------------------------------

// Wine's pipes complete a read of no bytes once data is there to read, and
// take none of it.
TEST_F(EndToEnd, ReadOfLengthZeroWaitsForAReplyAndLeavesItQueued)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    char none[1] = {'x'};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadPort1(none, 0, 200), -1) << "nothing queued";
    EXPECT_GE(MsSince(start), 184.0) << "it timed out rather than being refused";
    ASSERT_EQ(WriteBlock("abcd"), 0);
    EXPECT_EQ(ReadPort1(none, 0, 200), 0) << "a reply queued";
    EXPECT_EQ(ReadPort1(nullptr, 0, 200), 0) << "no buffer is needed for nothing";
    EXPECT_EQ(none[0], 'x');
    std::string got(4, '\0');
    EXPECT_EQ(ReadBlock(&got, 2000), 0);
    EXPECT_EQ(got, "abcd");
}

TEST_F(EndToEnd, ReplyLongerThanTheReadFillsItAndComesAgainWholeToTheNextRead)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    const std::string reply = Pattern(32, 5);
    ASSERT_EQ(WriteBlock(reply), 0);

    std::string first(16, '\0');
    EXPECT_EQ(ReadBlock(&first, 2000), 0);
    EXPECT_EQ(first, reply.substr(0, 16));
    std::string whole(32, '\0');
    EXPECT_EQ(ReadBlock(&whole, 2000), 0);
    EXPECT_EQ(whole, reply) << "Wine cannot tell the device that part of the block was taken";
    std::string extra(32, '\0');
    EXPECT_EQ(ReadBlock(&extra, 100), -1);
}

TEST_F(EndToEnd, ReplyShorterThanAReadThatPendedAnswersZeroWithTheBytesThatCame)
{
    ASSERT_TRUE(device.Plug("--delay 100"));
    ASSERT_EQ(USBInit(), 0);
    ASSERT_EQ(WriteBlock("shortish"), 0);
    std::string got(16, 'x');
    EXPECT_EQ(ReadBlock(&got, 2000), 0);
    EXPECT_EQ(got, std::string("shortish") + std::string(8, 'x')) << "ReadPort1 writes only what came";

    ASSERT_EQ(WritePort2("ten bytes!", 10, 0), 0);
    std::string staged(100, 'x');
    EXPECT_EQ(ReadPort2(&staged[0], 100, 2000), 0);
    EXPECT_EQ(staged, std::string("ten bytes!") + std::string(90, '\0'))
        << "ReadPort2 hands back the device's zero padding, then zeros for what did not come";
}

TEST_F(EndToEnd, ReplyLateForATimedOutReadArrivesInTheNextRead)
{
    ASSERT_TRUE(device.Plug("--delay 300"));
    ASSERT_EQ(USBInit(), 0);
    ASSERT_EQ(WriteBlock("late"), 0);
    std::string got(4, '\0');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadPort1(&got[0], 4, 50), -1);
    EXPECT_GE(MsSince(start), 34.0) << "it timed out rather than being refused";
    EXPECT_EQ(got, std::string(4, '\0'));
    EXPECT_EQ(ReadBlock(&got, 2000), 0);
    EXPECT_EQ(got, "late");
}

} // namespace
