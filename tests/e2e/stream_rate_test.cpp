// The virtual device's streams at rate, read through sessions as an
// acquisition program reads them: a long read takes many packets, not the
// one or two that came since the last read; at high rates every numbered
// block arrives once and in order; and at the highest rate and block size
// the script language accepts the device still unplugs on `stop`, with what
// it could not send counted in its log. The strict figures (packets a read,
// CPU) are the benchmark's (bench/device_stream_bench.cpp); the bounds here hold on
// a loaded 2-core machine.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end.h"
#include "quorvel.h"

namespace {

// What a session's reads of a numbered stream got.
struct Taken {
    std::vector<unsigned> packetsPerRead;
    uint64_t blocks = 0, bytes = 0, gaps = 0, repeats = 0, failed = 0;
};

// Reads port 2 of session length at a time for ms (or until stop is set),
// checking each block's number: a jump forward is a gap, one not forward a
// repeat.
Taken ReadNumbered(QuorvelSession session, unsigned long length, unsigned block, double ms,
                   const std::atomic<bool> *stop = nullptr)
{
    Taken t;
    std::vector<char> buffer(length);
    bool started = false;
    uint32_t expected = 0;
    const auto start = std::chrono::steady_clock::now();
    while (MsSince(start) < ms && !(stop != nullptr && *stop)) {
        unsigned long got = 0;
        if (ReadSessionPort(session, 2, buffer.data(), length, 1000, &got) != 0) {
            ++t.failed;
            continue;
        }
        t.bytes += got;
        t.packetsPerRead.push_back(unsigned((got + 63) / 64));
        for (unsigned long at = 0; at + 4 <= got; at += block) {
            uint32_t number;
            std::memcpy(&number, &buffer[at], 4);
            if (started && number > expected)
                ++t.gaps;
            else if (started && number < expected)
                ++t.repeats;
            started = true;
            expected = number + 1;
            ++t.blocks;
        }
    }
    return t;
}

unsigned MedianOf(std::vector<unsigned> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The stream's "stopped" line of the log, or "".
std::string StoppedLine(const std::string &log)
{
    for (const std::string &line : LogLines(log))
        if (line.find("stream data stopped") != std::string::npos)
            return line;
    return "";
}

// A count the stopped line gives before words ("N dropped unread"), or 0.
uint64_t CountBefore(const std::string &line, const std::string &words)
{
    std::smatch m;
    if (std::regex_search(line, m, std::regex("([0-9]+) " + words)))
        return std::stoull(m[1]);
    return 0;
}

bool PlugStream(VirtualDevice &device, const std::string &stream, const std::string &log)
{
    std::ofstream("stream_rate.txt") << stream;
    return device.Plug("--script \"" + FullPathOf("stream_rate.txt") + "\" --log \"" + FullPathOf(log) + "\"");
}

} // namespace

// A driver's read of 4 KiB waits for 64 packets; the device cannot see the
// read, but holds a running stream's packets back a few ms, so a session's
// 4 KiB reads of 19,000 packets a second take many packets each (the
// benchmark measures about 64), every packet once.
TEST_F(EndToEnd, LongReadsOfARunningStreamTakeManyPacketsEach)
{
    ASSERT_TRUE(PlugStream(device, "stream data on PIPE02 counter block 64 rate 19000 per second numbered running\n",
                           "thin_reads.log"));
    QuorvelSession session = nullptr;
    ASSERT_EQ(OpenSession(0, &session), 0) << GetLastError();
    const Taken t = ReadNumbered(session, 4096, 64, 2000);
    CloseSession(session);
    const unsigned median = MedianOf(t.packetsPerRead);
    std::printf("    %zu reads, median %u packets a read, %llu blocks\n", t.packetsPerRead.size(), median,
                (unsigned long long)t.blocks);
    EXPECT_GE(median, 8u) << "packets a 4 KiB read takes of a 19,000/s stream";
    EXPECT_GT(t.blocks, 19000u) << "two seconds of the stream";
    EXPECT_EQ(t.gaps, 0u);
    EXPECT_EQ(t.repeats, 0u);
    EXPECT_EQ(t.failed, 0u);
}

// Every block once and in order for a few seconds at high rates, and the
// log's account agrees: nothing dropped.
struct RateCase {
    const char *name;
    const char *script;
    unsigned block;
    uint64_t leastBlocks; // in 3 s
};

class StreamRateTest : public EndToEnd, public ::testing::WithParamInterface<RateCase> {};

TEST_P(StreamRateTest, EveryBlockArrivesOnceInOrder)
{
    const RateCase &c = GetParam();
    const std::string log = std::string(c.name) + ".log";
    ASSERT_TRUE(PlugStream(device, c.script, log));
    QuorvelSession session = nullptr;
    ASSERT_EQ(OpenSession(0, &session), 0) << GetLastError();
    const Taken t = ReadNumbered(session, 65536, c.block, 3000);
    CloseSession(session);
    device.Unplug();
    const std::string stopped = StoppedLine(log);
    std::printf("    %llu blocks, %llu bytes; %s\n", (unsigned long long)t.blocks, (unsigned long long)t.bytes,
                stopped.c_str());
    EXPECT_GT(t.blocks, c.leastBlocks);
    EXPECT_EQ(t.gaps, 0u);
    EXPECT_EQ(t.repeats, 0u);
    EXPECT_EQ(t.failed, 0u);
    ASSERT_NE(stopped, "") << "the log says the stream stopped at the unplug";
    EXPECT_EQ(stopped.find("dropped"), std::string::npos) << stopped;
}

INSTANTIATE_TEST_SUITE_P(
    HighRates, StreamRateTest,
    ::testing::Values(RateCase{"Packets64At100000", "stream data on PIPE02 counter block 64 rate 100000 per second "
                                                    "numbered running\n",
                               64, 100000},
                      RateCase{"Blocks512At20000", "packet PIPE02 512\nstream data on PIPE02 counter block 512 rate "
                                                   "20000 per second numbered running\n",
                               512, 20000}),
    [](const ::testing::TestParamInfo<RateCase> &info) { return std::string(info.param.name); });

// At the highest rates and block sizes the language accepts the device
// cannot send all it is told to: it keeps serving, drops what it cannot
// make or hold and counts it in the stream's stopped line, and unplugs on
// `stop` at once. (512-byte blocks at 100,000 a second read 64 KiB at a
// time wedged it: every read timed out and `stop` never came through.)
struct WedgeCase {
    const char *name;
    const char *script;
    bool reader;
};

class StreamWedgeTest : public EndToEnd, public ::testing::WithParamInterface<WedgeCase> {};

TEST_P(StreamWedgeTest, StopUnplugsAtOnceAndTheDropsAreCounted)
{
    const WedgeCase &c = GetParam();
    const std::string log = std::string(c.name) + ".log";
    ASSERT_TRUE(PlugStream(device, c.script, log));
    std::atomic<bool> stop(false);
    Taken t;
    std::thread reader;
    if (c.reader) {
        QuorvelSession session = nullptr;
        ASSERT_EQ(OpenSession(0, &session), 0) << GetLastError();
        reader = std::thread([&, session] {
            t = ReadNumbered(session, 65536, 512, 60000, &stop);
            CloseSession(session);
        });
    }
    // The device's loop at work for a while: the reader's data, or the log.
    const auto start = std::chrono::steady_clock::now();
    while (MsSince(start) < 1500)
        Sleep(50);
    const auto unplug = std::chrono::steady_clock::now();
    device.Unplug();
    const double unplugMs = MsSince(unplug);
    stop = true;
    if (reader.joinable())
        reader.join();
    const std::string stopped = StoppedLine(log);
    std::printf("    unplugged in %.0f ms; read %llu bytes; %s\n", unplugMs, (unsigned long long)t.bytes,
                stopped.c_str());
    // 30 s is when Unplug gives up and ends the device: a wedged one takes that.
    EXPECT_LT(unplugMs, 5000.0) << "stop came through";
    const std::vector<std::string> lines = LogLines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "unplugged: stop");
    ASSERT_NE(stopped, "");
    if (c.reader) {
        EXPECT_GT(t.bytes, 1u << 20) << "the reader got data while the device ran";
        return;
    }
    EXPECT_GT(CountBefore(stopped, "dropped unread") + CountBefore(stopped, "dropped unmade"), 0u)
        << "what could not be sent is counted: " << stopped;
}

INSTANTIATE_TEST_SUITE_P(
    HighestRates, StreamWedgeTest,
    ::testing::Values(WedgeCase{"Blocks512At100000Read64KiB", "stream data on PIPE02 counter block 512 rate 100000 per "
                                                              "second numbered running\n",
                                true},
                      WedgeCase{"Blocks512At100000NoReader", "stream data on PIPE02 counter block 512 rate 100000 per "
                                                             "second numbered running\n",
                                false},
                      WedgeCase{"Blocks1MiBAt1000000NoReader", "stream data on PIPE02 counter block 1048576 rate "
                                                               "1000000 per second running\n",
                                false},
                      WedgeCase{"ShortPacketsAt1000000NoReader", "stream data on PIPE02 counter block 100 rate "
                                                                 "1000000 per second numbered running\n",
                                false}),
    [](const ::testing::TestParamInfo<WedgeCase> &info) { return std::string(info.param.name); });
