// 'unplug after N transfers' with sessions holding the device's pipes open:
// an open that only waits holds no room for a transfer, so the unplug comes
// after exactly N, with one session or many beside per-call transfers.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end.h"
#include "quorvel.h"

namespace {

// The log's transfer lines (each a transfer the device counts), in order,
// without their opens; the unplug's line last.
std::vector<std::string> Transfers(const std::string &log)
{
    static const std::regex transfer("^PIPE0[0-3] (write|read|refused|stalled|not taken( \\([0-9]+[a-z]+ time\\))?) [0-9]+");
    std::vector<std::string> lines;
    for (std::string &line : LogLines(log)) {
        const size_t open = line.rfind("  (open ");
        if (open != std::string::npos)
            line.erase(open);
        if (std::regex_search(line, transfer) || line.compare(0, 10, "unplugged:") == 0)
            lines.push_back(line);
    }
    return lines;
}

std::string PlugWithLimit(VirtualDevice &device, unsigned limit, const char *name)
{
    const std::string script = std::string(name) + ".txt", log = FullPathOf(std::string(name) + ".log");
    std::ofstream(script) << "unplug after " << limit << " transfers\n";
    EXPECT_TRUE(device.Plug("--script \"" + FullPathOf(script) + "\" --log \"" + log + "\""));
    return log;
}

std::string Unplugged(unsigned limit)
{
    return "unplugged: the script's 'unplug after " + std::to_string(limit) + " transfers'";
}

// One session, its four pipes open all along: two round trips of a 4-byte
// write and a read of 64 are the four transfers, and the device unplugs
// after the second read; the third write is never taken.
TEST_F(EndToEnd, SessionsIdlePipesHoldNoRoomForATransfer)
{
    const std::string log = PlugWithLimit(device, 4, "budget_session");
    ASSERT_EQ(USBInit(), 0);
    QuorvelSession s = nullptr;
    ASSERT_EQ(OpenSession(0, &s), 0) << GetLastError();
    for (int i = 0; i < 2; ++i) {
        const std::string block = "rt" + std::to_string(i) + "!";
        unsigned long sent = 0, received = 0;
        char back[64] = {};
        ASSERT_EQ(WriteSessionPort(s, 1, block.data(), 4, 5000, &sent), 0) << "write " << i << ": " << GetLastError();
        ASSERT_EQ(ReadSessionPort(s, 1, back, 64, 5000, &received), 0) << "read " << i << ": " << GetLastError();
        EXPECT_EQ(std::string(back, received), block) << "read " << i;
    }
    ASSERT_TRUE(LogShows(log, Unplugged(4))) << ReadWholeFile(log);
    unsigned long sent = 0;
    EXPECT_EQ(WriteSessionPort(s, 1, "rt2!", 4, 5000, &sent), -1) << "a 5th transfer";
    EXPECT_EQ(CloseSession(s), 0);
    device.Unplug();
    const std::vector<std::string> expected = {"PIPE01 write 4 72 74 30 21", "PIPE00 read 4 72 74 30 21",
                                               "PIPE01 write 4 72 74 31 21", "PIPE00 read 4 72 74 31 21",
                                               Unplugged(4)};
    EXPECT_EQ(Transfers(log), expected);
}

// Sessions and per-call transfers at once, each thread making round trips
// until the device is gone: the log holds exactly N transfers before the
// unplug, and each call the host saw succeed is one of them.
TEST_F(EndToEnd, UnplugAfterNTransfersIsExactWithSessionsBesidePerCallTransfers)
{
    constexpr unsigned kLimit = 1500;
    constexpr int kSessions = 8, kPerCall = 8, kMostRounds = 400;
    const std::string log = PlugWithLimit(device, kLimit, "budget_load");
    ASSERT_EQ(USBInit(), 0);
    // Every session open before any thread starts: on two loaded cores the
    // per-call threads had used up the N transfers before the last session
    // threads came to open theirs.
    std::vector<QuorvelSession> sessions(kSessions, nullptr);
    for (QuorvelSession &s : sessions)
        ASSERT_EQ(OpenSession(0, &s), 0) << GetLastError();
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kSessions; ++t)
        threads.emplace_back([&, t] {
            QuorvelSession s = sessions[size_t(t)];
            for (int i = 0; i < kMostRounds; ++i) {
                char block[16] = {}, back[16];
                std::snprintf(block, sizeof block, "s%02d-%05d", t, i);
                unsigned long n = 0;
                const bool wrote = WriteSessionPort(s, 1, block, 16, 5000, &n) == 0;
                const bool read = ReadSessionPort(s, 1, back, 16, 300, &n) == 0;
                succeeded += int(wrote) + int(read);
                if (!wrote && !read)
                    break;
            }
            CloseSession(s);
        });
    for (int t = 0; t < kPerCall; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kMostRounds; ++i) {
                char block[16] = {}, back[16];
                std::snprintf(block, sizeof block, "p%02d-%05d", t, i);
                unsigned long n = 0;
                const bool wrote = WritePort1Ex(block, 16, 5000, &n) == 0;
                const bool read = ReadPort1Ex(back, 16, 300, &n) == 0;
                succeeded += int(wrote) + int(read);
                if (!wrote && !read)
                    return;
            }
        });
    for (std::thread &t : threads)
        t.join();
    ASSERT_TRUE(LogShows(log, Unplugged(kLimit))) << "the device never unplugged";
    device.Unplug();
    const std::vector<std::string> transfers = Transfers(log);
    ASSERT_FALSE(transfers.empty());
    EXPECT_EQ(transfers.back(), Unplugged(kLimit));
    EXPECT_EQ(transfers.size(), size_t(kLimit) + 1) << "transfers before the unplug";
    size_t served = 0;
    for (const std::string &line : transfers)
        served += line.compare(0, 13, "PIPE01 write ") == 0 || line.compare(0, 12, "PIPE00 read ") == 0;
    std::printf("    %d calls succeeded; the log: %zu transfers, %zu of them writes and reads\n", succeeded.load(),
                transfers.size() - 1, served);
    EXPECT_EQ(size_t(succeeded.load()), served);
}

} // namespace
