// The virtual device's reply scripts: what a script says, what a bad line is
// refused with, and how the rules decide transfers.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "script_cases.h"

namespace {

TEST(ScriptTest, ReadsEachStatement)
{
    const Script s = Parsed("# a comment line\n"
                            "on PIPE01 01 a0ff * reply PIPE00 a0 00 after 20   # trailing comment\n"
                            "on PIPE03 any every 3 refuse\r\n"
                            "\n"
                            "on PIPE01 02 loopback\n"
                            "on PIPE00 every 2 ignore\n"
                            "on PIPE03 ff * stall\n"
                            "default ignore\n"
                            "unplug after 10 transfers\n"
                            "unplug after 500 ms\n");
    // Fatal, because the checks below index the rules directly and would read past the end of a
    // shorter vector.
    ASSERT_EQ(s.rules.size(), 5u);
    const Rule &r = s.rules[0];
    EXPECT_EQ(r.line, 2);
    EXPECT_EQ(r.pipe, 1);
    EXPECT_FALSE(r.match.any);
    // The words '01' and 'a0ff' join into one three-byte pattern; spaces between hex words do not
    // split it.
    EXPECT_EQ(r.match.bytes, std::string("\x01\xa0\xff", 3));
    // The '*' after the bytes becomes this flag and adds nothing to the bytes themselves.
    EXPECT_TRUE(r.match.prefix);
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].action, Action::Reply);
    EXPECT_EQ(r.steps[0].replyPipe, 0);
    // The length is given because the second byte is zero: built from the bare literal, the string
    // would end after \xa0 and the comparison would be with one byte.
    EXPECT_EQ(r.steps[0].reply, std::string("\xa0\x00", 2));
    EXPECT_EQ(r.steps[0].afterMs, 20u);
    EXPECT_EQ(s.rules[1].pipe, 3);
    EXPECT_TRUE(s.rules[1].match.any);
    EXPECT_EQ(s.rules[1].every, 3u);
    // at(0) throws if the rule has no step, which the test framework reports as a failure of this
    // test, where an index would be an invalid read.
    EXPECT_EQ(s.rules[1].steps.at(0).action, Action::Refuse);
    EXPECT_EQ(s.rules[2].match.bytes, "\x02");
    EXPECT_FALSE(s.rules[2].match.prefix);
    EXPECT_EQ(s.rules[2].steps.at(0).action, Action::Loopback);
    // A rule on a read pipe has no pattern: 'every 2' follows the pipe name directly.
    EXPECT_EQ(s.rules[3].pipe, 0);
    EXPECT_EQ(s.rules[3].steps.at(0).action, Action::Ignore);
    EXPECT_EQ(s.rules[4].pipe, 3);
    EXPECT_EQ(s.rules[4].match.bytes, "\xff");
    EXPECT_TRUE(s.rules[4].match.prefix);
    EXPECT_EQ(s.rules[4].steps.at(0).action, Action::Stall);
    EXPECT_EQ(s.fallback, Action::Ignore);
    // The two unplug statements fill separate fields, so one script may hold both; only a repeat
    // of the same form is refused.
    EXPECT_EQ(s.unplugAfterTransfers, 10u);
    EXPECT_EQ(s.unplugAfterMs, 500u);
}

// The reply file exists only in the new folder and the script names it without a path, so the load
// succeeds only if the name is resolved against the script's folder and not the working folder.
TEST(ScriptTest, ReadsAReplyFromAFileBesideTheScript)
{
    const std::string dir = "script_test_dir\\";
    // The result is not checked: a folder left behind by an interrupted run makes this call fail,
    // yet the files below can still be written into it.
    CreateDirectoryA(dir.c_str(), nullptr);
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // script is loaded. The explicit length keeps the leading zero byte, at which a plain literal
    // would already end.
    std::ofstream(dir + "reply.bin", std::ios::binary) << std::string("\x00\x01\x02zz", 5);
    std::ofstream(dir + "s.txt") << "on PIPE03 any reply PIPE02 file reply.bin\n";

    Script script;
    std::string error;
    // Not fatal, so that a failed load still reaches the clean-up below and leaves no files for
    // the next run.
    EXPECT_TRUE(LoadScript(dir + "s.txt", &script, &error)) << error;
    DeleteFileA((dir + "reply.bin").c_str());
    DeleteFileA((dir + "s.txt").c_str());
    // Windows removes a folder only when it is empty, so both files have to be deleted first.
    RemoveDirectoryA(dir.c_str());
    ASSERT_EQ(script.rules.size(), 1u);
    EXPECT_EQ(script.rules[0].steps.at(0).reply, std::string("\x00\x01\x02zz", 5)) << "read from the script's folder";
}

// Puts the byte-order mark in front of a comment, where it must not hide the '#', and a space and
// a '#' inside a quoted name, where neither may end the name.
TEST(ScriptTest, ReadsAScriptAsNotepadSavesItNamingAQuotedFile)
{
    // The folder's name holds spaces and a '#' as well. It reaches the parser as part of a path
    // and not as script text, so it needs no quotes.
    const std::string dir = "script test dir #2\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    std::ofstream(dir + "my reply #1.bin", std::ios::binary) << std::string("\x00#\x02", 3);
    // Binary mode keeps the CR LF as written; in text mode Windows would turn the LF into another
    // CR LF and the line would end in CR CR LF.
    std::ofstream(dir + "s.txt", std::ios::binary)
        << "\xef\xbb\xbf# saved by Notepad\r\non PIPE01 any reply PIPE00 file \"my reply #1.bin\"\r\n";

    Script script;
    std::string error;
    EXPECT_TRUE(LoadScript(dir + "s.txt", &script, &error)) << error;
    DeleteFileA((dir + "my reply #1.bin").c_str());
    DeleteFileA((dir + "s.txt").c_str());
    RemoveDirectoryA(dir.c_str());
    ASSERT_EQ(script.rules.size(), 1u);
    EXPECT_EQ(script.rules[0].line, 2);
    EXPECT_EQ(script.rules[0].steps.at(0).reply, std::string("\x00#\x02", 3)) << "read from the script's folder";
}

// The reply files the rows below name, in the working folder: none, one
// byte too many, a share of the script's bound, and a name that needs quotes.
class WithReplyFiles : public ::testing::Test {
public:
    // Runs once for each suite built on this fixture, not once per row, so the 16 MiB file is not
    // rewritten for every case. Both suites get their own set-up and clean-up.
    static void SetUpTestSuite()
    {
        // Opening the stream creates the file, and since nothing is written it stays at zero
        // bytes.
        std::ofstream("empty.bin", std::ios::binary).flush();
        // Exactly 1 MiB, so the number of mentions in a script is its total in MiB: 64 of them
        // reach the 64 MiB bound and the 65th goes over it.
        std::ofstream("mib.bin", std::ios::binary) << std::string(1024 * 1024, 'm');
        // 16,777,217 bytes, one more than the 16 MiB that a single file may hold.
        std::ofstream("big.bin", std::ios::binary) << std::string(16 * 1024 * 1024 + 1, 'b');
        std::ofstream("a reply #1.bin", std::ios::binary) << std::string("\x00#\x02", 3);
    }
    static void TearDownTestSuite()
    {
        // This list has to match the files written above; a file added there and not here would
        // stay in the working folder.
        for (const char *file : {"empty.bin", "mib.bin", "big.bin", "a reply #1.bin"})
            DeleteFileA(file);
    }
};

// Builds scripts whose error depends on how many lines came before. The line must bring its own
// newline, or the copies would run together into one line.
std::string Repeated(const std::string &line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

struct GoodCase {
    const char *name;
    std::string text;
    std::string reply; // of the one rule
    // What the script must hold after parsing. Rows without a 'default' statement expect Loopback,
    // which is what a script falls back to when it says nothing.
    Action fallback;
};

// The framework finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const GoodCase &c, std::ostream *os) { *os << c.name; }

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base and make the class ambiguous.
class GoodScriptTest : public WithReplyFiles, public ::testing::WithParamInterface<GoodCase> {};

// Each text must give exactly one rule whose first step is a reply, since the body reads that
// step's bytes without looking at its action.
TEST_P(GoodScriptTest, ReadsItsOneRuleAndTheDefault)
{
    const Script s = Parsed(GetParam().text);
    ASSERT_EQ(s.rules.size(), 1u);
    EXPECT_EQ(s.rules[0].steps.at(0).reply, GetParam().reply);
    EXPECT_EQ(s.fallback, GetParam().fallback);
}

// A '#' starts a comment even when it touches the word before it, as in 'after 5#comment', but not
// between quotes. The last row also ends without a newline, so its final statement must be read at
// the end of the text. The row names become part of the test names, so they have to be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Texts, GoodScriptTest,
    ::testing::Values(
        // Notepad's UTF-8: a byte-order mark, and CR LF.
        GoodCase{"ByteOrderMarkAndCrLf", "\xef\xbb\xbfon PIPE01 any reply PIPE00 0a\r\ndefault ignore\r\n", "\x0a",
                 Action::Ignore},
        GoodCase{"CrLfBeforeAComment", "on PIPE01 any reply PIPE00 0b # why\r\ndefault refuse # not\r\n", "\x0b",
                 Action::Refuse},
        GoodCase{"TabsBetweenWords", "on\tPIPE01\tany\treply\tPIPE00\t0c\n", "\x0c", Action::Loopback},
        GoodCase{"QuotedNameWithSpacesAndHash", "on PIPE01 any reply PIPE00 file \"a reply #1.bin\" # comment\n",
                 std::string("\x00#\x02", 3), Action::Loopback},
        GoodCase{"QuotedNameThenCommentAndDelay",
                 "on PIPE01 any reply PIPE00 file \"a reply #1.bin\" after 5#comment\ndefault ignore",
                 std::string("\x00#\x02", 3), Action::Ignore}),
    [](const ::testing::TestParamInfo<GoodCase> &info) { return std::string(info.param.name); });

struct BadCase {
    std::string text;
    // The whole message, compared byte for byte, with the 's.txt' that the test passes as the
    // script's name and the number of the line at fault.
    const char *error;
};

// Prints the expected message and not the text, which may hold control bytes or, in the row of
// 2000 repeated lines, 80,000 characters.
void PrintTo(const BadCase &c, std::ostream *os) { *os << c.error; }

class BadScriptTest : public WithReplyFiles, public ::testing::WithParamInterface<BadCase> {};

// A refusal has to be all or nothing: lines that parsed well before the bad one must not show up
// in the caller's script.
TEST_P(BadScriptTest, IsRefusedWithItsLineAndReasonAndNothingApplied)
{
    Script script;
    script.unplugAfterMs = 7;
    std::string error;
    EXPECT_FALSE(ParseScript(GetParam().text, "s.txt", "", &script, &error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(script.unplugAfterMs, 7u) << "the script is left as it was";
    EXPECT_TRUE(script.rules.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, BadScriptTest,
    ::testing::Values(
        BadCase{"on PIPE01 any refuse\nsend PIPE00 01\n",
                "s.txt:2: unknown statement 'send' (expected 'on', 'stream', 'value', 'packet', 'default', 'unplug' or 'replug')"},
        BadCase{"on PIPE07 any refuse", "s.txt:1: expected a pipe name (PIPE00 to PIPE03) after 'on'"},
        BadCase{"on PIPE01 0g reply PIPE00 01", "s.txt:1: expected 'any', hex bytes or text to match, found '0g'"},
        BadCase{"on PIPE01 abc reply PIPE00 01", "s.txt:1: expected 'any', hex bytes or text to match, found 'abc'"},
        BadCase{"on PIPE01 any reply PIPE01 01", "s.txt:1: a reply goes to PIPE00 or PIPE02"},
        BadCase{"on PIPE01 any reply PIPE00", "s.txt:1: expected hex bytes, text, 'value NAME', 'oldest error' or 'file PATH' after the reply's pipe"},
        BadCase{"on PIPE01 any reply PIPE00 file missing.bin",
                "s.txt:1: cannot read reply file 'missing.bin': No such file or directory"},
        BadCase{"on PIPE01 any reply PIPE00 01 after soon", "s.txt:1: 'after' takes milliseconds from 1 to 600000"},
        BadCase{"on PIPE01 any every 0 refuse", "s.txt:1: 'every' takes a count from 1"},
        BadCase{"on PIPE00 reply PIPE00 01", "s.txt:1: a read pipe's rule is 'refuse' or 'ignore'"},
        BadCase{"on PIPE01 any answer",
                "s.txt:1: expected 'reply', 'start', 'stop', 'set', 'add', 'error', 'loopback', 'ignore', 'refuse' or 'stall', found 'answer'"},
        BadCase{"on PIPE00 stall", "s.txt:1: a read pipe's rule is 'refuse' or 'ignore'"},
        BadCase{"on PIPE01 any refuse now", "s.txt:1: unexpected 'now' at the end of the line"},
        BadCase{"default reply", "s.txt:1: 'default' is 'loopback', 'ignore' or 'refuse'"},
        BadCase{"unplug after 5 seconds", "s.txt:1: 'unplug after N' ends in 'transfers' or 'ms'"},
        BadCase{"unplug 5 ms", "s.txt:1: expected 'unplug after N transfers' or 'unplug after MS ms'"},
        // A byte-order mark is taken at the start of the text only; CR LF
        // leaves no '\r' on the last word.
        BadCase{"\xef\xbb\xbfon PIPE07 any refuse\r\n", "s.txt:1: expected a pipe name (PIPE00 to PIPE03) after 'on'"},
        BadCase{"on PIPE01 any refuse\r\n\xef\xbb\xbfon PIPE01 any refuse\r\n",
                "s.txt:2: unknown statement '\\xef\\xbb\\xbfon' (expected 'on', 'stream', 'value', 'packet', 'default', 'unplug' or 'replug')"},
        BadCase{"on PIPE01 any refuse now\r\n", "s.txt:1: unexpected 'now' at the end of the line"},
        BadCase{std::string("\xff\xfeo\0n\0 \0", 8), "s.txt:1: the script is UTF-16; save it as UTF-8"},
        // Bytes that are no text are shown escaped, and the message stays one line.
        BadCase{std::string("on PIPE01 \x01\xff\x00\x1b[2J refuse", 20),
                "s.txt:1: expected 'any', hex bytes or text to match, found '\\x01\\xff\\x00\\x1b[2J'"},
        // A reply file must hold a reply, like an inline one, and fit in memory.
        BadCase{"on PIPE01 any reply PIPE00 file empty.bin",
                "s.txt:1: reply file 'empty.bin' is empty"},
        BadCase{"on PIPE01 any reply PIPE00 file big.bin", "s.txt:1: reply file 'big.bin' is larger than 16 MiB"},
        BadCase{Repeated("on PIPE01 any reply PIPE00 file mib.bin\n", 2000),
                "s.txt:65: the script's reply and stream files add up to more than 64 MiB"},
        // Quotes: around a whole name, closed, and never a keyword.
        BadCase{"on PIPE01 any reply PIPE00 file \"a reply #1.bin",
                "s.txt:1: a '\"' opens a name that no '\"' closes"},
        BadCase{"on PIPE01 any reply PIPE00 file a\" reply #1.bin\"",
                "s.txt:1: '\"' goes around a whole word: found 'a\"'"},
        BadCase{"on PIPE01 any reply PIPE00 file \"a reply #1\".bin",
                "s.txt:1: '\"' goes around a whole word: found '\"a reply #1\".bin'"},
        BadCase{"on PIPE01 any reply PIPE00 file \"\"", "s.txt:1: 'file' needs a path"},
        BadCase{"on PIPE01 any \"refuse\"",
                "s.txt:1: expected 'reply', 'start', 'stop', 'set', 'add', 'error', 'loopback', 'ignore', 'refuse' or 'stall', found '\"refuse\"'"},
        // Said twice, a statement that may come once would silently win.
        BadCase{"default ignore\non PIPE01 any refuse\ndefault refuse\n",
                "s.txt:3: a second 'default': line 1 already said it"},
        BadCase{"unplug after 3 transfers\nunplug after 50 ms\nunplug after 4 transfers\n",
                "s.txt:3: a second 'unplug after N transfers': line 1 already said it"},
        BadCase{"unplug after 50 ms\nunplug after 60 ms\n",
                "s.txt:2: a second 'unplug after MS ms': line 1 already said it"},
        // Text.
        BadCase{"on PIPE01 text ID reply PIPE00 01",
                "s.txt:1: 'text' takes a text in double quotes, such as text \"ID?\\n\": found 'ID'"},
        BadCase{"on PIPE01 any reply PIPE00 text",
                "s.txt:1: 'text' takes a text in double quotes, such as text \"ID?\\n\": found ''"},
        BadCase{"on PIPE01 text \"a\\qb\" refuse",
                "s.txt:1: unknown escape '\\q' in a text (known: \\n \\r \\t \\\\ \\\" \\xNN)"},
        BadCase{"on PIPE01 text \"\\x4\" refuse", "s.txt:1: '\\x' in a text takes two hex digits: found '\\x4\"'"},
        BadCase{"on PIPE01 text \"\\xg0\" refuse", "s.txt:1: '\\x' in a text takes two hex digits: found '\\xg0'"},
        BadCase{"on PIPE01 text \"ID?\\n refuse", "s.txt:1: a '\"' opens a text that no '\"' closes"},
        BadCase{"on PIPE01 text \"ID?\\\" refuse", "s.txt:1: a '\"' opens a text that no '\"' closes"},
        BadCase{"on PIPE01 text \"OK\"0d refuse", "s.txt:1: '\"' goes around a whole word: found '\"OK\"0d'"},
        BadCase{"on PIPE01 text \"\" refuse", "s.txt:1: expected 'any', hex bytes or text to match, found 'refuse'"},
        BadCase{"on PIPE01 any reply PIPE00 text \"\"",
                "s.txt:1: expected hex bytes, text, 'value NAME', 'oldest error' or 'file PATH' after the reply's pipe"},
        // A quoted word anywhere but after 'text' is a name, never text.
        BadCase{"on PIPE01 \"ID?\" reply PIPE00 01", "s.txt:1: expected 'any', hex bytes or text to match, found '\"ID?\"'"},
        BadCase{"on PIPE01 any reply PIPE00 \"OK\"",
                "s.txt:1: expected hex bytes, text, 'value NAME', 'oldest error' or 'file PATH' after the reply's pipe"},
        // Several actions: refuse, stall, loopback and ignore stand alone.
        BadCase{"on PIPE01 any reply PIPE00 01 refuse", "s.txt:1: 'refuse' stands alone: a rule that says it has no other action"},
        BadCase{"on PIPE01 any stall reply PIPE00 01", "s.txt:1: 'stall' stands alone: a rule that says it has no other action"},
        BadCase{"stream d on PIPE02 counter every 1 ms\non PIPE01 any loopback start d",
                "s.txt:2: 'loopback' stands alone: a rule that says it has no other action"},
        BadCase{"on PIPE01 any ignore refuse", "s.txt:1: 'ignore' stands alone: a rule that says it has no other action"},
        BadCase{"on PIPE01 any reply PIPE00 01 reply PIPE00", "s.txt:1: expected hex bytes, text, 'value NAME', 'oldest error' or 'file PATH' after the reply's pipe"},
        BadCase{"on PIPE01 any reply PIPE00 01 after 5 after 6", "s.txt:1: unexpected 'after' at the end of the line"},
        BadCase{"stream d on PIPE02 counter every 1 ms\non PIPE00 start d", "s.txt:2: a read pipe's rule is 'refuse' or 'ignore'"},
        // start and stop name a stream defined above.
        BadCase{"on PIPE01 any start data", "s.txt:1: 'start data': no stream of that name is defined above this line"},
        BadCase{"on PIPE01 any reply PIPE00 01 stop data\nstream data on PIPE02 counter every 1 ms\n",
                "s.txt:1: 'stop data': no stream of that name is defined above this line"},
        BadCase{"stream data on PIPE02 counter every 1 ms\non PIPE01 any start Data",
                "s.txt:2: 'start Data': no stream of that name is defined above this line"},
        BadCase{"on PIPE01 any start", "s.txt:1: 'start' takes the name of a stream"},
        // Streams.
        BadCase{"stream d on PIPE02 counter every 1 ms\nstream e on PIPE00 counter every 1 ms\n"
                "stream d on PIPE00 counter every 1 ms\n",
                "s.txt:3: a second stream named 'd': line 1 already defined it"},
        BadCase{"stream 9d on PIPE02 counter every 1 ms",
                "s.txt:1: a stream's name is letters, digits, '_' and '-', starting with a letter: found '9d'"},
        BadCase{"stream \"d\" on PIPE02 counter every 1 ms",
                "s.txt:1: a stream's name is letters, digits, '_' and '-', starting with a letter: found '\"d\"'"},
        BadCase{"stream", "s.txt:1: a stream's name is letters, digits, '_' and '-', starting with a letter: found ''"},
        BadCase{"stream d PIPE02 counter every 1 ms",
                "s.txt:1: expected 'on PIPE00' or 'on PIPE02' after the stream's name: a stream goes to a read pipe"},
        BadCase{"stream d on PIPE03 counter every 1 ms",
                "s.txt:1: expected 'on PIPE00' or 'on PIPE02' after the stream's name: a stream goes to a read pipe"},
        BadCase{"stream d on PIPE02 noise every 1 ms",
                "s.txt:1: expected the stream's source ('counter', 'pattern BYTES' or 'file PATH'), found 'noise'"},
        BadCase{"stream d on PIPE02 pattern every 1 ms", "s.txt:1: 'pattern' takes hex bytes or text, found 'every'"},
        BadCase{"stream d on PIPE02 file missing.bin every 1 ms",
                "s.txt:1: cannot read stream file 'missing.bin': No such file or directory"},
        BadCase{"stream d on PIPE02 file empty.bin every 1 ms", "s.txt:1: stream file 'empty.bin' is empty"},
        BadCase{"stream d on PIPE02 file big.bin every 1 ms", "s.txt:1: stream file 'big.bin' is larger than 16 MiB"},
        BadCase{"stream d on PIPE02 counter", "s.txt:1: a stream needs 'every N ms' or 'rate N per second'"},
        BadCase{"stream d on PIPE02 counter block 8 count 4", "s.txt:1: a stream needs 'every N ms' or 'rate N per second'"},
        BadCase{"stream d on PIPE02 counter every 0 ms", "s.txt:1: 'every' takes 'every N ms', N from 1 to 600000"},
        BadCase{"stream d on PIPE02 counter every 5", "s.txt:1: 'every' takes 'every N ms', N from 1 to 600000"},
        BadCase{"stream d on PIPE02 counter every 5 s", "s.txt:1: 'every' takes 'every N ms', N from 1 to 600000"},
        BadCase{"stream d on PIPE02 counter every 600001 ms", "s.txt:1: 'every' takes 'every N ms', N from 1 to 600000"},
        BadCase{"stream d on PIPE02 counter rate 0 per second",
                "s.txt:1: 'rate' takes 'rate N per second', N from 1 to 1000000"},
        BadCase{"stream d on PIPE02 counter rate 1000", "s.txt:1: 'rate' takes 'rate N per second', N from 1 to 1000000"},
        BadCase{"stream d on PIPE02 counter rate 10 per minute",
                "s.txt:1: 'rate' takes 'rate N per second', N from 1 to 1000000"},
        BadCase{"stream d on PIPE02 counter rate 1000001 per second",
                "s.txt:1: 'rate' takes 'rate N per second', N from 1 to 1000000"},
        BadCase{"stream d on PIPE02 counter rate 99999999999999999999 per second",
                "s.txt:1: 'rate' takes 'rate N per second', N from 1 to 1000000"},
        BadCase{"stream d on PIPE02 counter rate -5 per second",
                "s.txt:1: 'rate' takes 'rate N per second', N from 1 to 1000000"},
        BadCase{"stream d on PIPE02 counter every 1 ms rate 5 per second",
                "s.txt:1: a stream has one 'every N ms' or 'rate N per second'"},
        BadCase{"stream d on PIPE02 counter every 1 ms every 2 ms",
                "s.txt:1: a stream has one 'every N ms' or 'rate N per second'"},
        BadCase{"stream d on PIPE02 counter block 0 every 1 ms", "s.txt:1: 'block' takes bytes from 1 to 1048576"},
        BadCase{"stream d on PIPE02 counter block 1048577 every 1 ms", "s.txt:1: 'block' takes bytes from 1 to 1048576"},
        BadCase{"stream d on PIPE02 counter count 0 every 1 ms", "s.txt:1: 'count' takes blocks from 1 to 1000000000"},
        BadCase{"stream d on PIPE02 counter numbered numbered every 1 ms", "s.txt:1: a second 'numbered' in one stream"},
        BadCase{"stream d on PIPE02 counter block 8 every 1 ms block 9", "s.txt:1: a second 'block' in one stream"},
        BadCase{"stream d on PIPE02 counter every 1 ms fast",
                "s.txt:1: expected 'block', 'every', 'rate', 'count', 'numbered' or 'running' in a stream, found 'fast'"},
        BadCase{"stream d on PIPE02 counter block 3 numbered every 1 ms",
                "s.txt:1: a numbered stream's blocks start with their 4-byte number: 'block' from 4"},
        BadCase{"stream d on PIPE02 file mib.bin block 4 numbered every 1 ms",
                "s.txt:1: a numbered stream's blocks start with their 4-byte number: 'block' from 5, so that the "
                "file's bytes fit beside it"},
        // Packet sizes.
        BadCase{"packet PIPE01 64", "s.txt:1: expected 'packet PIPE00 N' or 'packet PIPE02 N': a read pipe's packet size"},
        BadCase{"packet 64", "s.txt:1: expected 'packet PIPE00 N' or 'packet PIPE02 N': a read pipe's packet size"},
        BadCase{"packet PIPE02 7", "s.txt:1: 'packet' takes bytes from 8 to 65536"},
        BadCase{"packet PIPE02 65537", "s.txt:1: 'packet' takes bytes from 8 to 65536"},
        BadCase{"packet PIPE02", "s.txt:1: 'packet' takes bytes from 8 to 65536"},
        BadCase{"packet PIPE02 512 bytes", "s.txt:1: unexpected 'bytes' at the end of the line"},
        BadCase{"packet PIPE02 512\npacket PIPE00 512\npacket PIPE02 64",
                "s.txt:3: a second 'packet PIPE02': line 1 already said it"},
        // The files of the script and its streams share one bound.
        BadCase{Repeated("stream s on PIPE02 file mib.bin every 1 ms\n", 1) +
                    Repeated("on PIPE01 any reply PIPE00 file mib.bin\n", 63) + "stream t on PIPE02 file mib.bin every 1 ms\n",
                "s.txt:65: the script's reply and stream files add up to more than 64 MiB"}));

// A line of megabytes, wherever its long word stands, is refused with a
// message that quotes only the word's start and counts the rest.
struct LongLineCase {
    const char *name;
    std::string before, after; // around 8 MiB of one byte
    // The opening quote stands before LONG, but the closing one is left out of the row, because
    // the text put in for LONG brings its own after the dots.
    std::string error;         // with LONG for the cut quote of the word
    // Needed when the neighbouring characters touch the long word with no space between, since the
    // parser then quotes and counts them as part of it. Most rows leave both empty.
    std::string wordBefore = "", wordAfter = ""; // of before and after, what is part of the word
};

void PrintTo(const LongLineCase &c, std::ostream *os) { *os << c.name; }

class LongLineTest : public ::testing::TestWithParam<LongLineCase> {};

// The expected message is computed from the word, not stored. For a word of 8,388,508 bytes it
// shows the first 60, then the dots and '(8388448 more bytes)'.
TEST_P(LongLineTest, QuotesAShortPartOfIt)
{
    // The 100 bytes taken off are more than any row's before and after together, so the whole text
    // stays under 8 MiB.
    const size_t size = 8 * 1024 * 1024 - 100;
    // 'x' is no hex digit, so the word cannot pass as a pattern, but it is a letter and so would
    // be valid in a stream's name.
    const std::string word(size, 'x');
    Script script;
    std::string error;
    EXPECT_FALSE(ParseScript(GetParam().before + word + GetParam().after, "s.txt", "", &script, &error));
    std::string expected = GetParam().error;
    const size_t at = expected.find("LONG");
    // Fatal, because replace throws when given npos, which would hide that a row forgot its LONG.
    ASSERT_NE(at, std::string::npos);
    // The word as the parser sees it. In the QuotedWrongly row it starts with the three characters
    // \"a\", so the quote shows those and 57 of the 'x', and 8,388,451 bytes remain.
    const std::string quoted = GetParam().wordBefore + word + GetParam().wordAfter;
    expected.replace(at, 4, quoted.substr(0, 60) + "...' (" + std::to_string(quoted.size() - 60) + " more bytes)");
    EXPECT_EQ(error, expected);
    // Guards the table as well as the parser: a row whose own expected text grew long would pass
    // the comparison above but fail here.
    EXPECT_LT(error.size(), 400u);
}

INSTANTIATE_TEST_SUITE_P(Places, LongLineTest,
    ::testing::Values(
        LongLineCase{"Statement", "", "", "s.txt:1: unknown statement 'LONG (expected 'on', 'stream', 'value', 'packet', 'default', 'unplug' or 'replug')"},
        LongLineCase{"Pattern", "on PIPE01 ", " refuse", "s.txt:1: expected 'any', hex bytes or text to match, found 'LONG"},
        LongLineCase{"Action", "on PIPE01 any ", "",
                     "s.txt:1: expected 'reply', 'start', 'stop', 'set', 'add', 'error', 'loopback', 'ignore', 'refuse' or 'stall', found 'LONG"},
        LongLineCase{"AtTheEnd", "on PIPE01 any refuse ", "", "s.txt:1: unexpected 'LONG at the end of the line"},
        LongLineCase{"AfterText", "on PIPE01 text ", "", "s.txt:1: 'text' takes a text in double quotes, such as text \"ID?\\n\": found 'LONG"},
        LongLineCase{"QuotedWrongly", "on PIPE01 any reply PIPE00 file \"a\"", "", "s.txt:1: '\"' goes around a whole word: found 'LONG",
                     "\"a\""},
        LongLineCase{"StartOfAStream", "on PIPE01 any start ", "", "s.txt:1: 'start LONG: no stream of that name is defined above this line"},
        LongLineCase{"StreamName", "stream ", "!", "s.txt:1: a stream's name is letters, digits, '_' and '-', starting with a letter: found 'LONG",
                     "", "!"},
        LongLineCase{"StreamOption", "stream s on PIPE02 counter ", "",
                     "s.txt:1: expected 'block', 'every', 'rate', 'count', 'numbered' or 'running' in a stream, found 'LONG"}),
    [](const ::testing::TestParamInfo<LongLineCase> &info) { return std::string(info.param.name); });

struct MatchCase {
    const char *rule;
    // What is written to the device. It may be empty, which 'any' still has to match.
    std::string data;
    bool matches;
};

// Gives the size of the data and not its content, since the bytes are mostly unprintable.
void PrintTo(const MatchCase &c, std::ostream *os) { *os << "'" << c.rule << "' on " << c.data.size() << " bytes"; }

class MatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTest, DecidesWhetherTheRuleActs)
{
    // The added default makes the two outcomes distinct: 'refuse' can come only from the rule and
    // 'ignore' only from the fallback. Without it an unmatched write would loop back.
    Responder responder(Parsed(std::string(GetParam().rule) + "\ndefault ignore\n"));
    // The write goes to pipe 1 in all rows, so the PIPE03 row fails to match on its pipe alone,
    // although its pattern is 'any'.
    EXPECT_EQ(Shown(responder.OnWrite(1, GetParam().data)), GetParam().matches ? "refuse" : "ignore");
}

// Without '*' the length must agree too: 0102 does not match 01 02 03. With '*' the bytes are a
// prefix that may also be the whole write, so 01 02 matches, while the shorter 01 does not.
INSTANTIATE_TEST_SUITE_P(Patterns, MatchTest,
    ::testing::Values(MatchCase{"on PIPE01 any refuse", "", true}, MatchCase{"on PIPE01 any refuse", "xyz", true},
                      MatchCase{"on PIPE01 0102 refuse", "\x01\x02", true},
                      MatchCase{"on PIPE01 0102 refuse", std::string("\x01\x02\x03"), false},
                      MatchCase{"on PIPE01 01 02 * refuse", std::string("\x01\x02\x03"), true},
                      MatchCase{"on PIPE01 01 02 * refuse", "\x01\x02", true},
                      MatchCase{"on PIPE01 01 02 * refuse", "\x01", false},
                      MatchCase{"on PIPE03 any refuse", "x", false}));

// Rules are tried in script order, and one that matches without its turn having come passes the
// write on to the next. The first two writes therefore get the reply and the third is refused, and
// the same pattern repeats for writes four to six.
TEST(ResponderTest, EveryNthMatchActsAndTheOthersFallThrough)
{
    // One Responder serves all six writes because it holds the count of matches; a new one per
    // write would start from zero and never refuse.
    Responder responder(Parsed("on PIPE01 any every 3 refuse\n"
                               "on PIPE01 any reply PIPE00 aa\n"));
    std::vector<std::string> decided;
    for (int i = 0; i < 6; ++i)
        decided.push_back(Shown(responder.OnWrite(1, "cmd")));
    EXPECT_EQ(decided, (std::vector<std::string>{"reply PIPE00 aa", "reply PIPE00 aa", "refuse", "reply PIPE00 aa",
                                                 "reply PIPE00 aa", "refuse"}));
}

// With no 'default' in the script, an unmatched write comes back on the read pipe paired with it:
// PIPE01 with PIPE00, and PIPE03 with PIPE02.
TEST(ResponderTest, UnmatchedWritesTakeTheDefaultAndLoopBackToTheirPair)
{
    Responder loopback(Parsed("on PIPE01 ff reply PIPE02 01 after 5\n"));
    EXPECT_EQ(Shown(loopback.OnWrite(3, "abc")), "reply PIPE02 61 62 63");
    EXPECT_EQ(Shown(loopback.OnWrite(1, "abc")), "reply PIPE00 61 62 63");
    // A matching rule names its own reply pipe, so this write to PIPE01 is answered on PIPE02 and
    // not on its pair, and the rule's delay is kept in the decision.
    EXPECT_EQ(Shown(loopback.OnWrite(1, "\xff")), "reply PIPE02 01 after 5");
}

// For a read, Loopback is the answer when no rule acts, and it means the read is served as usual.
TEST(ResponderTest, ReadsAreServedUnlessARuleOnTheirPipeActs)
{
    Responder responder(Parsed("on PIPE02 every 2 refuse\n"));
    // Reads of PIPE00 must not advance the count of a PIPE02 rule. If they did, this would be the
    // first of two and the next line would already get Refuse; as it is, the refusal comes on the
    // second read of PIPE02.
    EXPECT_EQ(responder.OnRead(0), Action::Loopback);
    EXPECT_EQ(responder.OnRead(2), Action::Loopback);
    EXPECT_EQ(responder.OnRead(2), Action::Refuse);
    EXPECT_EQ(responder.OnRead(0), Action::Loopback);
}

} // namespace
