// The command line on the fake: a bad one is one line on stderr and exit 2
// before anything reaches the device; every value it allows at its limits
// is taken; --help is the usage and exit 0 for every command.
#include <gmock/gmock.h>

#include "tool_fake.h"

using ::testing::ElementsAre;

namespace {

struct RefusedCase {
    // The name generator at the end of the list makes this the test's suffix, so it must be unique
    // there and hold only letters, digits and underscores, or GoogleTest stops at registration.
    const char *name;
    std::vector<std::string> arguments;
    // 2 where the arguments themselves are wrong. send_file_too_large expects 1: its arguments are
    // well formed, and it is the file's size that is refused.
    int exitCode;
    // A regular expression that must match the whole line, so literal parentheses and dots are
    // escaped and wording left open needs .* on both sides.
    std::string line; // the one stderr line
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// without it a failure would show the parameter as raw bytes.
void PrintTo(const RefusedCase &c, std::ostream *out)
{
    *out << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one ToolOnFake already derives from.
class Refused : public ToolOnFake, public ::testing::WithParamInterface<RefusedCase> {
protected:
    // Hides ToolOnFake's static function of the same name, and GoogleTest calls only this one for
    // the suite.
    static void SetUpTestSuite()
    {
        // Without this call the DLL's imports would still be the real ones when this suite runs
        // first, and SetUp would fail each test. When an earlier suite has redirected them it
        // returns at once.
        ToolOnFake::SetUpTestSuite();
        // 5 GiB whose bytes take no disk space: the end set, nothing written.
        const HANDLE file = CreateFileA(TempPath("quorvel_fake_large.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER end;
        // 5 * 2^30 is 5368709120, the size send_file_too_large expects in its message and more
        // than the 4294967295 a 32-bit count can hold. The LL keeps the shift from overflowing
        // int.
        end.QuadPart = 5LL << 30;
        // SetEndOfFile cuts or extends the file at the current position, so the pointer has to
        // move first. The result is kept for later because a failed ASSERT returns, which would
        // leave the handle open.
        const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
        CloseHandle(file);
        ASSERT_TRUE(sized);
        // A file left under this name would turn send_missing_file into a real send. Usually there
        // is nothing to delete, so the result is ignored.
        DeleteFileA(TempPath("quorvel_fake_missing.bin").c_str());
    }
    // Runs after the suite's last case, since the large file has to exist whichever order the
    // cases run in.
    static void TearDownTestSuite() { DeleteFileA(TempPath("quorvel_fake_large.bin").c_str()); }
};

TEST_P(Refused, SaysWhyBeforeTouchingTheDevice)
{
    const RefusedCase &c = GetParam();
    const InProcessRun run = RunInProcess(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << Shown(run);
    EXPECT_TRUE(run.out.empty()) << Shown(run);
    // Exactly one line: a usage text or a second message after the reason fails here.
    ASSERT_EQ(run.err.size(), 1U) << Shown(run);
    EXPECT_TRUE(AnyLineMatches(run.err, c.line)) << "expected " << c.line << "\n" << Shown(run);
    // Not even USBInit ran.
    EXPECT_EQ(UsbInitRuns(), 0U) << Shown(run);
    // ElementsAre with no arguments matches only an empty list. This is wider than the count
    // above, which looks at SetupDiGetClassDevsA alone.
    EXPECT_THAT(fake::CallNames(), ElementsAre()) << Shown(run);
}

// Opening a file for writing does not create its folder, so recv --out fails on this path.
const std::string NO_FOLDER = TempPath("quorvel no such folder\\out.bin");

INSTANTIATE_TEST_SUITE_P(CommandLines, Refused, ::testing::Values(
    RefusedCase{"no_command", {}, 2, R"(quorvel: no command given \(quorvel --help lists them\))"},
    RefusedCase{"unknown_command", {"sned", "1", "01"}, 2, R"(quorvel: unknown command 'sned' \(quorvel --help lists them\))"},
    RefusedCase{"send_no_port", {"send"}, 2, R"(quorvel: .*PORT.*)"},
    RefusedCase{"send_port_0", {"send", "0", "01"}, 2, R"(quorvel: PORT: port must be 1 or 2, not '0')"},
    RefusedCase{"send_port_word", {"send", "one", "01"}, 2, R"(quorvel: PORT: port must be 1 or 2, not 'one')"},
    RefusedCase{"send_no_data", {"send", "2"}, 2, R"(quorvel: send needs DATA \(hex bytes, @file\) or --text .*)"},
    RefusedCase{"send_data_and_text", {"send", "1", "01", "--text", "a"}, 2, R"(quorvel: .*excludes.*)"},
    RefusedCase{"send_text_unknown_escape", {"send", "1", "--text", "ID?\\q"}, 2,
                R"(quorvel: --text: unknown escape '\\q' in a text \(known: .*\))"},
    RefusedCase{"send_text_short_hex_escape", {"send", "1", "--text", "\\x4"}, 2,
                R"(quorvel: --text: '\\x' in a text takes two hex digits: found '\\x4')"},
    RefusedCase{"send_text_lone_backslash", {"send", "1", "--text", "ab\\"}, 2,
                R"(quorvel: --text: a text cannot end with a lone '\\' \(a backslash is '\\\\'\))"},
    RefusedCase{"send_two_files", {"send", "1", "@a.bin", "@b.bin"}, 2, R"(quorvel: @file must be the only DATA)"},
    RefusedCase{"send_file_and_hex", {"send", "1", "@a.bin", "01"}, 2, R"(quorvel: @file must be the only DATA)"},
    RefusedCase{"send_missing_file", {"send", "1", "@" + TempPath("quorvel_fake_missing.bin")}, 2,
                R"(quorvel: cannot read file '.*quorvel_fake_missing\.bin')"},
    RefusedCase{"send_odd_digits", {"send", "1", "0a0"}, 2, R"(quorvel: bad hex '0a0': 3 digits, not whole bytes .*)"},
    RefusedCase{"send_file_too_large", {"send", "2", "@" + TempPath("quorvel_fake_large.bin")}, 1,
                R"(quorvel: file '.*quorvel_fake_large\.bin' has 5368709120 bytes, more than the 4294967295 bytes a write takes)"},
    RefusedCase{"send_timeout_word", {"send", "1", "01", "--timeout", "soon"}, 2,
                R"(quorvel: .*'soon' is not a time-out \(milliseconds below 4294967295, or inf\))"},
    RefusedCase{"recv_no_length", {"recv", "1"}, 2, R"(quorvel: .*LENGTH.*)"},
    RefusedCase{"recv_length_word", {"recv", "1", "12a"}, 2, R"(quorvel: .*'12a' is not a length \(bytes, decimal or 0x\.\.\.\))"},
    RefusedCase{"recv_length_bare_0x", {"recv", "1", "0x"}, 2, R"(quorvel: .*'0x' is not a length .*)"},
    RefusedCase{"recv_length_over_32_bits", {"recv", "1", "4294967296"}, 2,
                R"(quorvel: .*length 4294967296 is over 0xFFFFFFFF, the largest a read takes)"},
    RefusedCase{"recv_port2_over_its_limit", {"recv", "2", "4294967233"}, 2,
                R"(quorvel: length 0xFFFFFFC1 is over ReadPort2's limit, 0xFFFFFFC0 .*)"},
    RefusedCase{"recv_timeout_infinite_as_a_number", {"recv", "1", "4", "--timeout", "4294967295"}, 2,
                R"(quorvel: .*'4294967295' is not a time-out .*)"},
    RefusedCase{"recv_out_unwritable", {"recv", "1", "4", "--out", NO_FOLDER}, 2,
                R"(quorvel: cannot write file '.*quorvel no such folder\\out\.bin')"},
    RefusedCase{"loop_size_0", {"loop", "--size", "0"}, 2, R"(quorvel: --size.*)"},
    RefusedCase{"loop_size_over_16_MiB", {"loop", "--size", "16777217"}, 2, R"(quorvel: --size.*)"},
    RefusedCase{"loop_count_0", {"loop", "--count", "0"}, 2, R"(quorvel: --count.*)"},
    RefusedCase{"loop_seconds_0", {"loop", "--seconds", "0"}, 2, R"(quorvel: --seconds.*)"},
    RefusedCase{"loop_count_and_seconds", {"loop", "--count", "5", "--seconds", "1"}, 2, R"(quorvel: .*excludes.*)"},
    RefusedCase{"loop_port_3", {"loop", "--port", "3"}, 2, R"(quorvel: --port: port must be 1 or 2, not '3')"},
    RefusedCase{"watch_interval_under_10", {"watch", "--interval", "9"}, 2, R"(quorvel: --interval.*)"},
    RefusedCase{"watch_interval_over_an_hour", {"watch", "--interval", "3600001"}, 2, R"(quorvel: --interval.*)"},
    RefusedCase{"watch_events_word", {"watch", "--events", "two"}, 2, R"(quorvel: .*--events.*)"},
    RefusedCase{"list_extra_word", {"list", "all"}, 2, R"(quorvel: .*all.*)"},
    RefusedCase{"version_option", {"version", "--full"}, 2, R"(quorvel: .*--full.*)"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// More than a 32-bit process can hold, told before the device is asked:
// a file to send, a buffer to read into. (The 64-bit tool holds them.)
TEST_F(ToolOnFake, MoreThanMemoryHoldsIsOneLine)
{
    // Checked before the file is made, because GTEST_SKIP returns from the test and would leave
    // the file behind.
    if (sizeof(void *) != 4)
        GTEST_SKIP() << "a 64-bit process holds these";
    const std::string path = TempPath("quorvel_fake_3gib.bin");
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    // 3221225472 bytes: under the 4294967295 a write takes, so the refusal has to come from memory
    // and not from the size check that send_file_too_large meets.
    end.QuadPart = 3LL << 30;
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    ASSERT_TRUE(sized);
    // 0xF0000000 is 4026531840, likewise below port 1's limit of 0xFFFFFFFF, so the length itself
    // is valid and only the buffer is too big. That is why both cases exit with 1 and not 2.
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {{"send", "1", "@" + path},
         R"(quorvel: file '.*quorvel_fake_3gib\.bin' has 3221225472 bytes, more than quorvel\.exe can hold in memory)"},
        {{"recv", "1", "0xF0000000"},
         R"(quorvel: a read of 4026531840 bytes needs more memory than quorvel\.exe can have \(a 32-bit process holds about 2 GiB; bin/x64/quorvel\.exe reads more\))"},
    };
    // The loop uses EXPECT and not ASSERT, so a failing case keeps neither the other from running
    // nor the 3 GiB file from being deleted.
    for (const auto &c : cases) {
        const InProcessRun run = RunInProcess(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << Shown(run);
        EXPECT_EQ(run.err.size(), 1U) << Shown(run);
        EXPECT_TRUE(AnyLineMatches(run.err, c.line)) << "expected " << c.line << "\n" << Shown(run);
    }
    EXPECT_EQ(UsbInitRuns(), 0U);
    DeleteFileA(path.c_str());
}

// Values at the limits the help states are taken: each command runs as far
// as asking USBInit, which finds no device.
class Taken : public ToolOnFake, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(Taken, RunsTheCommand)
{
    // With no device each command ends after its first USBInit, so a count of 4294967295 or
    // 1000000 seconds can be tried without being run out.
    Unplug();
    const InProcessRun run = RunInProcess(GetParam());
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    EXPECT_THAT(run.err, ElementsAre(::testing::StartsWith("quorvel: no device: USBInit answered -1"))) << Shown(run);
    // One run shows that the arguments were accepted and the command got as far as the device;
    // zero would mean they were refused earlier.
    EXPECT_EQ(UsbInitRuns(), 1U) << Shown(run);
}

// Several values are neighbours of ones Refused rejects: 4294967294 against 4294967295 for the
// time-out, 16777216 against 16777217 for the block size. The first two also put options before
// the data. No name generator is given, so the tests are numbered from 0.
INSTANTIATE_TEST_SUITE_P(Limits, Taken, ::testing::Values(
    std::vector<std::string>{"send", "2", "--timeout", "4294967294", "00"},
    std::vector<std::string>{"send", "1", "--timeout", "0", "--text", "x"},
    std::vector<std::string>{"recv", "1", "0"},
    std::vector<std::string>{"recv", "2", "0x40", "--timeout", "inf"},
    std::vector<std::string>{"loop", "--size", "1", "--count", "1"},
    std::vector<std::string>{"loop", "--size", "16777216", "--count", "4294967295", "--port", "2"},
    std::vector<std::string>{"loop", "--seconds", "0.001", "--timeout", "inf"},
    std::vector<std::string>{"loop", "--seconds", "1000000"}));

// --- --help ----------------------------------------------------------------

struct HelpCase {
    const char *command;
    std::string usage; // the usage line
};

void PrintTo(const HelpCase &c, std::ostream *out)
{
    *out << c.command;
}

class Help : public ToolOnFake, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(Help, IsTheUsageAndExitZero)
{
    const HelpCase &c = GetParam();
    for (const char *flag : {"--help", "-h"}) {
        std::vector<std::string> arguments;
        // An empty command means the flag goes alone; pushing it anyway would hand the tool an
        // empty argument.
        if (*c.command != '\0')
            arguments.push_back(c.command);
        arguments.push_back(flag);
        const InProcessRun run = RunInProcess(arguments);
        EXPECT_EQ(run.exitCode, 0) << flag << "\n" << Shown(run);
        // The usage line may stand anywhere in the output, since help prints more than that line.
        EXPECT_TRUE(AnyLineMatches(run.out, c.usage)) << flag << ": expected " << c.usage << "\n" << Shown(run);
        EXPECT_TRUE(run.err.empty()) << Shown(run);
    }
    // The fake is not reset between the two runs, so this covers both flags.
    EXPECT_EQ(UsbInitRuns(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Commands, Help, ::testing::Values(
    HelpCase{"", R"(Usage: quorvel \[OPTIONS\] COMMAND)"},
    HelpCase{"list", R"(Usage: quorvel list \[OPTIONS\])"},
    HelpCase{"send", R"(Usage: quorvel send \[OPTIONS\] PORT \[DATA\.\.\.\])"},
    HelpCase{"recv", R"(Usage: quorvel recv \[OPTIONS\] PORT LENGTH)"},
    HelpCase{"loop", R"(Usage: quorvel loop \[OPTIONS\])"},
    HelpCase{"watch", R"(Usage: quorvel watch \[OPTIONS\])"},
    HelpCase{"version", R"(Usage: quorvel version \[OPTIONS\])"}),
    [](const ::testing::TestParamInfo<HelpCase> &info) {
        // A test's suffix cannot be empty, so the case without a command needs a name of its own.
        return *info.param.command ? std::string(info.param.command) : std::string("quorvel");
    });

// The tool's own help names every command, and what its exit codes mean.
TEST_F(ToolOnFake, HelpListsTheCommandsAndExitCodes)
{
    const InProcessRun run = RunInProcess({"--help"});
    EXPECT_EQ(run.exitCode, 0) << Shown(run);
    // The usage calls them COMMAND, and so does the heading of their list.
    EXPECT_TRUE(AnyLineMatches(run.out, "Commands:")) << Shown(run);
    for (const char *command : {"list", "send", "recv", "loop", "watch", "version"}) {
        // Two spaces, the name, at least one space, then text: a command listed without a
        // description on its line does not match.
        EXPECT_TRUE(AnyLineMatches(run.out, std::string("  ") + command + " +\\S.*")) << command << "\n" << Shown(run);
    }
    // The help wraps this sentence after "a bad", so it takes two patterns. Wrapping the text
    // elsewhere breaks them even if the words stay the same.
    EXPECT_TRUE(AnyLineMatches(run.out, ".*Exit codes: 0 done, 1 the device or a transfer failed, 2 a bad")) << Shown(run);
    EXPECT_TRUE(AnyLineMatches(run.out, "command line\\..*")) << Shown(run);
}

// Each option the help states, with its default where it has one.
TEST_F(ToolOnFake, HelpStatesEachOptionAndDefault)
{
    struct Stated {
        const char *command;
        const char *line;
    };
    const Stated stated[] = {
        {"send", R"(  --timeout MS +milliseconds the write may take, or inf \(default 1000\))"},
        {"send", R"(  --text TEXT.*send this text's bytes instead, as UTF-8, with the scripts' escapes \(\\n .* \\xNN\))"},
        {"recv", R"(  --timeout MS +milliseconds to wait, or inf \(default 1000\))"},
        {"recv", R"(  --out FILE +write the raw bytes to this file instead of a hex dump)"},
        {"recv", R"(  LENGTH BYTES REQUIRED +bytes to read: port 1 up to 0xFFFFFFFF, port 2 up to 0xFFFFFFC0)"},
        {"loop", R"(  --port INT:1\|2 +1 or 2 \(default 1\))"},
        {"loop", R"( +bytes per block, 1 to 16 MiB \(default 64\))"},
        {"loop", R"( +round trips \(default 1000\))"},
        {"loop", R"(  --timeout MS +milliseconds each write and read waits, or inf \(default 1000\))"},
        {"watch", R"( +milliseconds between checks \(default 500\))"},
    };
    for (const Stated &s : stated) {
        const InProcessRun run = RunInProcess({s.command, "--help"});
        EXPECT_TRUE(AnyLineMatches(run.out, s.line)) << s.command << ": expected " << s.line << "\n" << Shown(run);
    }
}

} // namespace
