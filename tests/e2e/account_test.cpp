// Every byte a read pipe was given is accounted for in the device's log:
// taken by a read, or dropped (by the stream cap, by flush, at the unplug),
// with a close that leaves data unread and an unplug with data on offer.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "quorvel.h"

namespace {

constexpr unsigned long READ_SIZE = 4096; // whole 64-packet pieces of the stream
constexpr unsigned long LONG_WAIT_MS = 10000;

// Reads n times from a session's port 2, appending what came.
void ReadStream(QuorvelSession s, int n, std::string *all)
{
    std::string buffer(READ_SIZE, '\0');
    for (int i = 0; i < n; ++i) {
        unsigned long received = 0;
        ASSERT_EQ(ReadSessionPort(s, 2, &buffer[0], READ_SIZE, LONG_WAIT_MS, &received), 0) << i << ": "
                                                                                          << GetLastError();
        all->append(buffer, 0, received);
    }
}

// `status` until a line matches pattern; its groups.
std::smatch StatusUntil(const std::regex &pattern, std::string *status)
{
    std::smatch m;
    for (int i = 0; i < 500; ++i) {
        if (RunDeviceCommand("status", status) == 0 && std::regex_search(*status, m, pattern))
            return m;
        Sleep(10);
    }
    return m;
}

// The log's line that matches pattern, its groups; empty when none does.
std::smatch LineOf(const std::string &text, const std::string &pattern)
{
    std::smatch m;
    std::regex_search(text, m, std::regex(pattern));
    return m;
}

uint64_t Number(const std::smatch &m, int i)
{
    return std::stoull(m[i].str());
}

// A numbered stream read through one session, that session closed with the
// stream still queueing, then read through another which is left holding
// an offer when the device unplugs. The blocks come in order, none twice
// and none missing across the close; the log's account of PIPE02 adds up,
// its taken bytes are those the program received, and what the unplug
// dropped includes the offer in flight. `status` gives the account too.
TEST_F(EndToEnd, TheLogAccountsForEveryByteOfAStreamAcrossACloseAndTheUnplug)
{
    std::ofstream("account.txt") << "stream data on PIPE02 counter rate 4000 per second numbered running\n";
    const std::string log = FullPathOf("account.log");
    ASSERT_TRUE(device.Plug("--script \"" + FullPathOf("account.txt") + "\" --log \"" + log + "\""));
    ASSERT_EQ(USBInit(), 0);
    std::string received;
    QuorvelSession first = nullptr, second = nullptr;
    ASSERT_EQ(OpenSession(0, &first), 0) << GetLastError();
    ReadStream(first, 20, &received);
    ASSERT_EQ(CloseSession(first), 0);
    // The stream goes on queueing for no reader; status accounts for it.
    std::string status;
    const std::smatch between = StatusUntil(
        std::regex("PIPE02 in all: ([0-9]+) bytes queued \\([0-9]+ stream blocks\\), ([0-9]+) taken, 0 dropped; "
                   "([0-9]+) still queued"),
        &status);
    ASSERT_FALSE(between.empty()) << status;
    EXPECT_EQ(Number(between, 1), Number(between, 2) + Number(between, 3)) << status;
    EXPECT_EQ(Number(between, 2), received.size()) << status;
    ASSERT_EQ(OpenSession(0, &second), 0) << GetLastError();
    ReadStream(second, 5, &received);
    // The next offer is out to the second session, whose program does not read.
    ASSERT_FALSE(StatusUntil(std::regex("PIPE02: 0 replies queued \\([1-9][0-9]* bytes\\), 1 read waiting"), &status)
                     .empty())
        << status;
    device.Unplug();
    CloseSession(second);

    ASSERT_EQ(received.size() % 64, 0u);
    uint32_t missing = 0, expected = 0;
    for (size_t at = 0; at < received.size(); at += 64) {
        uint32_t n = 0;
        std::memcpy(&n, received.data() + at, 4);
        missing += n != expected;
        expected = n + 1;
    }
    EXPECT_EQ(missing, 0u) << "blocks out of order, twice or missing among " << received.size() / 64;
    const std::string text = ReadWholeFile(log);
    const std::smatch account = LineOf(text, "PIPE02 in all: ([0-9]+) bytes queued \\(([0-9]+) stream blocks\\), ([0-9]+) "
                                             "taken, ([0-9]+) dropped: ([0-9]+) at the unplug \\(([0-9]+) of them on offer\\)");
    const std::smatch stream = LineOf(text, "PIPE02 stream data stopped at the unplug: ([0-9]+) blocks, ([0-9]+) bytes");
    ASSERT_FALSE(account.empty() || stream.empty()) << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
    const uint64_t queued = Number(account, 1), taken = Number(account, 3), dropped = Number(account, 4);
    std::printf("    received %zu bytes; the log: %llu queued, %llu taken, %llu dropped (%llu on offer)\n",
                received.size(), (unsigned long long)queued, (unsigned long long)taken,
                (unsigned long long)dropped, (unsigned long long)Number(account, 6));
    EXPECT_EQ(queued, taken + dropped);
    EXPECT_EQ(dropped, Number(account, 5)) << "dropped only at the unplug";
    EXPECT_EQ(taken, received.size()) << "taken is what the program received";
    EXPECT_GT(Number(account, 6), 0u) << "the offer in flight";
    EXPECT_EQ(queued, Number(stream, 2)) << "the account holds every byte the stream sent";
    EXPECT_EQ(Number(account, 2), Number(stream, 1));
    DeleteFileA("account.txt");
    DeleteFileA(log.c_str());
}

} // namespace

namespace {

// A stream nobody reads fills the pipe to its cap and the rest is dropped
// at once; a flush drops what was queued; the unplug what is left: the
// account names each, and they add up to what the stream sent.
TEST_F(EndToEnd, TheLogAccountsForWhatTheStreamCapAndAFlushDropped)
{
    std::ofstream("capped.txt") << "stream big on PIPE02 counter block 65536 rate 2000 per second running\n";
    const std::string log = FullPathOf("capped.log");
    ASSERT_TRUE(device.Plug("--script \"" + FullPathOf("capped.txt") + "\" --log \"" + log + "\""));
    std::string status, output;
    ASSERT_FALSE(StatusUntil(std::regex("PIPE02 in all: .* by the stream cap \\([0-9]+ blocks?\\)"), &status).empty())
        << status;
    EXPECT_EQ(RunDeviceCommand("flush", &output), 0) << output;
    device.Unplug();
    const std::string text = ReadWholeFile(log);
    const std::smatch account = LineOf(text, "PIPE02 in all: ([0-9]+) bytes queued \\(([0-9]+) stream blocks\\), 0 taken, "
                                             "([0-9]+) dropped: ([0-9]+) by the stream cap \\(([0-9]+) blocks?\\), "
                                             "([0-9]+) by flush(, ([0-9]+) at the unplug)?");
    const std::smatch stream =
        LineOf(text, "PIPE02 stream big stopped at the unplug: ([0-9]+) blocks, ([0-9]+) bytes, ([0-9]+) dropped unread");
    ASSERT_FALSE(account.empty() || stream.empty()) << text;
    const uint64_t queued = Number(account, 1), dropped = Number(account, 3), capped = Number(account, 4),
                   flushed = Number(account, 6), unplugged = account[8].matched ? Number(account, 8) : 0;
    EXPECT_EQ(queued, dropped);
    EXPECT_EQ(dropped, capped + flushed + unplugged);
    EXPECT_GE(flushed, uint64_t(15) << 20) << "the flush dropped the backlog of nearly 16 MiB";
    EXPECT_EQ(Number(account, 5), Number(stream, 3)) << "the cap's blocks are those the stream says it dropped";
    EXPECT_EQ(Number(account, 2), Number(stream, 1) + Number(stream, 3)) << "every block the stream made";
    EXPECT_EQ(queued, Number(stream, 2) + capped) << "every byte the stream made";
    DeleteFileA("capped.txt");
    DeleteFileA(log.c_str());
}

} // namespace
