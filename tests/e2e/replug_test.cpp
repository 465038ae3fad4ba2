// A script that re-plugs the device: it unplugs and plugs itself in again,
// as often as the script says, each plug-in a fresh device (its state from
// the script's defaults), all in one process that `wait` waits for to the
// last unplug, and each unplug and plug-in in the log.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

#include "end_to_end.h"
#include "quorvel.h"

namespace {

// USBInit answers want within timeoutMs.
bool InitComesTo(int want, DWORD timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    do {
        if (USBInit() == want)
            return true;
        Sleep(20);
    } while (MsSince(start) < timeoutMs);
    return false;
}

// Counts the lines of text in the log that hold what.
int LinesWith(const std::string &log, const std::string &what)
{
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
        ++n;
    return n;
}

std::string Ask(const std::string &command)
{
    unsigned long n = 0;
    if (WritePort1Ex(command.data(), DWORD(command.size()), 2000, &n) != 0)
        return "(the write failed)";
    char reply[64];
    if (ReadPort1Ex(reply, sizeof reply, 2000, &n) != 0)
        return "(no reply)";
    return std::string(reply, n);
}

// Three plug-ins by time, then the script's own unplug: in each the counter
// starts from its default again, and between them USBInit finds no device.
TEST_F(EndToEnd, AScriptReplugsTheDeviceAsOftenAsItSaysEachTimeAFreshDevice)
{
    std::ofstream("replug.txt") << "value n 0\n"
                                   "on PIPE01 text \"N?\" add n 1 reply PIPE00 value n\n"
                                   "replug after 800 ms 2 times away 400 ms\n"
                                   "unplug after 800 ms\n";
    const std::string log = FullPathOf("replug.log");
    ASSERT_TRUE(device.Plug("--script \"" + FullPathOf("replug.txt") + "\" --log \"" + log + "\""));
    for (int plugIn = 1; plugIn <= 3; ++plugIn) {
        ASSERT_TRUE(InitComesTo(0, 5000)) << "plug-in " << plugIn << " never came";
        EXPECT_EQ(Ask("N?"), "1") << "plug-in " << plugIn;
        EXPECT_EQ(Ask("N?"), "2") << "plug-in " << plugIn;
        ASSERT_TRUE(InitComesTo(-1, 5000)) << "plug-in " << plugIn << " never unplugged";
    }
    std::string output;
    EXPECT_EQ(RunDeviceCommand("wait --timeout 10000", &output), 0) << output;
    const std::string text = ReadWholeFile(log);
    EXPECT_EQ(LinesWith(text, "unplugged: the script's 'replug after 800 ms 2 times' ("), 2) << text;
    EXPECT_EQ(LinesWith(text, "plugged in again by the script's replug: plug-in "), 2) << text;
    EXPECT_EQ(LinesWith(text, "unplugged: "), 3) << text;
    EXPECT_NE(text.find("plug-in 3 of 3"), std::string::npos) << text;
    const size_t last = text.rfind("unplugged: ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(text.substr(last, text.find_first_of("\r\n", last) - last), "unplugged: the script's 'unplug after 800 ms'")
        << "the last line";
}

// By a count of transfers, and `stop` between the plug-ins ends it all: no
// plug-in follows, and `status` says none is plugged in.
TEST_F(EndToEnd, AReplugByTransfersEndsForGoodAtAStop)
{
    std::ofstream("replug.txt") << "replug after 2 transfers 5 times away 3000 ms\n";
    ASSERT_TRUE(device.Plug("--script \"" + FullPathOf("replug.txt") + "\""));
    ASSERT_EQ(USBInit(), 0);
    char got[2] = {};
    ASSERT_EQ(WritePort1("ab", 2, 0), 0);
    ASSERT_EQ(ReadPort1(got, 2, 1000), 0);
    ASSERT_TRUE(InitComesTo(-1, 5000));
    std::string output;
    EXPECT_EQ(RunDeviceCommand("status", &output), 1) << output;
    EXPECT_EQ(RunDeviceCommand("stop", &output), 0) << output;
    EXPECT_EQ(RunDeviceCommand("status", &output), 1) << output;
    EXPECT_NE(output.find("no virtual device is plugged in"), std::string::npos) << output;
    EXPECT_EQ(USBInit(), -1) << "a stop while it was away is the last unplug";
}

} // namespace
