// What 1.2 adds, against the virtual device on Wine's pipes: the Ex reads'
// counts, the Ex writes' time-out, and the reasons an application meets
// (no device, a device unplugged under a read, a time-out).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "end_to_end.h"
#include "quorvel.h"

namespace {

// The reason the last call left, read at once.
DWORD Reason()
{
    return GetLastError();
}

// The transfers of port 1 or 2.
int WriteEx(int port, const void *data, DWORD length, DWORD timeout, unsigned long *sent)
{
    return port == 1 ? WritePort1Ex(data, length, timeout, sent) : WritePort2Ex(data, length, timeout, sent);
}

int ReadEx(int port, void *buffer, DWORD length, DWORD timeout, unsigned long *received)
{
    return port == 1 ? ReadPort1Ex(buffer, length, timeout, received)
                     : ReadPort2Ex(buffer, length, timeout, received);
}

int ReadOld(int port, void *buffer, DWORD length, DWORD timeout)
{
    return port == 1 ? ReadPort1(buffer, length, timeout) : ReadPort2(buffer, length, timeout);
}

struct ShortReplyCase {
    int port;
    DWORD length;     // the read's
    DWORD replyBytes; // what the device sends back (port 2 pads it to 64)
    DWORD count;      // what the read must report
};

class ShortReplyTest : public EndToEnd, public ::testing::WithParamInterface<ShortReplyCase> {};

// A reply shorter than the read, waiting or arriving: every round answers 0
// with the reply's count and bytes, whichever path the read took. The old
// read of the same rounds answers -1 whenever the reply was already there,
// with ERROR_BAD_LENGTH; how often that happens is Wine's timing, so it is
// printed, not asserted.
TEST_P(ShortReplyTest, ReadLongerThanTheReplyAnswersZeroWithTheReplysCountEveryRound)
{
    const ShortReplyCase &c = GetParam();
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    constexpr int kRounds = 100;
    int oldAnsweredMinusOne = 0;
    for (int round = 0; round < 2 * kRounds; ++round) {
        const bool ex = round < kRounds;
        const std::string reply = Pattern(c.replyBytes, unsigned(round));
        unsigned long sent = 0;
        ASSERT_EQ(WriteEx(c.port, reply.data(), c.replyBytes, 2000, &sent), 0)
            << "round " << round << ", error " << Reason();
        EXPECT_EQ(sent, c.replyBytes);

        std::string got(c.length, 'x');
        if (ex) {
            unsigned long received = 0xDEADBEEF;
            const int answer = ReadEx(c.port, &got[0], c.length, 2000, &received);
            ASSERT_EQ(answer, 0) << "round " << round << ", error " << Reason();
            EXPECT_EQ(received, c.count) << "round " << round;
            EXPECT_EQ(got.substr(0, c.replyBytes), reply) << "round " << round;
            continue;
        }
        const int answer = ReadOld(c.port, &got[0], c.length, 2000);
        if (answer != 0) {
            EXPECT_EQ(Reason(), DWORD(ERROR_BAD_LENGTH)) << "round " << round;
            ++oldAnsweredMinusOne;
        }
    }
    std::printf("    port %d, read %lu of a %lu-byte reply: ReadPort%dEx answered 0 in all %d rounds; "
                "ReadPort%d answered -1 (ERROR_BAD_LENGTH) in %d of %d\n",
                c.port, static_cast<unsigned long>(c.length), static_cast<unsigned long>(c.replyBytes), c.port,
                kRounds, c.port, oldAnsweredMinusOne, kRounds);
}

INSTANTIATE_TEST_SUITE_P(Replies, ShortReplyTest,
    ::testing::Values(ShortReplyCase{1, 8, 3, 3}, ShortReplyCase{1, 64, 17, 17},
                      // The loopback pads port 2's replies to 64 bytes, as 64-byte packets are.
                      ShortReplyCase{2, 100, 10, 64}));

struct StallCase {
    int port;
    DWORD timeout;
};

class StallTest : public EndToEnd, public ::testing::WithParamInterface<StallCase> {};

// The device takes none of the bytes: the write answers -1 with
// ERROR_TIMEOUT once its time-out has passed and the cancelled write has
// ended, and the pipe takes the next write.
TEST_P(StallTest, WriteAnswersTimeOutAfterItsTimeOutAndTheDeviceIsUsableAfter)
{
    const StallCase &c = GetParam();
    std::ofstream("stall_ex.txt") << "on PIPE01 ff * stall\non PIPE03 ff * stall\n";
    const std::string log = FullPathOf("stall_ex_log.txt");
    ASSERT_TRUE(device.Plug("--script \"" + FullPathOf("stall_ex.txt") + "\" --log \"" + log + "\""));
    ASSERT_EQ(USBInit(), 0);
    unsigned long sent = 0xDEADBEEF;
    SetLastError(0xDEADBEEF);
    const auto start = std::chrono::steady_clock::now();
    const int answer = WriteEx(c.port, "\xff\x01\x02", 3, c.timeout, &sent);
    const double took = MsSince(start);
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(Reason(), DWORD(ERROR_TIMEOUT));
    EXPECT_EQ(sent, 0u);
    std::printf("    WritePort%dEx, time-out %lu ms: answered after %.1f ms\n", c.port,
                static_cast<unsigned long>(c.timeout), took);
    // Wine's waits may end a tick early; the upper bound leaves room for a
    // loaded two-core machine, and for the recovery request's own wait.
    EXPECT_GE(took, double(c.timeout) - 16.0);
    EXPECT_LE(took, double(c.timeout) + 5000.0);
    // A write cancelled at once may end before the device has seen it.
    if (c.timeout > 0) {
        EXPECT_TRUE(LogShows(log, std::string("PIPE0") + (c.port == 1 ? "1" : "3") + " stalled 3 ff 01 02"))
            << ReadWholeFile(log);
    }

    EXPECT_EQ(WriteEx(c.port, "ok", 2, 2000, &sent), 0) << "error " << Reason();
    EXPECT_EQ(sent, 2u);
    char back[64] = {};
    unsigned long received = 0;
    EXPECT_EQ(ReadEx(c.port, back, 2, 2000, &received), 0) << "error " << Reason();
    EXPECT_EQ(received, 2u);
    EXPECT_EQ(std::string(back, 2), "ok");
    device.Unplug();
    DeleteFileA("stall_ex.txt");
    DeleteFileA(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Pipes, StallTest,
    ::testing::Values(StallCase{1, 300}, StallCase{2, 300}, StallCase{1, 0}, StallCase{1, 1000}),
    [](const ::testing::TestParamInfo<StallCase> &info) {
        return "Port" + std::to_string(info.param.port) + "TimeOut" + std::to_string(info.param.timeout);
    });

// --- The reasons an application meets ---------------------------------------------

TEST_F(EndToEnd, NoDeviceIsToldApartFromATimeOut)
{
    char buffer[16];
    unsigned long received = 1;
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(USBInit(), -1);
    EXPECT_EQ(Reason(), DWORD(ERROR_DEVICE_NOT_CONNECTED)) << "nothing plugged in";

    ASSERT_TRUE(device.Plug("--silent"));
    ASSERT_EQ(USBInit(), 0);
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(ReadPort1Ex(buffer, sizeof buffer, 100, &received), -1);
    EXPECT_EQ(Reason(), DWORD(ERROR_TIMEOUT)) << "plugged in, silent";
    EXPECT_EQ(received, 0u);

    device.Unplug();
    SetLastError(0xDEADBEEF);
    // Wine answers ERROR_PATH_NOT_FOUND for the pipe under a device path
    // that is gone; a driver may say ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(ReadPort1Ex(buffer, sizeof buffer, 100, &received), -1);
    EXPECT_EQ(Reason(), DWORD(ERROR_PATH_NOT_FOUND)) << "unplugged: the stored path is gone";
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(WritePort1("x", 1, 0), -1);
    EXPECT_EQ(Reason(), DWORD(ERROR_PATH_NOT_FOUND)) << "the old write says the same";
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(USBInit(), -1);
    EXPECT_EQ(Reason(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
}

TEST_F(EndToEnd, DeviceUnpluggedUnderAReadEndsItAtOnceWithItsReason)
{
    // A second leaves room for USBInit and the read's open on a loaded
    // machine: the read is pending when the device goes.
    std::ofstream("unplug_ex.txt") << "unplug after 1000 ms\n";
    ASSERT_TRUE(device.Plug("--script \"" + FullPathOf("unplug_ex.txt") + "\""));
    ASSERT_EQ(USBInit(), 0);
    char buffer[16];
    unsigned long received = 1;
    SetLastError(0xDEADBEEF);
    const auto start = std::chrono::steady_clock::now();
    const int answer = ReadPort1Ex(buffer, sizeof buffer, 20000, &received);
    const double took = MsSince(start);
    const DWORD reason = Reason();
    std::printf("    unplugged under a read: answered %d after %.1f ms, error %lu\n", answer, took,
                static_cast<unsigned long>(reason));
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(received, 0u);
    EXPECT_LT(took, 15000.0) << "the read ended with the device, not with its time-out";
    // Wine's pipes end a read whose server went away with ERROR_BROKEN_PIPE;
    // a driver may end it with another code, never with ERROR_TIMEOUT.
    EXPECT_EQ(reason, DWORD(ERROR_BROKEN_PIPE)) << "after " << took << " ms";
    DeleteFileA("unplug_ex.txt");
}

} // namespace
