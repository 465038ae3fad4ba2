// The device's log options, as a user reads the file: which pipes' lines it
// keeps, the text column, the cut of a long block, and a log added to
// instead of started afresh; each transfer's line ends with the host's open
// it came on (one a call of the DLL's, counted from 1 at the plug-in). Each
// log is read once the device has ended.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "quorvel.h"

namespace {

// One call of the application's; a read must deliver bytes (answer 0), or
// answer -1 when bytes is empty.
struct Call {
    enum Op { Write1, Write2, Read1, Read2 } op;
    std::string bytes;
    DWORD length = 0; // a read's: 0 is the length of bytes
};

Call W1(const std::string &b) { return {Call::Write1, b}; }
Call W2(const std::string &b) { return {Call::Write2, b}; }
Call R1(const std::string &b, DWORD length = 0) { return {Call::Read1, b, length}; }
Call R2(const std::string &b, DWORD length = 0) { return {Call::Read2, b, length}; }

void Make(const Call &call, size_t index)
{
    const DWORD length = call.length != 0 ? call.length : DWORD(call.bytes.size());
    std::string got(length, '\0');
    switch (call.op) {
    case Call::Write1:
        EXPECT_EQ(WritePort1(call.bytes.data(), DWORD(call.bytes.size()), 0), 0) << "call " << index;
        return;
    case Call::Write2:
        EXPECT_EQ(WritePort2(call.bytes.data(), DWORD(call.bytes.size()), 0), 0) << "call " << index;
        return;
    case Call::Read1:
    case Call::Read2: {
        // A read with nothing to take gives up quickly: the log says so.
        const DWORD timeout = call.bytes.empty() ? 50 : 2000;
        const int answer = call.op == Call::Read1 ? ReadPort1(&got[0], length, timeout)
                                                  : ReadPort2(&got[0], length, timeout);
        EXPECT_EQ(answer, call.bytes.empty() ? -1 : 0) << "call " << index;
        if (answer == 0) {
            EXPECT_EQ(HexOf(got), HexOf(call.bytes)) << "call " << index;
        }
        return;
    }
    }
}

struct LogOptionCase {
    const char *name;
    const char *options; // beside --log FILE
    std::vector<Call> calls;
    std::vector<std::string> lines; // the whole log, in order
};

void PrintTo(const LogOptionCase &c, std::ostream *os) { *os << c.name; }

class LogOptionTest : public EndToEnd, public ::testing::WithParamInterface<LogOptionCase> {
protected:
    void TearDown() override
    {
        EndToEnd::TearDown();
        DeleteFileA(log.c_str());
    }
    const std::string log = FullPathOf("log_option_test.txt");
};

TEST_P(LogOptionTest, WritesTheLinesTheOptionsAskFor)
{
    ASSERT_TRUE(device.Plug(std::string(GetParam().options) + " --log \"" + log + "\""));
    ASSERT_EQ(USBInit(), 0);
    for (size_t i = 0; i < GetParam().calls.size(); ++i)
        Make(GetParam().calls[i], i);
    device.Unplug();
    EXPECT_EQ(LogLines(log), GetParam().lines);
}

const std::string kCommand("ID?\n\x01", 5);
// Past the log's 1 KiB: bytes that differ at every offset, so a shifted
// or misplaced cut shows.
const std::string kLong = Pattern(5000, 3);
const std::string kPadded = std::string("cd") + std::string(62, '\0'); // PIPE02 replies come in 64-byte packets

INSTANTIATE_TEST_SUITE_P(Options, LogOptionTest,
    ::testing::Values(
        LogOptionCase{"PipesKeepsOnlyTheLinesOfThosePipes", "--log-pipes PIPE01,PIPE02",
                      {W1("ab"), R1("ab"), R1(""), W2("cd"), R2(kPadded)},
                      {"PIPE01 write 2 61 62  (open 1)", "PIPE02 read 64" + HexOf(kPadded) + "  (open 5)",
                       "PIPE02 in all: 64 bytes queued (1 reply), 64 taken, 0 dropped", "unplugged: stop"}},
        LogOptionCase{"PipesOfOneReadPipeKeepsItsEvents", "--log-pipes PIPE00",
                      {W1("ab"), R1("ab"), R1(""), W2("cd"), R2(kPadded)},
                      {"PIPE00 read 2 61 62  (open 2)", "PIPE00 closed with nothing queued  (open 3)",
                       "PIPE00 in all: 2 bytes queued (1 reply), 2 taken, 0 dropped", "unplugged: stop"}},
        LogOptionCase{"AsciiAddsTheBytesAsTextPrintableOnly", "--log-ascii",
                      {W1(kCommand), R1(kCommand), W1("|a b|")},
                      {"PIPE01 write 5 49 44 3f 0a 01  |ID?..|  (open 1)", "PIPE00 read 5 49 44 3f 0a 01  |ID?..|  (open 2)",
                       "PIPE01 write 5 7c 61 20 62 7c  ||a b||  (open 3)",
                       "PIPE00 in all: 10 bytes queued (2 replies), 5 taken, 5 dropped: 5 at the unplug", "unplugged: stop"}},
        LogOptionCase{"ALongBlockIsCutAfterItsFirstKilobyteWithTheRestCounted", "",
                      {W1(kLong), R1(kLong)},
                      {"PIPE01 write 5000" + HexOf(kLong.substr(0, 1024)) + " ... (3976 more bytes)  (open 1)",
                       "PIPE00 read 5000" + HexOf(kLong.substr(0, 1024)) + " ... (3976 more bytes)  (open 2)",
                       "PIPE00 in all: 5000 bytes queued (1 reply), 5000 taken, 0 dropped", "unplugged: stop"}},
        LogOptionCase{"AKilobyteBlockIsShownWhole", "--log-ascii",
                      {W1(std::string(1024, 'k'))},
                      {"PIPE01 write 1024" + HexOf(std::string(1024, 'k')) + "  |" + std::string(1024, 'k') + "|  (open 1)",
                       "PIPE00 in all: 1024 bytes queued (1 reply), 0 taken, 1024 dropped: 1024 at the unplug",
                       "unplugged: stop"}}),
    [](const ::testing::TestParamInfo<LogOptionCase> &info) { return std::string(info.param.name); });

TEST_F(EndToEnd, LogAppendAddsToTheFileWhichOtherwiseStartsAfresh)
{
    const std::string log = FullPathOf("log_append_test.txt");
    // Each run's write is echoed and never read: its account says so.
    const std::string unread = "PIPE00 in all: 1 byte queued (1 reply), 0 taken, 1 dropped: 1 at the unplug";
    const struct {
        const char *options;
        const char *write; // "": none
        std::vector<std::string> lines;
    } runs[] = {
        {"", "1", {"PIPE01 write 1 31  (open 1)", unread, "unplugged: stop"}},
        {"--log-append", "2",
         {"PIPE01 write 1 31  (open 1)", unread, "unplugged: stop", "PIPE01 write 1 32  (open 1)", unread,
          "unplugged: stop"}},
        {"--log-append", "",
         {"PIPE01 write 1 31  (open 1)", unread, "unplugged: stop", "PIPE01 write 1 32  (open 1)", unread,
          "unplugged: stop", "unplugged: stop"}},
        {"", "", {"unplugged: stop"}},
    };
    for (size_t i = 0; i < sizeof runs / sizeof runs[0]; ++i) {
        ASSERT_TRUE(device.Plug(std::string(runs[i].options) + " --log \"" + log + "\"")) << "run " << i;
        ASSERT_EQ(USBInit(), 0) << "run " << i;
        if (*runs[i].write != '\0') {
            EXPECT_EQ(WritePort1(runs[i].write, 1, 0), 0) << "run " << i;
        }
        device.Unplug();
        EXPECT_EQ(LogLines(log), runs[i].lines) << "run " << i;
    }
    DeleteFileA(log.c_str());
}

} // namespace
