// send and recv on the fake: the pipe each port opens, the time-out each
// wait is given, the bytes the driver is handed and the bytes printed or
// written of what it delivered, and the line and exit code of each failure.
#include <gmock/gmock.h>

#include "tool_fake.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// --- Which pipe, which length, which time-out ------------------------------

struct TransferCase {
    // Ends up as the last part of the test's name through the lambda at the end of the suite, so
    // it must be unique in the suite and hold only letters, digits and underscores, or googletest
    // refuses it.
    const char *name;
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<std::string> transfers; // as Transfers() tells them
    // Plans for the writes of the run, used in order. A transfer past the end of the list
    // completes at once: in loop_blocks_of_the_size_given the second write has no plan, and no
    // wait follows it in the log.
    std::vector<fake::Io> writes = {};
    std::vector<fake::Io> reads = {};
};

// googletest finds this overload by the argument's type, so it has to stay in the type's
// namespace. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const TransferCase &c, std::ostream *out)
{
    *out << c.name;
}

class Transfer : public ToolOnFake, public ::testing::WithParamInterface<TransferCase> {};

// Runs one command line against the scripted fake and compares the whole log. For example, "send 2
// 01 02 --timeout 250" must open PIPE03, write 2 bytes and wait 250 ms, in that order and with
// nothing else logged.
TEST_P(Transfer, ReachesThePipeWithItsTimeOut)
{
    const TransferCase &c = GetParam();
    // The plans have to be in place before the run, because the command makes its transfers inside
    // RunInProcess.
    fake::Scripted().writes = c.writes;
    fake::Scripted().reads = c.reads;
    const InProcessRun run = RunInProcess(c.arguments);
    // The loop rows expect 1 here, since the fake's bytes never match the pattern sent; what those
    // rows are after is the log below.
    EXPECT_EQ(run.exitCode, c.exitCode) << Shown(run);
    // ElementsAreArray wants the same length and order, so an extra open or a wait that should not
    // happen fails the row as surely as a missing one.
    EXPECT_THAT(Transfers(), ElementsAreArray(c.transfers)) << Shown(run);
}

// Each transfer pends until its wait begins, so that the wait, and the
// time-out it was given, shows in the log.
INSTANTIATE_TEST_SUITE_P(Commands, Transfer, ::testing::Values(
    TransferCase{"send_port1_waits_1000_ms_unless_told", {"send", "1", "01"}, 0,
                 {"open PIPE01 overlapped", "write pipe 1", "wait event 1000"}, {EndsDuringTheWait()}},
    TransferCase{"send_port2_with_its_time_out", {"send", "2", "01", "02", "--timeout", "250"}, 0,
                 {"open PIPE03 overlapped", "write pipe 2", "wait event 250"}, {EndsDuringTheWait()}},
    TransferCase{"send_without_time_out", {"send", "1", "--text", "abc", "--timeout", "inf"}, 0,
                 {"open PIPE01 overlapped", "write pipe 3", "wait event INFINITE"}, {EndsDuringTheWait()}},
    TransferCase{"send_time_out_0", {"send", "2", "ff", "--timeout", "0"}, 0,
                 {"open PIPE03 overlapped", "write pipe 1", "wait event 0"}, {EndsDuringTheWait()}},
    TransferCase{"recv_port1_waits_1000_ms_unless_told", {"recv", "1", "4"}, 0,
                 {"open PIPE00 overlapped", "read pipe 4", "wait event 1000"}, {}, {EndsDuringTheWait()}},
    // ReadPort2 reads whole 64-byte packets.
    TransferCase{"recv_port2_with_its_time_out", {"recv", "2", "5", "--timeout", "7"}, 0,
                 {"open PIPE02 overlapped", "read pipe 64", "wait event 7"}, {}, {EndsDuringTheWait()}},
    TransferCase{"recv_length_in_hex", {"recv", "1", "0x41", "--timeout", "inf"}, 0,
                 {"open PIPE00 overlapped", "read pipe 65", "wait event INFINITE"}, {}, {EndsDuringTheWait()}},
    // The fake's bytes are not the pattern: a mismatch, then a drain whose
    // first read fails at once.
    TransferCase{"loop_port1_waits_1000_ms_unless_told", {"loop", "--count", "1", "--size", "2"}, 1,
                 {"open PIPE01 overlapped", "write pipe 2", "wait event 1000", "open PIPE00 overlapped",
                  "read pipe 2", "wait event 1000", "open PIPE00 overlapped", "read pipe 2"},
                 {EndsDuringTheWait()}, {EndsDuringTheWait(), Fails(ERROR_GEN_FAILURE)}},
    TransferCase{"loop_port2_with_its_time_out", {"loop", "--port", "2", "--count", "1", "--size", "3", "--timeout", "30"},
                 1,
                 {"open PIPE03 overlapped", "write pipe 3", "wait event 30", "open PIPE02 overlapped",
                  "read pipe 64", "wait event 30", "open PIPE02 overlapped", "read pipe 64"},
                 {EndsDuringTheWait()}, {EndsDuringTheWait(), Fails(ERROR_GEN_FAILURE)}},
    TransferCase{"loop_blocks_of_the_size_given", {"loop", "--count", "2", "--size", "100", "--timeout", "inf"}, 1,
                 {"open PIPE01 overlapped", "write pipe 100", "wait event INFINITE", "open PIPE00 overlapped",
                  "read pipe 100", "wait event INFINITE", "open PIPE00 overlapped", "read pipe 100",
                  "open PIPE01 overlapped", "write pipe 100", "open PIPE00 overlapped", "read pipe 100",
                  "open PIPE00 overlapped", "read pipe 100"},
                 {EndsDuringTheWait()},
                 {EndsDuringTheWait(), Fails(ERROR_GEN_FAILURE), Completes(), Fails(ERROR_GEN_FAILURE)}}),
    [](const ::testing::TestParamInfo<TransferCase> &info) { return std::string(info.param.name); });

// --- The bytes a write hands the driver ------------------------------------

struct SendCase {
    const char *name;
    std::vector<std::string> arguments;
    // One string for one write. With driver_takes_part it is the 2 bytes taken, not the 3 offered.
    // A literal holding a zero byte needs its length given, as in the file row, or the string
    // would end at the zero.
    std::string handed; // the bytes the driver took
    std::string line;   // what send prints
    // Left empty, the driver takes all it is given; Completes(2) or EndsDuringTheWait(1) makes it
    // take fewer.
    std::vector<fake::Io> writes = {};
};

void PrintTo(const SendCase &c, std::ostream *out)
{
    *out << c.name;
}

class Send : public ToolOnFake, public ::testing::WithParamInterface<SendCase> {
protected:
    // Runs once, before the first row. The rows build the same paths with TempPath when the suite
    // is registered, but the files are only opened when a row runs, so writing them here is early
    // enough.
    static void SetUpTestSuite()
    {
        // This static function hides the one of the base class, so googletest would not call that
        // one by itself.
        ToolOnFake::SetUpTestSuite();
        // Five bytes that text handling would spoil: a zero that ends a C string, 0xff that is not
        // valid UTF-8, and a newline that text mode might translate. The length is explicit
        // because the literal has a zero inside.
        WriteFileBytes(TempPath("quorvel_fake_send.bin"), std::string("ab\0\xff\n", 5));
        WriteFileBytes(TempPath("quorvel_fake_empty.bin"), "");
    }
};

// Follows the data from the command line to the driver, then checks that the printed count agrees
// with what the driver took, which may be less than what was given.
TEST_P(Send, HandsTheDriverTheBytes)
{
    const SendCase &c = GetParam();
    fake::Scripted().writes = c.writes;
    const InProcessRun run = RunInProcess(c.arguments);
    EXPECT_EQ(run.exitCode, 0) << Shown(run);
    // ElementsAre with one argument also demands exactly one write. An empty text or file
    // therefore still has to reach the driver, as a single write of no bytes.
    EXPECT_THAT(fake::Written(), ElementsAre(c.handed)) << Shown(run);
    EXPECT_THAT(run.out, ElementsAre(c.line)) << Shown(run);
    // A write cut short is no failure: the exit code stays 0, the count goes to stdout, and stderr
    // stays empty.
    EXPECT_TRUE(run.err.empty()) << Shown(run);
}

// The hex rows mix prefixes and separators: "0x01", "0XA0:ff" and "7f,80" join into the five bytes
// 01 a0 ff 7f 80. In text_as_utf8 the accented letter takes two bytes, which makes 4 for three
// characters. One byte is told in the singular.
INSTANTIATE_TEST_SUITE_P(Data, Send, ::testing::Values(
    SendCase{"hex_words", {"send", "1", "0x01", "0XA0:ff", "7f,80"}, "\x01\xa0\xff\x7f\x80", "sent 5 bytes to port 1"},
    SendCase{"hex_one_byte", {"send", "2", "AB"}, "\xab", "sent 1 byte to port 2"},
    SendCase{"text_as_utf8", {"send", "1", "--text", "h\xc3\xa9!"}, "h\xc3\xa9!", "sent 4 bytes to port 1"},
    SendCase{"text_empty", {"send", "2", "--text", ""}, "", "sent 0 bytes to port 2"},
    SendCase{"file", {"send", "1", "@" + TempPath("quorvel_fake_send.bin")}, std::string("ab\0\xff\n", 5),
             "sent 5 bytes to port 1"},
    SendCase{"file_empty", {"send", "1", "@" + TempPath("quorvel_fake_empty.bin")}, "", "sent 0 bytes to port 1"},
    // The driver may take fewer bytes than it was given, and send says so.
    SendCase{"driver_takes_part", {"send", "1", "010203"}, "\x01\x02", "sent 2 of 3 bytes to port 1", {Completes(2)}},
    SendCase{"driver_takes_part_after_a_wait", {"send", "2", "--text", "hello"}, "h", "sent 1 of 5 bytes to port 2",
             {EndsDuringTheWait(1)}}),
    [](const ::testing::TestParamInfo<SendCase> &info) { return std::string(info.param.name); });

// --- What a read prints: the count, and a dump of exactly those bytes ------

struct RecvCase {
    const char *name;
    std::vector<std::string> arguments;
    // Completes() without a number fills the whole request; with a number, only that many bytes
    // come.
    std::vector<fake::Io> reads;
    std::vector<std::string> out; // every line, in order
};

void PrintTo(const RecvCase &c, std::ostream *out)
{
    *out << c.name;
}

class Recv : public ToolOnFake, public ::testing::WithParamInterface<RecvCase> {};

// The dumps are xxd's for the fake's bytes (01 02 03 ...).
TEST_P(Recv, PrintsWhatCame)
{
    const RecvCase &c = GetParam();
    fake::Scripted().reads = c.reads;
    const InProcessRun run = RunInProcess(c.arguments);
    EXPECT_EQ(run.exitCode, 0) << Shown(run);
    // Compares all of stdout, so a dump line too many, or one made from bytes that did not come,
    // fails the row.
    EXPECT_THAT(run.out, ElementsAreArray(c.out)) << Shown(run);
    EXPECT_TRUE(run.err.empty()) << Shown(run);
}

// A dump line holds 16 bytes, so 40 bytes make lines of 16, 16 and 8 at offsets 00, 10 and 20. A
// short line is padded to keep the text column in place. Bytes 01 to 1f show as dots, while 20
// shows as the space it is. A read of nothing prints the count and no dump.
INSTANTIATE_TEST_SUITE_P(Reads, Recv, ::testing::Values(
    RecvCase{"fewer_than_asked", {"recv", "1", "64"}, {Completes(5)},
             {"received 5 bytes from port 1", "00000000: 0102 0304 05                             ....."}},
    RecvCase{"one_byte", {"recv", "2", "16"}, {Completes(1)},
             {"received 1 byte from port 2", "00000000: 01                                       ."}},
    RecvCase{"three_lines", {"recv", "1", "40"}, {Completes()},
             {"received 40 bytes from port 1", "00000000: 0102 0304 0506 0708 090a 0b0c 0d0e 0f10  ................",
              "00000010: 1112 1314 1516 1718 191a 1b1c 1d1e 1f20  ............... ",
              "00000020: 2122 2324 2526 2728                      !\"#$%&'("}},
    // ReadPort2 reads a whole packet and hands over only what was asked.
    RecvCase{"port2_staged", {"recv", "2", "18"}, {Completes()},
             {"received 18 bytes from port 2", "00000000: 0102 0304 0506 0708 090a 0b0c 0d0e 0f10  ................",
              "00000010: 1112                                     .."}},
    RecvCase{"after_a_wait", {"recv", "1", "8", "--timeout", "inf"}, {EndsDuringTheWait(3)},
             {"received 3 bytes from port 1", "00000000: 0102 03                                  ..."}},
    RecvCase{"nothing", {"recv", "1", "0"}, {}, {"received 0 bytes from port 1"}}),
    [](const ::testing::TestParamInfo<RecvCase> &info) { return std::string(info.param.name); });

// --out: the file holds exactly the bytes that came, not the whole buffer.
TEST_F(ToolOnFake, RecvOutWritesOnlyTheBytesThatCame)
{
    const std::string path = TempPath("quorvel_fake_recv.bin");
    // Both ports are tried because they read differently: port 2 fetches whole packets and then
    // hands over a part.
    for (const char *port : {"1", "2"}) {
        // Each pass starts from a clean fake, so the device and the read plan have to be set again
        // after the reset.
        fake::Reset();
        fake::Interface device;
        device.path = DEVICE;
        fake::Scripted().interfaces = {device};
        fake::Scripted().reads = {Completes(7)};
        // The old content is 40 bytes long, more than the 7 that come. If recv wrote over it
        // without truncating, the tail would remain and the comparison below would fail.
        WriteFileBytes(path, "left from before, longer than what comes");
        // Asks for 100 bytes while 7 come, so writing out the whole buffer would show as a file
        // that is too long.
        const InProcessRun run = RunInProcess({"recv", port, "100", "--out", path});
        EXPECT_EQ(run.exitCode, 0) << Shown(run);
        EXPECT_EQ(ReadFileBytes(path), fake::Delivered(7)) << "port " << port << "\n" << Shown(run);
        // With --out the count line names the file and is the only line: no dump is printed.
        EXPECT_THAT(run.out, ElementsAre("received 7 bytes from port " + std::string(port) + " into " + path))
            << Shown(run);
    }
    DeleteFileA(path.c_str());
}

// --- Failures: exit 1, one line naming the call and the reason -------------

struct FailureCase {
    const char *name;
    std::vector<std::string> arguments;
    // False takes the device away before the run.
    bool present;
    // A regular expression, so the literal parentheses in a line have to be escaped.
    std::string line; // the one stderr line; the reason's code is checked apart
    std::vector<fake::Io> writes = {};
    std::vector<fake::Io> reads = {};
    // False makes the test demand that no pipe was touched; true demands nothing either way.
    bool touchesPipes = true;
    std::string refusedPipe = {}; // every open of it fails
};

void PrintTo(const FailureCase &c, std::ostream *out)
{
    *out << c.name;
}

class Failure : public ToolOnFake, public ::testing::WithParamInterface<FailureCase> {};

// Sets up one cause of failure, by a missing device, a planned transfer error or a refused open,
// and checks the single line on stderr against both the row's pattern and the DLL's own last
// reason.
TEST_P(Failure, AnswersOneWithTheReason)
{
    const FailureCase &c = GetParam();
    if (!c.present)
        Unplug();
    fake::Scripted().writes = c.writes;
    fake::Scripted().reads = c.reads;
    // The fake knows a pipe by its full path, the device path, a backslash and the pipe's name. An
    // empty name means that no open is refused.
    if (!c.refusedPipe.empty())
        fake::Scripted().openErrors[DEVICE + "\\" + c.refusedPipe] = ERROR_FILE_NOT_FOUND;
    const InProcessRun run = RunInProcess(c.arguments);
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    // ASSERT rather than EXPECT, because err[0] is read below and would be out of bounds if
    // nothing had been printed.
    ASSERT_EQ(run.err.size(), 1U) << Shown(run);
    EXPECT_TRUE(AnyLineMatches(run.err, c.line)) << "expected " << c.line << "\n" << Shown(run);
    // The reason is the one the DLL left for the call that failed.
    EXPECT_NE(run.err[0].find(LastReasonSet()), std::string::npos) << LastReasonSet() << "\n" << Shown(run);
    if (!c.touchesPipes) {
        // ElementsAre() without arguments matches only an empty list: the command must give up
        // before it opens a pipe.
        EXPECT_THAT(Transfers(), ElementsAre()) << Shown(run);
    }
}

// Error 1167 is ERROR_DEVICE_NOT_CONNECTED. The message text after the code is left open, since it
// comes from the system.
const char NO_DEVICE[] = R"(quorvel: no device: USBInit answered -1: error 1167: .+ \(quorvel list tells more\))";

// Pends(-1) never completes, so the wait has to run out, which gives 1460 (ERROR_TIMEOUT).
// Fails(ERROR_GEN_FAILURE) gives 31, and the refused PIPE02 gives 2 (ERROR_FILE_NOT_FOUND). Rows
// with \d+ accept whatever code is reported there, and the reason check in the test still ties it
// to the DLL's.
INSTANTIATE_TEST_SUITE_P(Commands, Failure, ::testing::Values(
    FailureCase{"send_no_device", {"send", "1", "01"}, false, NO_DEVICE, {}, {}, false},
    FailureCase{"recv_no_device", {"recv", "2", "4"}, false, NO_DEVICE, {}, {}, false},
    FailureCase{"recv_out_no_device", {"recv", "1", "4", "--out", TempPath("quorvel_fake_none.bin")}, false, NO_DEVICE,
                {}, {}, false},
    FailureCase{"loop_no_device", {"loop", "--count", "3"}, false, NO_DEVICE, {}, {}, false},
    FailureCase{"send_write_fails", {"send", "1", "01"}, true, R"(quorvel: WritePort1Ex answered -1: error \d+: .+)",
                {Fails(ERROR_GEN_FAILURE)}},
    FailureCase{"send_write_times_out", {"send", "2", "01", "--timeout", "20"}, true,
                R"(quorvel: WritePort2Ex answered -1: error 1460: .+)", {Pends(-1)}},
    FailureCase{"recv_times_out", {"recv", "1", "4", "--timeout", "20"}, true,
                R"(quorvel: no data within 20 ms: ReadPort1Ex answered -1: error 1460: .+)", {}, {Pends(-1)}},
    // Only a time-out is "no data within": a failure of another kind is
    // told by its reason alone.
    FailureCase{"recv_fails_otherwise", {"recv", "1", "4"}, true, R"(quorvel: ReadPort1Ex answered -1: error 31: .+)", {},
                {Fails(ERROR_GEN_FAILURE)}},
    FailureCase{"recv_pipe_gone", {"recv", "2", "4", "--timeout", "300"}, true,
                R"(quorvel: ReadPort2Ex answered -1: error 2: .+)", {}, {}, true, "PIPE02"},
    FailureCase{"recv_fails_without_time_out", {"recv", "2", "4", "--timeout", "inf"}, true,
                R"(quorvel: ReadPort2Ex answered -1: error \d+: .+)", {}, {Fails(ERROR_GEN_FAILURE)}}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

} // namespace
