// The virtual device's reply scripts: what a script says, what a bad line is
// refused with, and how the rules decide transfers.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "responder.h"
#include "script.h"

namespace {

// A decision as one line: "ignore" for no steps, else each step, in order:
// "reply PIPE00 61 62 after 5", "refuse", "stall", "start 0", "stop 0".
std::string Shown(const Decision &decision)
{
    if (decision.steps.empty())
        return "ignore";
    std::string text;
    for (const Step &step : decision.steps) {
        if (!text.empty())
            text += "; ";
        switch (step.action) {
        case Action::Reply: {
            text += std::string("reply ") + PipeName(step.replyPipe);
            char two[4];
            for (unsigned char c : step.reply) {
                std::snprintf(two, sizeof two, " %02x", c);
                text += two;
            }
            if (step.afterMs != 0)
                text += " after " + std::to_string(step.afterMs);
            break;
        }
        case Action::Loopback: text += "loopback"; break;
        case Action::Ignore: text += "ignore step"; break;
        case Action::Refuse: text += "refuse"; break;
        case Action::Stall: text += "stall"; break;
        case Action::StartStream: text += "start " + std::to_string(step.stream); break;
        case Action::StopStream: text += "stop " + std::to_string(step.stream); break;
        }
    }
    return text;
}

Script Parsed(const std::string &text)
{
    Script script;
    std::string error;
    EXPECT_TRUE(ParseScript(text, "s.txt", "", &script, &error)) << error;
    return script;
}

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
    ASSERT_EQ(s.rules.size(), 5u);
    const Rule &r = s.rules[0];
    EXPECT_EQ(r.line, 2);
    EXPECT_EQ(r.pipe, 1);
    EXPECT_FALSE(r.match.any);
    EXPECT_EQ(r.match.bytes, std::string("\x01\xa0\xff", 3));
    EXPECT_TRUE(r.match.prefix);
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].action, Action::Reply);
    EXPECT_EQ(r.steps[0].replyPipe, 0);
    EXPECT_EQ(r.steps[0].reply, std::string("\xa0\x00", 2));
    EXPECT_EQ(r.steps[0].afterMs, 20u);
    EXPECT_EQ(s.rules[1].pipe, 3);
    EXPECT_TRUE(s.rules[1].match.any);
    EXPECT_EQ(s.rules[1].every, 3u);
    EXPECT_EQ(s.rules[1].steps.at(0).action, Action::Refuse);
    EXPECT_EQ(s.rules[2].match.bytes, "\x02");
    EXPECT_FALSE(s.rules[2].match.prefix);
    EXPECT_EQ(s.rules[2].steps.at(0).action, Action::Loopback);
    EXPECT_EQ(s.rules[3].pipe, 0);
    EXPECT_EQ(s.rules[3].steps.at(0).action, Action::Ignore);
    EXPECT_EQ(s.rules[4].pipe, 3);
    EXPECT_EQ(s.rules[4].match.bytes, "\xff");
    EXPECT_TRUE(s.rules[4].match.prefix);
    EXPECT_EQ(s.rules[4].steps.at(0).action, Action::Stall);
    EXPECT_EQ(s.fallback, Action::Ignore);
    EXPECT_EQ(s.unplugAfterTransfers, 10u);
    EXPECT_EQ(s.unplugAfterMs, 500u);
}

TEST(ScriptTest, ReadsAReplyFromAFileBesideTheScript)
{
    const std::string dir = "script_test_dir\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    std::ofstream(dir + "reply.bin", std::ios::binary) << std::string("\x00\x01\x02zz", 5);
    std::ofstream(dir + "s.txt") << "on PIPE03 any reply PIPE02 file reply.bin\n";

    Script script;
    std::string error;
    EXPECT_TRUE(LoadScript(dir + "s.txt", &script, &error)) << error;
    DeleteFileA((dir + "reply.bin").c_str());
    DeleteFileA((dir + "s.txt").c_str());
    RemoveDirectoryA(dir.c_str());
    ASSERT_EQ(script.rules.size(), 1u);
    EXPECT_EQ(script.rules[0].steps.at(0).reply, std::string("\x00\x01\x02zz", 5)) << "read from the script's folder";
}

TEST(ScriptTest, ReadsAScriptAsNotepadSavesItNamingAQuotedFile)
{
    const std::string dir = "script test dir #2\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    std::ofstream(dir + "my reply #1.bin", std::ios::binary) << std::string("\x00#\x02", 3);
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
    static void SetUpTestSuite()
    {
        std::ofstream("empty.bin", std::ios::binary).flush();
        std::ofstream("mib.bin", std::ios::binary) << std::string(1024 * 1024, 'm');
        std::ofstream("big.bin", std::ios::binary) << std::string(16 * 1024 * 1024 + 1, 'b');
        std::ofstream("a reply #1.bin", std::ios::binary) << std::string("\x00#\x02", 3);
    }
    static void TearDownTestSuite()
    {
        for (const char *file : {"empty.bin", "mib.bin", "big.bin", "a reply #1.bin"})
            DeleteFileA(file);
    }
};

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
    Action fallback;
};

void PrintTo(const GoodCase &c, std::ostream *os) { *os << c.name; }

class GoodScriptTest : public WithReplyFiles, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(GoodScriptTest, ReadsItsOneRuleAndTheDefault)
{
    const Script s = Parsed(GetParam().text);
    ASSERT_EQ(s.rules.size(), 1u);
    EXPECT_EQ(s.rules[0].steps.at(0).reply, GetParam().reply);
    EXPECT_EQ(s.fallback, GetParam().fallback);
}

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
    const char *error;
};

void PrintTo(const BadCase &c, std::ostream *os) { *os << c.error; }

class BadScriptTest : public WithReplyFiles, public ::testing::WithParamInterface<BadCase> {};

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
                "s.txt:2: unknown statement 'send' (expected 'on', 'stream', 'packet', 'default' or 'unplug')"},
        BadCase{"on PIPE07 any refuse", "s.txt:1: expected a pipe name (PIPE00 to PIPE03) after 'on'"},
        BadCase{"on PIPE01 0g reply PIPE00 01", "s.txt:1: expected 'any', hex bytes or text to match, found '0g'"},
        BadCase{"on PIPE01 abc reply PIPE00 01", "s.txt:1: expected 'any', hex bytes or text to match, found 'abc'"},
        BadCase{"on PIPE01 any reply PIPE01 01", "s.txt:1: a reply goes to PIPE00 or PIPE02"},
        BadCase{"on PIPE01 any reply PIPE00", "s.txt:1: expected hex bytes, text or 'file PATH' after the reply's pipe"},
        BadCase{"on PIPE01 any reply PIPE00 file missing.bin",
                "s.txt:1: cannot read reply file 'missing.bin': No such file or directory"},
        BadCase{"on PIPE01 any reply PIPE00 01 after soon", "s.txt:1: 'after' takes milliseconds from 1 to 600000"},
        BadCase{"on PIPE01 any every 0 refuse", "s.txt:1: 'every' takes a count from 1"},
        BadCase{"on PIPE00 reply PIPE00 01", "s.txt:1: a read pipe's rule is 'refuse' or 'ignore'"},
        BadCase{"on PIPE01 any answer",
                "s.txt:1: expected 'reply', 'start', 'stop', 'loopback', 'ignore', 'refuse' or 'stall', found 'answer'"},
        BadCase{"on PIPE00 stall", "s.txt:1: a read pipe's rule is 'refuse' or 'ignore'"},
        BadCase{"on PIPE01 any refuse now", "s.txt:1: unexpected 'now' at the end of the line"},
        BadCase{"default reply", "s.txt:1: 'default' is 'loopback', 'ignore' or 'refuse'"},
        BadCase{"unplug after 5 seconds", "s.txt:1: 'unplug after N' ends in 'transfers' or 'ms'"},
        BadCase{"unplug 5 ms", "s.txt:1: expected 'unplug after N transfers' or 'unplug after MS ms'"},
        // A byte-order mark is taken at the start of the text only; CR LF
        // leaves no '\r' on the last word.
        BadCase{"\xef\xbb\xbfon PIPE07 any refuse\r\n", "s.txt:1: expected a pipe name (PIPE00 to PIPE03) after 'on'"},
        BadCase{"on PIPE01 any refuse\r\n\xef\xbb\xbfon PIPE01 any refuse\r\n",
                "s.txt:2: unknown statement '\\xef\\xbb\\xbfon' (expected 'on', 'stream', 'packet', 'default' or 'unplug')"},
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
                "s.txt:1: expected 'reply', 'start', 'stop', 'loopback', 'ignore', 'refuse' or 'stall', found '\"refuse\"'"},
        // Said twice, a statement that may come once would silently win.
        BadCase{"default ignore\non PIPE01 any refuse\ndefault refuse\n",
                "s.txt:3: a second 'default': line 1 already said it"},
        BadCase{"unplug after 3 transfers\nunplug after 50 ms\nunplug after 4 transfers\n",
                "s.txt:3: a second 'unplug after N transfers': line 1 already said it"},
        BadCase{"unplug after 50 ms\nunplug after 60 ms\n",
                "s.txt:2: a second 'unplug after MS ms': line 1 already said it"}));

struct MatchCase {
    const char *rule;
    std::string data;
    bool matches;
};

void PrintTo(const MatchCase &c, std::ostream *os) { *os << "'" << c.rule << "' on " << c.data.size() << " bytes"; }

class MatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTest, DecidesWhetherTheRuleActs)
{
    Responder responder(Parsed(std::string(GetParam().rule) + "\ndefault ignore\n"));
    EXPECT_EQ(Shown(responder.OnWrite(1, GetParam().data)), GetParam().matches ? "refuse" : "ignore");
}

INSTANTIATE_TEST_SUITE_P(Patterns, MatchTest,
    ::testing::Values(MatchCase{"on PIPE01 any refuse", "", true}, MatchCase{"on PIPE01 any refuse", "xyz", true},
                      MatchCase{"on PIPE01 0102 refuse", "\x01\x02", true},
                      MatchCase{"on PIPE01 0102 refuse", std::string("\x01\x02\x03"), false},
                      MatchCase{"on PIPE01 01 02 * refuse", std::string("\x01\x02\x03"), true},
                      MatchCase{"on PIPE01 01 02 * refuse", "\x01\x02", true},
                      MatchCase{"on PIPE01 01 02 * refuse", "\x01", false},
                      MatchCase{"on PIPE03 any refuse", "x", false}));

TEST(ResponderTest, EveryNthMatchActsAndTheOthersFallThrough)
{
    Responder responder(Parsed("on PIPE01 any every 3 refuse\n"
                               "on PIPE01 any reply PIPE00 aa\n"));
    std::vector<std::string> decided;
    for (int i = 0; i < 6; ++i)
        decided.push_back(Shown(responder.OnWrite(1, "cmd")));
    EXPECT_EQ(decided, (std::vector<std::string>{"reply PIPE00 aa", "reply PIPE00 aa", "refuse", "reply PIPE00 aa",
                                                 "reply PIPE00 aa", "refuse"}));
}

TEST(ResponderTest, UnmatchedWritesTakeTheDefaultAndLoopBackToTheirPair)
{
    Responder loopback(Parsed("on PIPE01 ff reply PIPE02 01 after 5\n"));
    EXPECT_EQ(Shown(loopback.OnWrite(3, "abc")), "reply PIPE02 61 62 63");
    EXPECT_EQ(Shown(loopback.OnWrite(1, "abc")), "reply PIPE00 61 62 63");
    EXPECT_EQ(Shown(loopback.OnWrite(1, "\xff")), "reply PIPE02 01 after 5");
}

TEST(ResponderTest, ReadsAreServedUnlessARuleOnTheirPipeActs)
{
    Responder responder(Parsed("on PIPE02 every 2 refuse\n"));
    EXPECT_EQ(responder.OnRead(0), Action::Loopback);
    EXPECT_EQ(responder.OnRead(2), Action::Loopback);
    EXPECT_EQ(responder.OnRead(2), Action::Refuse);
    EXPECT_EQ(responder.OnRead(0), Action::Loopback);
}

} // namespace
