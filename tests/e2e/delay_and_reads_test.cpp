// Two of the device's behaviours a user asked about: --delay beside a
// script, and what one read of 192 bytes gets with three 64-byte replies
// queued, per call and in a session.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

#include "end_to_end.h"
#include "quorvel.h"

namespace {

// --delay with --script: every read is answered only MS after its pipe
// opened, with what the script queued; a rule's `after` counts from the
// write, the delay from the read's open, and a read waits for both.
TEST_F(EndToEnd, DelayBesideAScriptHoldsEveryReadThatLong)
{
    std::ofstream("delay_script.txt") << "on PIPE01 01 reply PIPE00 aa\non PIPE01 02 reply PIPE00 bb after 1500\n";
    ASSERT_TRUE(device.Plug("--script \"" + FullPathOf("delay_script.txt") + "\" --delay 700"));
    ASSERT_EQ(USBInit(), 0);
    char got[1] = {};
    ASSERT_EQ(WritePort1("\x01", 1, 0), 0);
    EXPECT_EQ(ReadPort1(got, 1, 100), -1) << "answered within the delay";
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ReadPort1(got, 1, 5000), 0);
    EXPECT_EQ(got[0], '\xaa');
    EXPECT_GE(MsSince(start), 600.0) << "the reply came before the delay was over";
    start = std::chrono::steady_clock::now();
    ASSERT_EQ(WritePort1("\x02", 1, 0), 0);
    ASSERT_EQ(ReadPort1(got, 1, 5000), 0);
    EXPECT_EQ(got[0], '\xbb');
    EXPECT_GE(MsSince(start), 1400.0) << "the rule's 'after' is not shortened by the delay";
    DeleteFileA("delay_script.txt");
}

// Three 64-byte replies queued on port 2 (three loopback writes), then one
// read of 192 bytes: the bytes it took. Per call (ReadPort2Ex opens the
// pipe for the read), or by a session opened before the writes or after.
enum class ReadBy { Call, SessionOpenedAfter, SessionOpenedBefore };

unsigned long QueueThreeAndRead(ReadBy by)
{
    QuorvelSession s = nullptr;
    if (by == ReadBy::SessionOpenedBefore) {
        EXPECT_EQ(OpenSessionPath(nullptr, &s), 0);
    }
    const std::string packet(64, '\x5a');
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WritePort2(packet.data(), 64, 0), 0);
    std::string output;
    for (int i = 0; i < 100 && output.find("PIPE02: 3 replies queued") == std::string::npos; ++i) {
        RunDeviceCommand("status", &output);
        if (output.find("PIPE02: 3 replies queued") == std::string::npos)
            Sleep(20);
    }
    EXPECT_NE(output.find("PIPE02: 3 replies queued"), std::string::npos) << output;
    char buffer[192];
    unsigned long got = 0;
    if (by == ReadBy::Call) {
        EXPECT_EQ(ReadPort2Ex(buffer, 192, 1000, &got), 0);
    } else {
        if (by == ReadBy::SessionOpenedAfter) {
            EXPECT_EQ(OpenSessionPath(nullptr, &s), 0);
        }
        EXPECT_EQ(ReadSessionPort(s, 2, buffer, 192, 1000, &got), 0);
        EXPECT_EQ(CloseSession(s), 0);
    }
    std::string flushed;
    RunDeviceCommand("flush", &flushed);
    return got;
}

// As measured under Wine 8.0: a read whose pipe was opened after the
// replies were queued (each ReadPort2 call opens it; or a session opened
// then) takes the first reply only; a session whose read pipe was open
// before the replies came takes all three. Nothing is lost either way: the
// rest stays queued for the next reads.
TEST_F(EndToEnd, A192ByteReadWithThree64ByteRepliesQueued)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    const unsigned long perCall = QueueThreeAndRead(ReadBy::Call);
    const unsigned long openedAfter = QueueThreeAndRead(ReadBy::SessionOpenedAfter);
    const unsigned long openedBefore = QueueThreeAndRead(ReadBy::SessionOpenedBefore);
    std::printf("    a 192-byte read, three 64-byte replies queued: per call %lu bytes, a session opened after them "
                "%lu, before them %lu\n",
                perCall, openedAfter, openedBefore);
    EXPECT_EQ(perCall, 64u);
    EXPECT_EQ(openedAfter, 64u);
    EXPECT_EQ(openedBefore, 192u);
}

} // namespace
