// The virtual device playing a reply script: each rule form and each fault,
// driven through Quorvel.DLL as an application would, and the device's log
// of what the DLL sent.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end.h"
#include "quorvel.h"

namespace {

// One call of the application's, and what it must answer.
struct Step {
    enum Op { Write1, Write2, Read1, Read2, Init, Unplugged } op;
    std::string bytes; // a write's bytes; what a read that answers 0 must deliver
    DWORD length = 0;  // a read's length; 0: the length of bytes
    DWORD timeout = 1000;
    int answer = 0;
    double withinMs = 0; // when set: the call answered within this time
};

Step W1(const std::string &bytes, int answer = 0) { return {Step::Write1, bytes, 0, 0, answer}; }
Step W2(const std::string &bytes, int answer = 0) { return {Step::Write2, bytes, 0, 0, answer}; }
Step R1(const std::string &bytes, DWORD length = 0, DWORD timeout = 1000, int answer = 0, double withinMs = 0)
{
    return {Step::Read1, bytes, length, timeout, answer, withinMs};
}
Step R2(const std::string &bytes, DWORD length = 0, DWORD timeout = 1000, int answer = 0)
{
    return {Step::Read2, bytes, length, timeout, answer};
}
Step Init(int answer) { return {Step::Init, "", 0, 0, answer}; }
// USBInit answers -1 within the time-out: the device unplugs on a thread of
// its own once the script's count is reached, after the transfer returned.
Step Unplugged(DWORD timeout = 10000) { return {Step::Unplugged, "", 0, timeout, -1}; }

// The bytes 00 01 ... n-1.
std::string Counting(int n)
{
    std::string bytes;
    for (int i = 0; i < n; ++i)
        bytes += char(i);
    return bytes;
}

struct ScriptCase {
    const char *name;
    const char *script;
    std::vector<Step> steps;
};

void PrintTo(const ScriptCase &c, std::ostream *os) { *os << c.name; }

std::string FullPath(const std::string &file)
{
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(file.c_str(), MAX_PATH, full, nullptr);
    return std::string(full, n);
}

std::string Hex(const std::string &bytes)
{
    std::string out;
    char two[4];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, " %02x", c);
        out += two;
    }
    return out;
}

int WaitUntilUnplugged(DWORD timeout)
{
    const auto start = std::chrono::steady_clock::now();
    do {
        if (USBInit() == -1)
            return -1;
        Sleep(20);
    } while (MsSince(start) < timeout);
    return 0;
}

int Perform(const Step &s, std::string *got)
{
    const DWORD length = s.length != 0 ? s.length : DWORD(s.bytes.size());
    got->assign(length, '\0');
    switch (s.op) {
    case Step::Write1: return WritePort1(s.bytes.data(), DWORD(s.bytes.size()), 0);
    case Step::Write2: return WritePort2(s.bytes.data(), DWORD(s.bytes.size()), 0);
    case Step::Read1: return ReadPort1(&(*got)[0], length, s.timeout);
    case Step::Read2: return ReadPort2(&(*got)[0], length, s.timeout);
    case Step::Init: return USBInit();
    case Step::Unplugged: return WaitUntilUnplugged(s.timeout);
    }
    return 1;
}

class ScriptTest : public EndToEnd, public ::testing::WithParamInterface<ScriptCase> {
protected:
    void SetUp() override
    {
        std::ofstream("script_reply.bin", std::ios::binary) << std::string("\x00\x10\x20\x30\x40", 5);
        std::ofstream("script.txt") << GetParam().script;
    }
    void TearDown() override
    {
        EndToEnd::TearDown();
        DeleteFileA("script.txt");
        DeleteFileA("script_reply.bin");
    }
};

TEST_P(ScriptTest, PlaysItsRules)
{
    ASSERT_TRUE(device.Plug("--script \"" + FullPath("script.txt") + "\""));
    ASSERT_EQ(USBInit(), 0);
    const std::vector<Step> &steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        std::string got;
        const auto start = std::chrono::steady_clock::now();
        const int answer = Perform(steps[i], &got);
        const double took = MsSince(start);
        EXPECT_EQ(answer, steps[i].answer) << "step " << i;
        if (answer == 0 && (steps[i].op == Step::Read1 || steps[i].op == Step::Read2)) {
            EXPECT_EQ(Hex(got), Hex(steps[i].bytes)) << "step " << i;
        }
        if (steps[i].withinMs > 0) {
            EXPECT_LE(took, steps[i].withinMs) << "step " << i;
        }
    }
}

const std::string kReply5("\x00\x10\x20\x30\x40", 5);
const std::string kZeros59(59, '\0');

INSTANTIATE_TEST_SUITE_P(Rules, ScriptTest,
    ::testing::Values(
        ScriptCase{"PatternWithWildcardRepliesOnItsPipe", "on PIPE01 01 a0 * reply PIPE00 a0 00 ff\n",
                   {W1("\x01\xa0\x33"), R1("\xa0\x00\xff")}},
        ScriptCase{"ExactBytesAndAReplyFromAFile", "on PIPE03 02 reply PIPE02 file script_reply.bin\n",
                   {W2("\x02"), R2(kReply5 + kZeros59, 64)}},
        ScriptCase{"AnyAndTheDefault", "# comments and blank lines are fine\n\non PIPE01 any reply PIPE00 0d\n"
                                       "default ignore\n",
                   {W1("zz"), R1("\x0d", 1), W2("yy"), R2("", 2, 100, -1)}},
        ScriptCase{"UnmatchedWritesLoopBackByDefault", "on PIPE01 ff reply PIPE00 00\n",
                   {W1("echo"), R1("echo")}},
        ScriptCase{"WritesRefused", "on PIPE01 ff * refuse\n", {W1("\xff\x01", -1), W1("ok"), R1("ok")}},
        ScriptCase{"ReplyShorterThanTheRead", "on PIPE01 any reply PIPE00 01 02 after 100\n",
                   {W1("cmd"), R1(std::string("\x01\x02", 2) + std::string(6, '\0'), 8)}},
        ScriptCase{"ReplyLongerThanTheRead", "on PIPE01 any reply PIPE00 01 02 03 04 05 06 07 08\n",
                   {W1("cmd"), R1("\x01\x02\x03\x04", 4), R1("\x01\x02\x03\x04\x05\x06\x07\x08")}},
        ScriptCase{"ReplyAfterTheReadsTimeOutComesWithTheNextRead", "on PIPE01 any reply PIPE00 0d 0e after 300\n",
                   {W1("cmd"), R1("", 2, 50, -1), R1("\x0d\x0e", 2, 2000)}},
        ScriptCase{"DelayedRepliesComeByTheirDueTime",
                   "on PIPE01 01 reply PIPE00 aa after 400\non PIPE01 02 reply PIPE00 bb after 100\n",
                   {W1("\x01"), W1("\x02"), W1("cc"), R1("cc"), R1("\xbb", 1, 2000), R1("\xaa", 1, 2000)}},
        ScriptCase{"FaultOnOnePipeOnly", "on PIPE03 any refuse\n", {W2("two", -1), W1("one"), R1("one")}},
        ScriptCase{"FaultOnEveryNthTransfer", "on PIPE01 any every 2 refuse\n",
                   {W1("a"), W1("b", -1), W1("c"), W1("d", -1), R1("a"), R1("c")}},
        ScriptCase{"ReadsRefused", "on PIPE00 refuse\n", {W1("queued"), R1("", 6, 2000, -1, 1000)}},
        ScriptCase{"UnplugAfterNTransfers", "unplug after 2 transfers\n",
                   {W1("x"), R1("x"), Unplugged(), W1("y", -1)}},
        // A refusal is a transfer too, of a write and of a read.
        ScriptCase{"RefusedWritesCountTowardTheUnplug", "on PIPE01 ff refuse\nunplug after 2 transfers\n",
                   {W1("\xff", -1), W1("x"), Unplugged()}},
        ScriptCase{"RefusedReadsCountTowardTheUnplug", "on PIPE00 refuse\nunplug after 2 transfers\n",
                   {R1("", 1, 1000, -1), W1("x"), Unplugged()}},
        // PIPE02 pads to 64-byte packets; a block already of whole packets
        // gets none, so a read of its length takes it all and none is left.
        ScriptCase{"Pipe02ReplyOfWholePacketsIsNotPadded",
                   "on PIPE03 any reply PIPE02 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                   "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f\n",
                   {W2("x"), R2(Counting(64), 64), R2("", 64, 200, -1)}},
        ScriptCase{"TheReadmesWorkedExample",
                   "on PIPE01 01 every 3 refuse\n"
                   "on PIPE01 01 reply PIPE00 01 00\n"
                   "on PIPE01 02 * reply PIPE00 02 00 12 34 after 300\n"
                   "default ignore\n",
                   {W1("\x01"), R1(std::string("\x01\x00", 2), 2, 100), W1("\x01"),
                    R1(std::string("\x01\x00", 2), 2, 100), W1("\x01", -1), W1("\x02\x07"), R1("", 4, 100, -1),
                    R1(std::string("\x02\x00\x12\x34", 4), 4, 1000)}},
        ScriptCase{"UnplugWhileAReadPends", "default ignore\nunplug after 400 ms\n",
                   {W1("x"), R1("", 4, 10000, -1, 3000), Init(-1)}}),
    [](const ::testing::TestParamInfo<ScriptCase> &info) { return std::string(info.param.name); });

TEST_F(EndToEnd, BadScriptIsRefusedWithItsLineAndNothingIsPluggedIn)
{
    std::ofstream("bad_script.txt") << "on PIPE01 any reply PIPE00 01\n"
                                    << "on PIPE01 any reply PIPE01 02\n";
    const std::string path = FullPath("bad_script.txt");
    std::string output;
    EXPECT_EQ(RunDeviceCommand("run --script \"" + path + "\"", &output), 2);
    EXPECT_EQ(output, path + ":2: a reply goes to PIPE00 or PIPE02\n");
    EXPECT_EQ(USBInit(), -1) << "nothing was plugged in";
    DeleteFileA("bad_script.txt");
}

TEST_F(EndToEnd, AfterTheScriptUnpluggedTheDeviceStartPlugsItInAgain)
{
    std::ofstream("unplug_script.txt") << "unplug after 1 transfer\n";
    ASSERT_TRUE(device.Plug("--script \"" + FullPath("unplug_script.txt") + "\""));
    ASSERT_EQ(USBInit(), 0);
    EXPECT_EQ(WritePort1("x", 1, 0), 0);
    int found = 0;
    for (int i = 0; i < 100 && (found = USBInit()) == 0; ++i)
        Sleep(20);
    EXPECT_EQ(found, -1) << "the script unplugged the device";

    // USBInit answers -1 as soon as the registration is gone; the device
    // still closes its pipes and logs what was in flight before it lets a
    // new one claim the prefix (status meanwhile: "a virtual device is
    // starting, not yet plugged in"), and a start then is refused ("already
    // plugged in"): seen under load, where that takes a while.
    const std::string gone = "no virtual device is plugged in\n";
    std::string output;
    for (int i = 0; i < 500 && (RunDeviceCommand("status", &output), output) != gone; ++i)
        Sleep(20);
    EXPECT_EQ(output, gone) << "the unplugged device has ended";
    EXPECT_EQ(RunDeviceCommand("start", &output), 0) << output;
    EXPECT_EQ(USBInit(), 0);
    char back[1] = {};
    EXPECT_EQ(WritePort1("y", 1, 0), 0);
    EXPECT_EQ(ReadPort1(back, 1, 2000), 0);
    EXPECT_EQ(back[0], 'y');
    EXPECT_EQ(RunDeviceCommand("stop", &output), 0) << output;
    EXPECT_EQ(USBInit(), -1);
    DeleteFileA("unplug_script.txt");
}

std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The log's lines without their times; each must start with one.
std::vector<std::string> LogLines(const std::string &path)
{
    std::istringstream in(ReadWholeFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back(); // written in text mode
        std::istringstream words(line);
        double ms = -1;
        std::string rest;
        words >> ms;
        std::getline(words >> std::ws, rest);
        EXPECT_GE(ms, 0.0) << "each line starts with its time: " << line;
        lines.push_back(rest);
    }
    return lines;
}

struct LogCase {
    const char *name;
    const char *script;
    std::vector<Step> steps;
    std::vector<std::string> lines; // the whole log, in order
};

void PrintTo(const LogCase &c, std::ostream *os) { *os << c.name; }

class LogTest : public EndToEnd, public ::testing::WithParamInterface<LogCase> {
protected:
    void TearDown() override
    {
        EndToEnd::TearDown();
        DeleteFileA("log_script.txt");
        DeleteFileA("device_log.txt");
    }
};

TEST_P(LogTest, TellsWhatHappenedToEachTransferAndWhyTheDeviceUnplugged)
{
    std::ofstream("log_script.txt") << GetParam().script;
    const std::string log = FullPath("device_log.txt");
    ASSERT_TRUE(device.Plug("--script \"" + FullPath("log_script.txt") + "\" --log \"" + log + "\""));
    ASSERT_EQ(USBInit(), 0);
    const std::vector<Step> &steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        std::string got;
        EXPECT_EQ(Perform(steps[i], &got), steps[i].answer) << "step " << i;
    }
    device.Unplug();
    EXPECT_EQ(LogLines(log), GetParam().lines);
}

const std::string k4("\x11\x22\x33\x44", 4);

INSTANTIATE_TEST_SUITE_P(Outcomes, LogTest,
    ::testing::Values(
        LogCase{"WritesTakenRefusedAndReadsTaken", "on PIPE01 ff * refuse\n",
                {W1("\x01\x02\x03"), W1(std::string("\xff\x00", 2), -1), R1("\x01\x02\x03"), W2("hi")},
                {"PIPE01 write 3 01 02 03", "PIPE01 refused 2 ff 00", "PIPE00 read 3 01 02 03",
                 "PIPE03 write 2 68 69", "unplugged: stop"}},
        LogCase{"ReadRefused", "on PIPE00 refuse\n", {R1("", 4, 1000, -1)},
                {"PIPE00 read refused", "unplugged: stop"}},
        LogCase{"ReadIgnored", "on PIPE02 ignore\n", {W2("x"), R2("", 4, 50, -1)},
                {"PIPE03 write 1 78", "PIPE02 read ignored", "unplugged: stop"}},
        LogCase{"ReadTimedOutWithNothingQueued", "", {R1("", 4, 50, -1)},
                {"PIPE00 closed with nothing queued", "unplugged: stop"}},
        LogCase{"ZeroLengthWriteIsAnOpenWithoutAWrite", "", {W1("")}, {"PIPE01 closed without a write", "unplugged: stop"}},
        LogCase{"ShortReadsRepeatTheReplyEachTimeNotTaken", "",
                {W1(k4), R1("\x11\x22", 2), R1("\x11\x22", 2), R1("\x11\x22\x33", 3), R1(k4)},
                {"PIPE01 write 4 11 22 33 44", "PIPE00 not taken 4 11 22 33 44",
                 "PIPE00 not taken (2nd time) 4 11 22 33 44", "PIPE00 not taken (3rd time) 4 11 22 33 44",
                 "PIPE00 read 4 11 22 33 44", "unplugged: stop"}},
        LogCase{"UnplugByTheScriptsCount", "unplug after 2 transfers\n", {W1("x"), R1("x"), Unplugged()},
                {"PIPE01 write 1 78", "PIPE00 read 1 78", "unplugged: the script's 'unplug after 2 transfers'"}},
        LogCase{"ShortReadsCountTowardTheUnplug", "unplug after 3 transfers\n",
                {W1(k4), R1("\x11\x22", 2), R1("\x11\x22", 2), Unplugged()},
                {"PIPE01 write 4 11 22 33 44", "PIPE00 not taken 4 11 22 33 44",
                 "PIPE00 not taken (2nd time) 4 11 22 33 44", "unplugged: the script's 'unplug after 3 transfers'"}},
        LogCase{"UnplugByTheScriptsTime", "unplug after 300 ms\n", {Unplugged()},
                {"unplugged: the script's 'unplug after 300 ms'"}},
        LogCase{"ReadPendingAtTheUnplug", "default ignore\nunplug after 300 ms\n",
                {W1("x"), R1("", 4, 20000, -1, 10000)},
                {"PIPE01 write 1 78", "PIPE00 read still open at the unplug: it fails",
                 "unplugged: the script's 'unplug after 300 ms'"}}),
    [](const ::testing::TestParamInfo<LogCase> &info) { return std::string(info.param.name); });

TEST_F(EndToEnd, StalledWritePendsWhileTheDeviceServesOthers)
{
    std::ofstream("stall_script.txt") << "on PIPE01 ff * stall\n";
    const std::string log = FullPath("stall_log.txt");
    ASSERT_TRUE(device.Plug("--script \"" + FullPath("stall_script.txt") + "\" --log \"" + log + "\""));
    ASSERT_EQ(USBInit(), 0);
    std::atomic<bool> returned{false};
    std::atomic<int> answer{0};
    std::thread stalled([&] {
        answer = WritePort1("\xff\x01", 2, 0);
        returned = true;
    });
    EXPECT_TRUE(LogShows(log, "PIPE01 stalled 2 ff 01")) << ReadWholeFile(log);
    char back[2] = {};
    EXPECT_EQ(WritePort1("ok", 2, 0), 0) << "the pipe still takes other writes";
    EXPECT_EQ(ReadPort1(back, 2, 2000), 0);
    EXPECT_EQ(std::string(back, 2), "ok");
    EXPECT_FALSE(returned) << "the stalled write answered " << answer.load();
    device.Unplug();
    stalled.join();
    EXPECT_EQ(answer, -1) << "unplugged under it";
    DeleteFileA("stall_script.txt");
    DeleteFileA(log.c_str());
}

} // namespace
