// Writes the host gave up on, under load: a session's long write that timed
// out after the device had taken part of it is never echoed, nor joined to
// the next write, and the log says how much of it the device had taken.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "quorvel.h"

namespace {

// Bytes that differ from write to write at every offset.
std::string Block(int n, size_t size)
{
    std::string s = Pattern(size, unsigned(n) * 977 + 13);
    std::snprintf(&s[0], 12, "w%09d", n);
    return s;
}

// A session writes 16 MiB blocks with a 1 ms time-out, reading after each
// what came back: what it reads is exactly the blocks whose write answered
// 0, in order, whole.
TEST_F(EndToEnd, ASessionsLongWriteThatTimedOutIsNeverEchoedNorJoined)
{
    const std::string log = FullPathOf("withdrawn.log");
    ASSERT_TRUE(device.Plug("--log \"" + log + "\""));
    ASSERT_EQ(USBInit(), 0);
    QuorvelSession s = nullptr;
    ASSERT_EQ(OpenSession(0, &s), 0) << GetLastError();
    constexpr size_t kSize = 16 << 20;
    constexpr int kWrites = 12;
    std::string expected, received, buffer(kSize, '\0');
    int failed = 0;
    const auto readAll = [&](unsigned long timeout) {
        unsigned long got = 0;
        while (ReadSessionPort(s, 1, &buffer[0], kSize, timeout, &got) == 0 && got > 0)
            received.append(buffer, 0, got);
    };
    for (int i = 0; i < kWrites; ++i) {
        const std::string block = Block(i, kSize);
        unsigned long sent = 0;
        if (WriteSessionPort(s, 1, block.data(), kSize, 1, &sent) == 0)
            expected += block;
        else
            ++failed;
        readAll(300);
    }
    readAll(1000);
    EXPECT_EQ(CloseSession(s), 0);
    device.Unplug();
    const std::string text = ReadWholeFile(log);
    size_t withdrawn = 0;
    std::smatch m;
    for (auto it = text.cbegin(); std::regex_search(it, text.cend(), m, std::regex("write withdrawn by the host after ([0-9]+) of ([0-9]+) bytes were taken")); it = m.suffix().first) {
        EXPECT_EQ(std::stoull(m[2].str()), kSize);
        EXPECT_LT(std::stoull(m[1].str()), kSize);
        ++withdrawn;
    }
    std::printf("    %d writes: %d answered -1, %zu withdrawn after part was taken; %zu of %zu bytes echoed\n", kWrites,
                failed, withdrawn, received.size(), expected.size());
    EXPECT_EQ(received.size(), expected.size()) << "bytes echoed against the bytes of the writes that answered 0";
    EXPECT_TRUE(received == expected) << "what came back is the writes that answered 0, whole and in order";
    EXPECT_EQ(LinesWith(text, "PIPE01 write 16777216 "), size_t(kWrites - failed)) << "each write taken as it was";
}

} // namespace

namespace {

// The device's committed private memory (Wine leaves PrivateUsage 0;
// PagefileUsage is that).
size_t PrivateBytes(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&pmc), sizeof pmc);
    return size_t(pmc.PagefileUsage);
}

// Per-call 16 MiB writes with a 1 ms time-out, most withdrawn before or
// while the device takes them: the device's memory stays near what one
// such write needs, whatever their number.
TEST_F(EndToEnd, WithdrawnLongWritesLeaveNoMemoryBehind)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    constexpr size_t kSize = 16 << 20;
    const std::string block = Block(1, kSize);
    std::string back(kSize, '\0');
    unsigned long n = 0;
    // One whole round first: the heap's own first growth is not the device's.
    ASSERT_EQ(WritePort1Ex(block.data(), kSize, 10000, &n), 0);
    ASSERT_EQ(ReadPort1Ex(&back[0], kSize, 10000, &n), 0);
    const size_t baseline = PrivateBytes(device.Process());
    // On a loaded machine the writer's 1 ms wait can end after the device
    // took the whole write, which then counts as written: it writes on
    // until 30 were withdrawn, within a bound, what did arrive echoed and
    // read out each time so that only what a withdrawal leaves remains.
    int withdrawn = 0, tried = 0;
    const auto start = std::chrono::steady_clock::now();
    while (withdrawn < 30 && tried < 300 && MsSince(start) < 10000) {
        ++tried;
        withdrawn += WritePort1Ex(block.data(), kSize, 1, &n) != 0;
        while (ReadPort1Ex(&back[0], kSize, 200, &n) == 0) {
        }
    }
    const size_t after = PrivateBytes(device.Process());
    std::printf("    %d of %d withdrawn; device private bytes %zu KiB after one round trip, %zu KiB after\n", withdrawn,
                tried, baseline / 1024, after / 1024);
    // Two loaded cores withdrew none of 53 and of 60: the writer's wait
    // woke only after the device had taken each whole write.
    if (withdrawn == 0)
        GTEST_SKIP() << "none of " << tried << " writes timed out: on a machine this loaded the 1 ms wait ends after "
                     << "the device took each whole write, and no withdrawal leaves anything to measure";
    EXPECT_LT(after, baseline + (64u << 20)) << "withdrawn writes' buffers kept";
}

} // namespace

namespace {

// Four 16 MiB reply files, the most a script may hold: the engine holds
// each reply's bytes once (the rules it decides by hold none, and the
// program hands its parsed script over to the engine), so the device holds
// them once, 16 MiB left for everything else; it held four copies (267 MB)
// before, and two while the program kept its own.
TEST_F(EndToEnd, FourLargeRepliesAreHeldOnce)
{
    constexpr size_t kSize = 16 << 20;
    std::string script;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "big_reply" + std::to_string(i) + ".bin";
        std::ofstream(name, std::ios::binary) << Block(i, kSize);
        script += "on PIPE01 0" + std::to_string(i) + " reply PIPE00 file \"" + FullPathOf(name) + "\"\n";
    }
    std::ofstream("big_replies.txt") << script;
    ASSERT_TRUE(device.Plug("--script \"" + FullPathOf("big_replies.txt") + "\""));
    ASSERT_EQ(USBInit(), 0);
    // One of them asked for and read, so the device has served with them.
    std::string back(kSize, '\0');
    unsigned long n = 0;
    ASSERT_EQ(WritePort1("\x02", 1, 0), 0);
    ASSERT_EQ(ReadPort1Ex(&back[0], kSize, 10000, &n), 0);
    EXPECT_TRUE(back == Block(2, kSize));
    const size_t held = PrivateBytes(device.Process());
    std::printf("    device private bytes with 4 x 16 MiB replies: %zu KiB\n", held / 1024);
    EXPECT_LT(held, 4 * kSize + kSize) << "the replies are held more than once";
    device.Unplug();
    for (int i = 0; i < 4; ++i)
        DeleteFileA(("big_reply" + std::to_string(i) + ".bin").c_str());
    DeleteFileA("big_replies.txt");
}

} // namespace
