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

// Three 64-byte replies queued on port 2 (three loopback writes of
// numbered packets), then a read of 192 bytes, and more reads until all
// three came: the bytes the first read took. Per call (ReadPort2Ex opens
// the pipe for its read), or by a session opened before the writes or
// after them. Whatever the first took, the three come whole, in order,
// once each.
enum class ReadBy { Call, SessionOpenedAfter, SessionOpenedBefore };

unsigned long QueueThreeAndRead(ReadBy by, int trial)
{
    QuorvelSession s = nullptr;
    if (by == ReadBy::SessionOpenedBefore) {
        EXPECT_EQ(OpenSessionPath(nullptr, &s), 0);
    }
    std::string sent;
    for (int i = 0; i < 3; ++i) {
        const std::string packet = Pattern(64, unsigned(trial * 3 + i));
        sent += packet;
        EXPECT_EQ(WritePort2(packet.data(), 64, 0), 0);
    }
    std::string output;
    for (int i = 0; i < 100 && output.find("PIPE02: 3 replies queued") == std::string::npos; ++i) {
        RunDeviceCommand("status", &output);
        if (output.find("PIPE02: 3 replies queued") == std::string::npos)
            Sleep(20);
    }
    EXPECT_NE(output.find("PIPE02: 3 replies queued"), std::string::npos) << output;
    if (by == ReadBy::SessionOpenedAfter) {
        EXPECT_EQ(OpenSessionPath(nullptr, &s), 0);
    }
    std::string received;
    unsigned long first = 0;
    for (int read = 0; read < 3 && received.size() < 192; ++read) {
        char buffer[192];
        unsigned long got = 0;
        const DWORD length = DWORD(192 - received.size());
        const int answer = by == ReadBy::Call ? ReadPort2Ex(buffer, length, 1000, &got)
                                              : ReadSessionPort(s, 2, buffer, length, 1000, &got);
        EXPECT_EQ(answer, 0) << "read " << read;
        if (answer != 0)
            break;
        received.append(buffer, got);
        if (read == 0)
            first = got;
    }
    if (s != nullptr) {
        EXPECT_EQ(CloseSession(s), 0);
    }
    EXPECT_EQ(HexOf(received), HexOf(sent)) << "trial " << trial;
    EXPECT_EQ(first % 64, 0u) << "a read of whole replies";
    return first;
}

// Which of one, two or all three replies the first read takes depends on
// when it reaches the device (measured under Wine 8.0: alone on the
// machine, every per-call read took one; under the whole suite's load, all
// three); this prints how often each came, and checks that nothing was
// lost, repeated or cut.
TEST_F(EndToEnd, A192ByteReadWithThree64ByteRepliesQueued)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    const char *names[] = {"per call", "a session opened after them", "a session opened before them"};
    int trial = 0;
    for (ReadBy by : {ReadBy::Call, ReadBy::SessionOpenedAfter, ReadBy::SessionOpenedBefore}) {
        int took[4] = {};
        for (int i = 0; i < 10; ++i)
            ++took[QueueThreeAndRead(by, trial++) / 64 % 4];
        std::printf("    a 192-byte read, three 64-byte replies queued, %s: took 1 reply %d times, 2 %d, 3 %d\n",
                    names[int(by)], took[1], took[2], took[3]);
        EXPECT_EQ(took[0], 0) << names[int(by)] << ": a first read took nothing";
    }
}

} // namespace
