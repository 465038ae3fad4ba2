// Writes the host gave up on, under load: a session's long write that timed
// out after the device had taken part of it is never echoed, nor joined to
// the next write, and the log says how much of it the device had taken.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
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
