// The worked example's instrument (examples/instrument.txt) with its state,
// through Quorvel.DLL: a rate set by a command and read back, the error
// queue, and the stream then running at the rate set.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "end_to_end.h"
#include "quorvel.h"

namespace {

const std::string kInstrument = std::string("Z:") + QUORVEL_SOURCE_DIR + "/examples/instrument.txt";

// A command on port 1 and its reply, as the example's application sends it.
std::string Command(const std::string &command)
{
    unsigned long n = 0;
    if (WritePort1Ex(command.data(), DWORD(command.size()), 2000, &n) != 0)
        return "(the write failed: " + std::to_string(GetLastError()) + ")";
    char reply[128];
    if (ReadPort1Ex(reply, sizeof reply, 2000, &n) != 0)
        return "(no reply: " + std::to_string(GetLastError()) + ")";
    return std::string(reply, n);
}

TEST_F(EndToEnd, TheInstrumentsRateIsSetByACommandAndReadBackAndABadOneQueuesAnError)
{
    ASSERT_TRUE(device.Plug("--script \"" + kInstrument + "\""));
    ASSERT_EQ(USBInit(), 0);
    const std::vector<std::pair<std::string, std::string>> exchange = {
        {"RATE?\n", "1000\n"},   {"RATE 250\n", "OK\n"},  {"RATE?\n", "250\n"},
        {"RATE 0\n", "ERR\n"},   {"RATE 20001\n", "ERR\n"}, {"RATE?\n", "250\n"},
        {"FOO\n", "ERR\n"},      {"ERR?\n", "-222,Data out of range\n"}, {"ERR?\n", "-222,Data out of range\n"},
        {"ERR?\n", "-113,Undefined header\n"}, {"ERR?\n", "0,No error\n"}, {"RATE 20000\n", "OK\n"},
        {"RATE?\n", "20000\n"}};
    for (size_t i = 0; i < exchange.size(); ++i)
        EXPECT_EQ(Command(exchange[i].first), exchange[i].second) << "command " << i << ": " << exchange[i].first;
}

// RATE 40, then START: the packets come at 40 a second, not the default
// 1,000. The device makes a stream's blocks by the time since its start,
// so however loaded the machine, no more than the rate allows come; and a
// second and a half gives it time for well over half of them.
TEST_F(EndToEnd, TheStreamRunsAtTheRateACommandSet)
{
    ASSERT_TRUE(device.Plug("--script \"" + kInstrument + "\" --log \"" + FullPathOf("state.log") + "\""));
    ASSERT_EQ(USBInit(), 0);
    ASSERT_EQ(Command("RATE 40\n"), "OK\n");
    ASSERT_EQ(Command("RATE?\n"), "40\n");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Command("START\n"), "OK\n");
    NumberedPackets packets;
    while (MsSince(start) < 1500)
        packets.Take(200);
    ASSERT_EQ(Command("STOP\n"), "OK\n");
    const double seconds = MsSince(start) / 1000.0;
    while (packets.Take(200)) {
    }
    std::printf("    %u packets in %.2f s at RATE 40\n", packets.expected, seconds);
    EXPECT_EQ(packets.bad, 0);
    EXPECT_LE(packets.expected, uint32_t(40 * seconds) + 2) << "more than 40 a second";
    EXPECT_GE(packets.expected, 30u) << "the stream hardly ran";
    device.Unplug();
    EXPECT_TRUE(LogShows(FullPathOf("state.log"),
                         "PIPE02 stream data stopped by a rule: " + std::to_string(packets.expected) + " blocks"));
}

} // namespace
