// Many threads opening sessions at once, each making round trips with
// numbered self-checking blocks and closing again: the loopback's replies
// form one queue a pipe, so a block may reach any session's read, but each
// reaches one read exactly once, whole. A block the device offered to a
// session that closed first goes to the next; one a read took is never
// offered again.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end.h"
#include "quorvel.h"

namespace {

// How long the load runs: QUORVEL_DUPLICATE_LOAD_SECONDS, for a long run by
// hand; in the suite a few seconds.
double LoadSeconds()
{
    const char *set = std::getenv("QUORVEL_DUPLICATE_LOAD_SECONDS");
    return set != nullptr && std::atof(set) > 0 ? std::atof(set) : 12.0;
}

// Block number id of size bytes: the number, then bytes made from it.
std::string Block(uint32_t id, size_t size)
{
    std::string s(size, '\0');
    std::memcpy(&s[0], &id, 4);
    for (size_t i = 4; i < size; ++i)
        s[i] = char((id * 2654435761u >> (i % 24)) + i * 37);
    return s;
}

// The number of a block received, or -1 when it is not whole and one's own.
int64_t Check(const char *bytes, size_t size)
{
    uint32_t id = 0;
    std::memcpy(&id, bytes, 4);
    return Block(id, size) == std::string(bytes, size) ? int64_t(id) : -1;
}

// Per port: which blocks were written (their write answered 0) and how
// many reads delivered each.
struct Tally {
    std::mutex lock;
    std::vector<uint8_t> written[2], times[2];
    std::atomic<uint64_t> corrupt{0}, timedOut{0};
    void Mark(std::vector<uint8_t> &v, uint32_t id, bool add)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (id >= v.size())
            v.resize(id + 1);
        v[id] = add ? uint8_t(std::min(v[id] + 1, 255)) : 1;
    }
    void Written(int port, uint32_t id) { Mark(written[port - 1], id, false); }
    void Received(int port, int64_t id)
    {
        if (id < 0)
            ++corrupt;
        else
            Mark(times[port - 1], uint32_t(id), true);
    }
};

// One port's round trip: the block written, then one read of 64 bytes into
// a zeroed buffer (port 1: 16-byte blocks, each a short packet of its own;
// port 2: 64-byte blocks, a whole packet each).
void RoundTrip(QuorvelSession s, int port, uint32_t id, Tally &tally)
{
    const size_t size = port == 1 ? 16 : 64;
    const std::string block = Block(id, size);
    unsigned long n = 0;
    if (WriteSessionPort(s, static_cast<unsigned long>(port), block.data(), static_cast<unsigned long>(size), 5000,
                         &n) != 0)
        return;
    tally.Written(port, id);
    char back[64];
    std::memset(back, 0, sizeof back);
    if (ReadSessionPort(s, static_cast<unsigned long>(port), back, 64, 200, &n) != 0) {
        ++tally.timedOut;
        return;
    }
    if (n != size)
        ++tally.corrupt;
    else
        tally.Received(port, Check(back, size));
}

TEST_F(EndToEnd, NoBlockIsDeliveredTwiceToSessionsOpeningAndClosingUnderLoad)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    constexpr int kThreads = 32, kRoundsASession = 5;
    Tally tally;
    std::atomic<uint32_t> next[2] = {{0}, {0}};
    std::atomic<int> notOpened{0};
    const auto start = std::chrono::steady_clock::now();
    const double ms = LoadSeconds() * 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            while (MsSince(start) < ms) {
                QuorvelSession s = nullptr;
                if (OpenSession(0, &s) != 0) {
                    ++notOpened;
                    continue;
                }
                for (int r = 0; r < kRoundsASession; ++r) {
                    RoundTrip(s, 1, next[0]++, tally);
                    RoundTrip(s, 2, next[1]++, tally);
                }
                CloseSession(s);
            }
        });
    for (std::thread &t : threads)
        t.join();
    // What no session's read took is still queued: read it out.
    for (int port = 1; port <= 2; ++port) {
        const size_t size = port == 1 ? 16 : 64;
        for (;;) {
            char back[64];
            unsigned long n = 0;
            std::memset(back, 0, sizeof back);
            if ((port == 1 ? ReadPort1Ex : ReadPort2Ex)(back, 64, 300, &n) != 0)
                break;
            tally.Received(port, n == size ? Check(back, size) : -1);
        }
    }
    uint64_t blocks = 0, once = 0, twice = 0, lost = 0, unwritten = 0;
    for (int p = 0; p < 2; ++p)
        for (uint32_t id = 0; id < next[p]; ++id) {
            const bool written = id < tally.written[p].size() && tally.written[p][id] != 0;
            const uint8_t times = id < tally.times[p].size() ? tally.times[p][id] : 0;
            blocks += written;
            once += written && times == 1;
            twice += times > 1;
            lost += written && times == 0;
            unwritten += !written && times != 0;
        }
    std::printf("    %d threads, %.0f s: %llu blocks written, %llu received once, %llu twice or more, %llu never, "
                "%llu corrupt, %llu not written but received; %llu reads timed out, %d opens failed\n",
                kThreads, LoadSeconds(), (unsigned long long)blocks, (unsigned long long)once,
                (unsigned long long)twice, (unsigned long long)lost, (unsigned long long)tally.corrupt.load(),
                (unsigned long long)unwritten, (unsigned long long)tally.timedOut.load(), notOpened.load());
    EXPECT_GT(blocks, 0u);
    EXPECT_EQ(twice, 0u) << "blocks delivered twice";
    EXPECT_EQ(lost, 0u) << "blocks lost";
    EXPECT_EQ(tally.corrupt.load(), 0u);
    EXPECT_EQ(unwritten, 0u) << "blocks of writes that answered -1";
    EXPECT_EQ(notOpened.load(), 0);
}

} // namespace
