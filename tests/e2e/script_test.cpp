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
    enum Op { Write1, Write2, Read1, Read2, Init, Unplugged, Read1Ex, Read2Ex, Write1Ex, Status, Flush } op;
    std::string bytes; // a write's bytes; what a read that answers 0 must deliver (an Ex read: exactly);
                       // a line `status` must print; what `flush` prints
    DWORD length = 0;  // a read's length; 0: the length of bytes
    DWORD timeout = 1000;
    int answer = 0;      // an export's answer; a command's exit code
    double withinMs = 0; // when set: the call answered within this time
};

Step W1(const std::string &bytes, int answer = 0) { return {Step::Write1, bytes, 0, 0, answer}; }
Step W2(const std::string &bytes, int answer = 0) { return {Step::Write2, bytes, 0, 0, answer}; }
// WritePort1Ex, giving up after timeout.
Step W1x(const std::string &bytes, DWORD timeout, int answer) { return {Step::Write1Ex, bytes, 0, timeout, answer}; }
Step R1(const std::string &bytes, DWORD length = 0, DWORD timeout = 1000, int answer = 0, double withinMs = 0)
{
    return {Step::Read1, bytes, length, timeout, answer, withinMs};
}
Step R2(const std::string &bytes, DWORD length = 0, DWORD timeout = 1000, int answer = 0)
{
    return {Step::Read2, bytes, length, timeout, answer};
}
// ReadPort1Ex/ReadPort2Ex: the bytes that came, and no more, are bytes.
Step R1x(const std::string &bytes, DWORD length = 0, DWORD timeout = 1000)
{
    return {Step::Read1Ex, bytes, length, timeout, 0};
}
Step R2x(const std::string &bytes, DWORD length = 0, DWORD timeout = 1000)
{
    return {Step::Read2Ex, bytes, length, timeout, 0};
}
Step Init(int answer) { return {Step::Init, "", 0, 0, answer}; }
// USBInit answers -1 within the time-out: the device unplugs on a thread of
// its own once the script's count is reached, after the transfer returned.
Step Unplugged(DWORD timeout = 10000) { return {Step::Unplugged, "", 0, timeout, -1}; }
// `quorvel_device status` prints this line among its others.
Step StatusSays(const std::string &line) { return {Step::Status, line, 0, 0, 0}; }
// `quorvel_device flush` prints exactly this.
Step FlushSays(const std::string &output) { return {Step::Flush, output, 0, 0, 0}; }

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
    // An Ex read's buffer starts as bytes no reply holds, so the count it reports is checked by what it wrote.
    got->assign(length, s.op == Step::Read1Ex || s.op == Step::Read2Ex ? '\xdd' : '\0');
    unsigned long count = 0;
    int answer = 1;
    switch (s.op) {
    case Step::Write1: return WritePort1(s.bytes.data(), DWORD(s.bytes.size()), 0);
    case Step::Write2: return WritePort2(s.bytes.data(), DWORD(s.bytes.size()), 0);
    case Step::Write1Ex: return WritePort1Ex(s.bytes.data(), DWORD(s.bytes.size()), s.timeout, &count);
    case Step::Read1: return ReadPort1(&(*got)[0], length, s.timeout);
    case Step::Read2: return ReadPort2(&(*got)[0], length, s.timeout);
    case Step::Read1Ex:
    case Step::Read2Ex:
        answer = (s.op == Step::Read1Ex ? ReadPort1Ex : ReadPort2Ex)(&(*got)[0], length, s.timeout, &count);
        got->resize(answer == 0 ? count : 0);
        return answer;
    case Step::Init: return USBInit();
    case Step::Unplugged: return WaitUntilUnplugged(s.timeout);
    case Step::Status: return RunDeviceCommand("status", got);
    case Step::Flush: return RunDeviceCommand("flush", got);
    }
    return 1;
}

// Performs the steps in order; each answers as it says, and a read that
// answered 0 delivered its bytes.
void PerformAll(const std::vector<Step> &steps)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        std::string got;
        const auto start = std::chrono::steady_clock::now();
        const int answer = Perform(step, &got);
        const double took = MsSince(start);
        EXPECT_EQ(answer, step.answer) << "step " << i << " " << got;
        switch (step.op) {
        case Step::Read1:
        case Step::Read2:
        case Step::Read1Ex:
        case Step::Read2Ex:
            if (answer == 0) {
                EXPECT_EQ(HexOf(got), HexOf(step.bytes)) << "step " << i;
            }
            break;
        case Step::Status:
            EXPECT_NE(got.find(step.bytes + "\n"), std::string::npos) << "step " << i << ": status says\n" << got;
            break;
        case Step::Flush:
            EXPECT_EQ(got, step.bytes) << "step " << i;
            break;
        default:
            break;
        }
        if (step.withinMs > 0) {
            EXPECT_LE(took, step.withinMs) << "step " << i;
        }
    }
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
    ASSERT_TRUE(device.Plug("--script \"" + FullPathOf("script.txt") + "\""));
    ASSERT_EQ(USBInit(), 0);
    PerformAll(GetParam().steps);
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
                   {W1("x"), R1("", 4, 10000, -1, 3000), Init(-1)}},
        // The default, said: loopback, refuse; and the actions a rule may take instead.
        ScriptCase{"DefaultLoopbackSaid", "default loopback\non PIPE01 ff refuse\n",
                   {W1("echo"), R1x("echo"), W2("two"), R2(std::string("two") + std::string(61, '\0'), 64),
                    W1("\xff", -1)}},
        ScriptCase{"DefaultRefuse", "default refuse\non PIPE01 01 reply PIPE00 02\n",
                   {W1("x", -1), W2("y", -1), W1("\x01"), R1x("\x02")}},
        ScriptCase{"IgnoreRuleTakesTheWriteAndAnswersNothing", "on PIPE01 01 ignore\n",
                   {W1("\x01"), W1("x"), R1x("x"), R1("", 1, 100, -1)}},
        ScriptCase{"LoopbackRuleBesideDefaultIgnore", "on PIPE01 02 loopback\ndefault ignore\n",
                   {W1("\x02"), W1("x"), R1x("\x02"), R1("", 1, 100, -1)}},
        // A delayed reply goes to the pipe its rule names, whichever pipe the write came on.
        ScriptCase{"DelayedPipe02ReplyComesOnPipe02",
                   "on PIPE03 any reply PIPE02 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                   "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f after 50\n",
                   {W2("x"), R2x(Counting(64), 64, 2000), R1("", 1, 100, -1)}},
        ScriptCase{"DelayedReplyToTheOtherPair", "on PIPE03 any reply PIPE00 aa after 50\n",
                   {W2("x"), R1x("\xaa", 1, 2000), R2("", 64, 100, -1)}},
        // PIPE02's replies are padded with zeros to whole 64-byte packets:
        // the read counts them.
        ScriptCase{"Pipe02ReplyPaddedToAWholePacket", "on PIPE03 any reply PIPE02 01 02 03\n",
                   {W2("x"), R2x(std::string("\x01\x02\x03", 3) + std::string(61, '\0'), 64)}},
        ScriptCase{"Pipe02ReplyPaddedToTwoPackets", "on PIPE03 01 reply PIPE02 "
                   "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                   "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f40\n"
                   "on PIPE03 any reply PIPE02 file script_reply.bin\n",
                   {W2("\x01"), R2x(Counting(65) + std::string(63, '\0'), 128)}},
        ScriptCase{"Pipe02ReplyPaddedToItsPacketSize", "packet PIPE02 16\non PIPE03 any reply PIPE02 01 02 03\n",
                   {W2("x"), R2x(std::string("\x01\x02\x03", 3) + std::string(13, '\0'), 64)}},
        // Counting toward `unplug after N transfers`: a stalled write and an
        // ignored write count; a read a rule ignores is no transfer.
        ScriptCase{"StalledWritesCountTowardTheUnplug", "on PIPE01 ff stall\nunplug after 2 transfers\n",
                   {W1x("\xff", 200, -1), W1("x"), Unplugged()}},
        ScriptCase{"IgnoredWritesCountTowardTheUnplug", "on PIPE01 any ignore\nunplug after 2 transfers\n",
                   {W1("a"), Init(0), W1("b"), Unplugged()}},
        ScriptCase{"IgnoredReadsDoNotCountTowardTheUnplug", "on PIPE00 ignore\nunplug after 2 transfers\n",
                   {R1("", 1, 50, -1), R1("", 1, 50, -1), R1("", 1, 50, -1), W1("a"), Init(0), W1("b"), Unplugged()}},
        // Text, several actions a rule: an instrument's commands.
        ScriptCase{"TextCommandsAndRepliesWithEscapes",
                   "on PIPE01 text \"ID?\\n\" reply PIPE00 text \"QRV-1 \\\"x\\\"\\t\\\\\\x01\\r\\n\"\n"
                   "on PIPE01 text \"RATE \" * reply PIPE00 text \"OK\\n\"\n"
                   "default ignore\n",
                   {W1("ID?\n"), R1x("QRV-1 \"x\"\t\\\x01\r\n"), W1("RATE 1000\n"), R1x("OK\n"), W1("ID?"),
                    R1("", 1, 100, -1)}},
        ScriptCase{"TextMixedWithHex", "on PIPE01 01 text \"AB\" 02 reply PIPE00 text \"ok\" 0d 0a\n",
                   {W1("\x01" "AB\x02"), R1x("ok\r\n"), W1("\x01" "AB"), R1x("\x01" "AB")}},
        ScriptCase{"SeveralRepliesInTheirOrderOnBothPipes",
                   "on PIPE01 text \"GO\" reply PIPE00 text \"A\\n\" reply PIPE02 "
                   "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                   "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f reply PIPE00 text \"B\\n\"\n",
                   {W1("GO"), R2x(Counting(64), 64), R1x("A\n", 2), R1x("B\n", 2), R1("", 1, 100, -1)}},
        // Streams, read on PIPE00 in reads of exact lengths: a block shorter
        // than the packet size ends the read that takes it.
        ScriptCase{"StreamRunningFromThePlugInUntilItsCount",
                   "stream s on PIPE00 pattern text \"tick\" block 4 every 5 ms count 3 running\n",
                   {R1x("tick", 64), R1x("tick", 64), R1x("tick", 64), R1("", 1, 300, -1)}},
        ScriptCase{"StreamAtARate", "stream s on PIPE00 pattern 55 aa ff block 5 rate 100 per second count 2 running\n",
                   {R1x("\x55\xaa\xff\x55\xaa", 64), R1x("\x55\xaa\xff\x55\xaa", 64), R1("", 1, 300, -1)}},
        ScriptCase{"StreamStartedByARuleFromItsFirstBlockEachTime",
                   "stream c on PIPE00 counter block 6 numbered rate 200 per second count 2\n"
                   "on PIPE01 text \"GO\" start c\n",
                   {R1("", 1, 100, -1), W1("GO"), R1x(std::string("\0\0\0\0\x00\x01", 6), 64),
                    R1x(std::string("\x01\0\0\0\x02\x03", 6), 64), R1("", 1, 200, -1), W1("GO"),
                    R1x(std::string("\0\0\0\0\x00\x01", 6), 64), R1x(std::string("\x01\0\0\0\x02\x03", 6), 64)}},
        ScriptCase{"StreamStoppedByARule",
                   "stream s on PIPE00 pattern text \"U\" block 1 every 400 ms running\n"
                   "on PIPE01 text \"STOP\" stop s reply PIPE00 text \"ok\"\n",
                   {R1x("U", 64), W1("STOP"), R1x("ok", 64), R1("", 1, 800, -1)}},
        ScriptCase{"StreamFromAFileEndsAtItsEnd", "stream f on PIPE00 file script_reply.bin block 2 every 1 ms running\n",
                   {R1x(std::string("\x00\x10", 2), 64), R1x("\x20\x30", 64), R1x("\x40", 64), R1("", 1, 300, -1)}},
        ScriptCase{"StreamFromAFileStartsAgainForACount",
                   "stream f on PIPE00 file script_reply.bin block 2 every 1 ms count 4 running\n",
                   {R1x(std::string("\x00\x10", 2), 64), R1x("\x20\x30", 64), R1x("\x40", 64),
                    R1x(std::string("\x00\x10", 2), 64), R1("", 1, 300, -1)}},
        // Both blocks due at once, so that they are queued together and one
        // read takes them: at 1 ms apart, whether a read already waiting as
        // the first came also got the second was a matter of timing (under
        // Wine 10 it did not).
        ScriptCase{"StreamBlocksOfThePipesPacketSize",
                   "packet PIPE00 8\nstream c on PIPE00 counter rate 1000000 per second count 2 running\n",
                   {R1x(Counting(16), 16), R1("", 1, 300, -1)}},
        ScriptCase{"StreamOnPipe02", "stream d on PIPE02 counter block 64 rate 1000000 per second count 2 running\n",
                   {R2x(Counting(128), 128), R2("", 64, 300, -1)}},
        ScriptCase{"SeveralRepliesOneDelayed", "on PIPE01 any reply PIPE00 text \"late\" after 200 reply PIPE00 text \"now\"\n",
                   {W1("x"), R1x("now", 3), R1x("late", 4, 2000)}}),
    [](const ::testing::TestParamInfo<ScriptCase> &info) { return std::string(info.param.name); });

TEST_F(EndToEnd, BadScriptIsRefusedWithItsLineAndNothingIsPluggedIn)
{
    std::ofstream("bad_script.txt") << "on PIPE01 any reply PIPE00 01\n"
                                    << "on PIPE01 any reply PIPE01 02\n";
    const std::string path = FullPathOf("bad_script.txt");
    std::string output;
    EXPECT_EQ(RunDeviceCommand("run --script \"" + path + "\"", &output), 2);
    EXPECT_EQ(output, path + ":2: a reply goes to PIPE00 or PIPE02\n");
    EXPECT_EQ(USBInit(), -1) << "nothing was plugged in";
    DeleteFileA("bad_script.txt");
}

// The device reads a script's files where the script's folder says, not
// in its own working folder: beside the script, in a folder below it, and
// by a full path; a file of the same name in the test's folder is a decoy.
TEST_F(EndToEnd, ReplyFilesAreFoundFromTheScriptsFolder)
{
    CreateDirectoryA("e2e_scripts", nullptr);
    CreateDirectoryA("e2e_scripts\\replies", nullptr);
    CreateDirectoryA("e2e_elsewhere", nullptr);
    CreateDirectoryA("replies", nullptr);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"e2e_scripts/beside.bin", "beside"}, {"beside.bin", "decoy"},
        {"e2e_scripts/replies/below.bin", "below"}, {"replies/below.bin", "decoy"},
        {"e2e_elsewhere/full.bin", "full"}, {"e2e_scripts/full.bin", "decoy"}};
    for (const auto &file : files)
        std::ofstream(file.first, std::ios::binary) << file.second;
    std::ofstream("e2e_scripts/s.txt") << "on PIPE01 01 reply PIPE00 file beside.bin\n"
                                       << "on PIPE01 02 reply PIPE00 file replies/below.bin\n"
                                       << "on PIPE01 03 reply PIPE00 file \"" << FullPathOf("e2e_elsewhere/full.bin") << "\"\n";
    const bool plugged = device.Plug("--script \"" + FullPathOf("e2e_scripts/s.txt") + "\"");
    EXPECT_TRUE(plugged);
    if (plugged) {
        ASSERT_EQ(USBInit(), 0);
        PerformAll({W1("\x01"), R1x("beside", 64), W1("\x02"), R1x("below", 64), W1("\x03"), R1x("full", 64)});
    }
    for (const auto &file : files)
        DeleteFileA(file.first.c_str());
    DeleteFileA("e2e_scripts/s.txt");
    for (const char *dir : {"e2e_scripts\\replies", "e2e_scripts", "e2e_elsewhere", "replies"})
        RemoveDirectoryA(dir);
}

TEST_F(EndToEnd, AfterTheScriptUnpluggedTheDeviceStartPlugsItInAgain)
{
    std::ofstream("unplug_script.txt") << "unplug after 1 transfer\n";
    ASSERT_TRUE(device.Plug("--script \"" + FullPathOf("unplug_script.txt") + "\""));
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

// The log's lines as a row states them: without the `  (open N)` that ends
// a transfer's line, and where the row's line ends in '*', cut to the row's
// prefix (a time in the line, say).
std::vector<std::string> Stable(std::vector<std::string> lines, const std::vector<std::string> &expected)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string &line = lines[i];
        const size_t open = line.rfind("  (open ");
        if (open != std::string::npos && line.back() == ')')
            line.erase(open);
        if (i < expected.size() && !expected[i].empty() && expected[i].back() == '*') {
            const std::string prefix = expected[i].substr(0, expected[i].size() - 1);
            if (line.compare(0, prefix.size(), prefix) == 0)
                line = expected[i];
        }
    }
    return lines;
}

struct LogCase {
    const char *name;
    const char *script;
    std::vector<Step> steps;
    std::vector<std::string> lines; // the whole log, in order
    const char *options = "";       // the device's, beside --script and --log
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
    const std::string log = FullPathOf("device_log.txt");
    ASSERT_TRUE(device.Plug("--script \"" + FullPathOf("log_script.txt") + "\" --log \"" + log + "\" " +
                            GetParam().options));
    ASSERT_EQ(USBInit(), 0);
    PerformAll(GetParam().steps);
    device.Unplug();
    EXPECT_EQ(Stable(LogLines(log), GetParam().lines), GetParam().lines);
}

const std::string k4("\x11\x22\x33\x44", 4);

INSTANTIATE_TEST_SUITE_P(Outcomes, LogTest,
    ::testing::Values(
        LogCase{"WritesTakenRefusedAndReadsTaken", "on PIPE01 ff * refuse\n",
                {W1("\x01\x02\x03"), W1(std::string("\xff\x00", 2), -1), R1("\x01\x02\x03"), W2("hi")},
                {"PIPE01 write 3 01 02 03", "PIPE01 refused 2 ff 00", "PIPE00 read 3 01 02 03",
                 "PIPE03 write 2 68 69", "PIPE00 in all: 3 bytes queued (1 reply), 3 taken, 0 dropped",
                 "PIPE02 in all: 64 bytes queued (1 reply), 0 taken, 64 dropped: 64 at the unplug", "unplugged: stop"}},
        LogCase{"ReadRefused", "on PIPE00 refuse\n", {R1("", 4, 1000, -1)},
                {"PIPE00 read refused", "unplugged: stop"}},
        LogCase{"ReadIgnored", "on PIPE02 ignore\n", {W2("x"), R2("", 4, 50, -1)},
                {"PIPE03 write 1 78", "PIPE02 read ignored",
                 "PIPE02 in all: 64 bytes queued (1 reply), 0 taken, 64 dropped: 64 at the unplug", "unplugged: stop"}},
        LogCase{"ReadTimedOutWithNothingQueued", "", {R1("", 4, 50, -1)},
                {"PIPE00 closed with nothing queued", "unplugged: stop"}},
        LogCase{"ZeroLengthWriteIsAnOpenWithoutAWrite", "", {W1("")}, {"PIPE01 closed without a write", "unplugged: stop"}},
        LogCase{"ShortReadsRepeatTheReplyEachTimeNotTaken", "",
                {W1(k4), R1("\x11\x22", 2), R1("\x11\x22", 2), R1("\x11\x22\x33", 3), R1(k4)},
                {"PIPE01 write 4 11 22 33 44", "PIPE00 not taken 4 11 22 33 44",
                 "PIPE00 not taken (2nd time) 4 11 22 33 44", "PIPE00 not taken (3rd time) 4 11 22 33 44",
                 "PIPE00 read 4 11 22 33 44", "PIPE00 in all: 4 bytes queued (1 reply), 4 taken, 0 dropped", "unplugged: stop"}},
        LogCase{"UnplugByTheScriptsCount", "unplug after 2 transfers\n", {W1("x"), R1("x"), Unplugged()},
                {"PIPE01 write 1 78", "PIPE00 read 1 78", "PIPE00 in all: 1 byte queued (1 reply), 1 taken, 0 dropped",
                 "unplugged: the script's 'unplug after 2 transfers'"}},
        LogCase{"ShortReadsCountTowardTheUnplug", "unplug after 3 transfers\n",
                {W1(k4), R1("\x11\x22", 2), R1("\x11\x22", 2), Unplugged()},
                {"PIPE01 write 4 11 22 33 44", "PIPE00 not taken 4 11 22 33 44",
                 "PIPE00 not taken (2nd time) 4 11 22 33 44",
                 "PIPE00 in all: 4 bytes queued (1 reply), 0 taken, 4 dropped: 4 at the unplug",
                 "unplugged: the script's 'unplug after 3 transfers'"}},
        // A refused write's open holds no room for a transfer once its host
        // has closed it: the read after it is served, and it is the 2nd.
        LogCase{"RefusalLeavesRoomForTheNextTransfer", "on PIPE01 ff refuse\nunplug after 2 transfers\n",
                {W1("\x01"), R1("\x01", 1, 1000), Unplugged(), R1("", 1, 1000, -1)},
                {"PIPE01 write 1 01", "PIPE00 read 1 01", "PIPE00 in all: 1 byte queued (1 reply), 1 taken, 0 dropped",
                 "unplugged: the script's 'unplug after 2 transfers'"}},
        // Refusals every other write, a delayed reply, a read that times out
        // before it: every transfer counts once, and the 15th unplugs.
        LogCase{"UnplugComesAfterExactlyNTransfersOfAMixedScript",
                "on PIPE01 a5 5a * reply PIPE00 5a a5 01\non PIPE01 10 every 2 refuse\n"
                "on PIPE01 10 reply PIPE00 10 ff\non PIPE03 20 reply PIPE02 20 01 02 after 400\n"
                "on PIPE01 30 ignore\ndefault loopback\nunplug after 15 transfers\n",
                {W1(std::string("\xa5\x5a\x00\x01", 4)), R1("\x5a\xa5\x01", 3, 1000), W1("\x10"), R1("\x10\xff", 2, 1000),
                 W1("\x10", -1), W1("\x10"), R1("\x10\xff", 2, 1000), W1("\x10", -1), W2("\x20"),
                 R2("", 3, 100, -1), R2("\x20\x01\x02", 3, 2000), W1("\x77\x88"), R1("\x77\x88", 2, 1000),
                 W1x("a", 2000, 0), R1("a", 1, 1000), W1x("b", 2000, 0), Unplugged(), R1("", 1, 1000, -1)},
                {"PIPE01 write 4 a5 5a 00 01", "PIPE00 read 3 5a a5 01", "PIPE01 write 1 10", "PIPE00 read 2 10 ff",
                 "PIPE01 refused 1 10", "PIPE01 write 1 10", "PIPE00 read 2 10 ff", "PIPE01 refused 1 10",
                 "PIPE03 write 1 20", "PIPE02 closed with nothing queued", "PIPE02 read 64 20 01 02 00 00*",
                 "PIPE01 write 2 77 88", "PIPE00 read 2 77 88", "PIPE01 write 1 61", "PIPE00 read 1 61",
                 "PIPE01 write 1 62", "PIPE00 in all: 11 bytes queued (6 replies), 10 taken, 1 dropped: 1 at the unplug",
                 "PIPE02 in all: 64 bytes queued (1 reply), 64 taken, 0 dropped", "unplugged: the script's 'unplug after 15 transfers'"}},
        LogCase{"UnplugByTheScriptsTime", "unplug after 300 ms\n", {Unplugged()},
                {"unplugged: the script's 'unplug after 300 ms'"}},
        LogCase{"ReadPendingAtTheUnplug", "default ignore\nunplug after 300 ms\n",
                {W1("x"), R1("", 4, 20000, -1, 10000)},
                {"PIPE01 write 1 78", "PIPE00 read still open at the unplug: it fails",
                 "unplugged: the script's 'unplug after 300 ms'"}},
        LogCase{"TextAndSeveralReplies", "on PIPE01 text \"ID?\\n\" reply PIPE00 text \"OK\\n\" reply PIPE02 01\n",
                {W1("ID?\n"), R1x("OK\n"), R2x(std::string("\x01") + std::string(63, '\0'), 64)},
                {"PIPE01 write 4 49 44 3f 0a", "PIPE00 read 3 4f 4b 0a",
                 "PIPE02 read 64 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                 "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                 "PIPE00 in all: 3 bytes queued (1 reply), 3 taken, 0 dropped",
                 "PIPE02 in all: 64 bytes queued (1 reply), 64 taken, 0 dropped", "unplugged: stop"}},
        LogCase{"StalledWriteGivenUp", "on PIPE01 ff * stall\n", {W1x("\xff\x01", 200, -1)},
                {"PIPE01 stalled 2 ff 01", "PIPE01 stalled write given up by the host after *", "unplugged: stop"}},
        LogCase{"ReadClosedWithinTheReplyDelay", "", {R1("", 1, 50, -1)},
                {"PIPE00 closed within the reply delay", "unplugged: stop"}, "--delay 2000"},
        // `status` counts what is still queued, not what a read took;
        // `flush` says in the log what it dropped.
        LogCase{"StatusAndFlush", "on PIPE01 ff reply PIPE00 01 after 60000\non PIPE01 any reply PIPE00 text \"abc\"\n",
                {W1("1"), W1("2"), W1("3"), R1x("abc"), StatusSays("PIPE00: 2 replies queued (6 bytes), 0 reads waiting"),
                 StatusSays("PIPE02: 0 replies queued (0 bytes), 0 reads waiting"), W1("\xff"),
                 StatusSays("delayed replies not yet due: 1"), FlushSays("flushed 3 replies: PIPE00 2, PIPE02 0, 1 delayed\n"),
                 StatusSays("PIPE00: 0 replies queued (0 bytes), 0 reads waiting"), R1("", 3, 100, -1)},
                {"PIPE01 write 1 31", "PIPE01 write 1 32", "PIPE01 write 1 33", "PIPE00 read 3 61 62 63",
                 "PIPE01 write 1 ff", "flushed: PIPE00 2, PIPE02 0, 1 delayed", "PIPE00 closed with nothing queued",
                 "PIPE00 in all: 9 bytes queued (3 replies), 3 taken, 6 dropped: 6 by flush", "unplugged: stop"}}),
    [](const ::testing::TestParamInfo<LogCase> &info) { return std::string(info.param.name); });

TEST_F(EndToEnd, StalledWritePendsWhileTheDeviceServesOthers)
{
    std::ofstream("stall_script.txt") << "on PIPE01 ff * stall\n";
    const std::string log = FullPathOf("stall_log.txt");
    ASSERT_TRUE(device.Plug("--script \"" + FullPathOf("stall_script.txt") + "\" --log \"" + log + "\""));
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
