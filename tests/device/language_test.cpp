// The script language's forms for an instrument: text with escapes, several
// actions a rule, streams and packet sizes; what each means once parsed,
// how a rule's actions are decided, and the blocks a stream is made of.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "script_cases.h"

namespace {

// One script and the lines Described() must give for it. The whole list is compared, so an extra,
// missing or reordered line fails the case. Values, where a script has any, come between the
// streams and the packet sizes.
struct FormCase {
    const char *name;
    std::string text;
    std::vector<std::string> meaning; // Described(): rules, then streams, then packet sizes
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its
// messages, not a dump of the struct's bytes.
void PrintTo(const FormCase &c, std::ostream *os) { *os << c.name; }

// A file a stream or reply names, in the working folder.
class WithStreamFile : public ::testing::Test {
public:
    // Runs once before the suite's first test, since parsing a script that names the file needs it
    // there. The temporary stream is closed at the end of the statement, so all ten bytes, 30 to
    // 39 in hex, are written by then. Binary mode keeps them as they are.
    static void SetUpTestSuite() { std::ofstream("wave.bin", std::ios::binary) << std::string("0123456789", 10); }
    static void TearDownTestSuite() { DeleteFileA("wave.bin"); }
};

// Takes the parameter through WithParamInterface and not TestWithParam, because WithStreamFile
// already derives from Test and a second Test base would make the fixture ambiguous. The static
// set-up and tear-down are inherited, so this suite and BlockTest each write and delete the file
// for themselves.
class FormTest : public WithStreamFile, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormTest, MeansWhatItSays)
{
    EXPECT_EQ(Described(Parsed(GetParam().text)), GetParam().meaning);
}

// The doubled backslashes are C++'s: \\n reaches the parser as a backslash and an n, which the
// script language then reads as 0a. Streams appear in steps by their index in the script, so "stop
// a start b" becomes "stop 0; start 1". Periods are whole microseconds: 3 per second gives 1000000
// / 3 = 333333 us, while the rate itself stays 3/s. A packet statement counts for streams declared
// before it too, as the default block of 512 shows.
INSTANTIATE_TEST_SUITE_P(Forms, FormTest,
    ::testing::Values(
        // Text, in patterns and replies.
        FormCase{"TextPatternAndReply", "on PIPE01 text \"ID?\\n\" reply PIPE00 text \"QRV-1\\r\\n\"\n",
                 {"PIPE01 49 44 3f 0a: reply PIPE00 51 52 56 2d 31 0d 0a"}},
        FormCase{"EveryEscape", "on PIPE01 any reply PIPE00 text \"\\n\\r\\t\\\\\\\"\\x00\\xfF\\x7e\"\n",
                 {"PIPE01 any: reply PIPE00 0a 0d 09 5c 22 00 ff 7e"}},
        FormCase{"TextMixedWithHex", "on PIPE01 01 text \"A\" 02 reply PIPE00 text \"OK\" 0d 0a\n",
                 {"PIPE01 01 41 02: reply PIPE00 4f 4b 0d 0a"}},
        FormCase{"TextHoldsSpacesHashAndQuotes", "on PIPE01 text \"a # \\\"b\\\"\" reply PIPE00 01 # comment\n",
                 {"PIPE01 61 20 23 20 22 62 22: reply PIPE00 01"}},
        FormCase{"TextPrefixPattern", "on PIPE01 text \"RATE \" * reply PIPE00 text \"OK\\n\"\n",
                 {"PIPE01 52 41 54 45 20 *: reply PIPE00 4f 4b 0a"}},
        FormCase{"EmptyTextAddsNothing", "on PIPE01 text \"\" 01 reply PIPE00 text \"\" 02\n",
                 {"PIPE01 01: reply PIPE00 02"}},
        FormCase{"TextBackslashThenQuoteEndsTheText", "on PIPE01 any reply PIPE00 text \"C:\\\\\"\n",
                 {"PIPE01 any: reply PIPE00 43 3a 5c"}},
        // Several actions, in order.
        FormCase{"RepliesOnBothReadPipes", "on PIPE01 any reply PIPE00 4f 4b 0a reply PIPE02 00\n",
                 {"PIPE01 any: reply PIPE00 4f 4b 0a; reply PIPE02 00"}},
        FormCase{"DelayedAndImmediateReplies", "on PIPE03 any reply PIPE02 01 after 30 reply PIPE02 02 reply PIPE00 03 after 5\n",
                 {"PIPE03 any: reply PIPE02 01 after 30; reply PIPE02 02; reply PIPE00 03 after 5"}},
        FormCase{"StartAndStopAStreamBesideReplies",
                 "stream data on PIPE02 counter rate 1000 per second\n"
                 "on PIPE01 text \"START\\n\" reply PIPE00 text \"OK\\n\" start data\n"
                 "on PIPE01 text \"STOP\\n\" stop data reply PIPE00 text \"OK\\n\"\n"
                 "on PIPE03 any every 2 start data start data\n",
                 {"PIPE01 53 54 41 52 54 0a: reply PIPE00 4f 4b 0a; start 0",
                  "PIPE01 53 54 4f 50 0a: stop 0; reply PIPE00 4f 4b 0a", "PIPE03 any every 2: start 0; start 0",
                  "stream data PIPE02 counter block 64 period 1000 us 1000/s count 0"}},
        FormCase{"StreamsAreNumberedInTheirOrder",
                 "stream a on PIPE00 counter every 1 ms\nstream b on PIPE02 counter every 1 ms\n"
                 "on PIPE01 any stop a start b\n",
                 {"PIPE01 any: stop 0; start 1", "stream a PIPE00 counter block 64 period 1000 us 1000/s count 0",
                  "stream b PIPE02 counter block 64 period 1000 us 1000/s count 0"}},
        // Streams.
        FormCase{"StreamWithEveryOption", "stream data on PIPE02 counter block 60 rate 2000 per second count 500 numbered running\n",
                 {"stream data PIPE02 counter block 60 period 500 us 2000/s count 500 numbered running"}},
        FormCase{"StreamOptionsInAnyOrder", "stream data on PIPE02 counter running numbered count 3 every 20 ms block 8\n",
                 {"stream data PIPE02 counter block 8 period 20000 us 50/s count 3 numbered running"}},
        FormCase{"StreamEveryMs", "stream slow on PIPE00 counter every 250 ms\n",
                 {"stream slow PIPE00 counter block 64 period 250000 us 4/s count 0"}},
        FormCase{"StreamRateOfNoWholeMicroseconds", "stream odd on PIPE02 counter rate 3 per second\n",
                 {"stream odd PIPE02 counter block 64 period 333333 us 3/s count 0"}},
        FormCase{"StreamRateAboveAMillion", "stream fast on PIPE02 counter rate 1000000 per second block 8\n",
                 {"stream fast PIPE02 counter block 8 period 1 us 1e+06/s count 0"}},
        FormCase{"StreamPatternOfHexAndText", "stream p on PIPE02 pattern aa text \"xy\" 55 every 1 ms\n",
                 {"stream p PIPE02 pattern aa 78 79 55 block 64 period 1000 us 1000/s count 0"}},
        FormCase{"StreamFromAFile", "stream w on PIPE02 file wave.bin block 4 every 2 ms\n",
                 {"stream w PIPE02 file 10 bytes block 4 period 2000 us 500/s count 0"}},
        // Packet sizes: a stream's block is its pipe's packet size unless it says.
        FormCase{"PacketSizeIsAStreamsDefaultBlock",
                 "stream data on PIPE02 counter every 1 ms\nstream text on PIPE00 counter every 1 ms\n"
                 "packet PIPE02 512\npacket PIPE00 8\n",
                 {"stream data PIPE02 counter block 512 period 1000 us 1000/s count 0",
                  "stream text PIPE00 counter block 8 period 1000 us 1000/s count 0", "packet PIPE00 8",
                  "packet PIPE02 512"}},
        FormCase{"PacketSizesOfNoPowerOfTwo", "packet PIPE02 1000\npacket PIPE00 65536\n",
                 {"packet PIPE00 65536", "packet PIPE02 1000"}},
        // Old forms keep their meaning beside the new.
        FormCase{"OldFormsUnchanged",
                 "on PIPE01 01 a0 * reply PIPE00 a0 00 after 20\non PIPE03 any every 3 refuse\n"
                 "on PIPE01 02 loopback\non PIPE00 every 2 ignore\non PIPE03 ff * stall\non PIPE02 refuse\n",
                 {"PIPE01 01 a0 *: reply PIPE00 a0 00 after 20", "PIPE03 any every 3: refuse", "PIPE01 02: loopback",
                  "PIPE00 any every 2: ignore", "PIPE03 ff *: stall", "PIPE02 any: refuse"}},
        FormCase{"AQuotedWordAfterFileIsAFileNamedText", "on PIPE01 any reply PIPE00 file \"wave.bin\"\n",
                 {"PIPE01 any: reply PIPE00 30 31 32 33 34 35 36 37 38 39"}}),
    [](const ::testing::TestParamInfo<FormCase> &info) { return std::string(info.param.name); });

TEST_P(DecideTest, DecidesEachWriteByItsRulesActions)
{
    // One responder takes all of a case's writes in order, because "every N" rules count the
    // writes they have matched; a new responder for each write would start that count again.
    Responder responder(Parsed(GetParam().script));
    std::vector<std::string> decided;
    for (const auto &write : GetParam().writes)
        decided.push_back(Shown(responder.OnWrite(write.first, write.second)));
    EXPECT_EQ(decided, GetParam().decided);
}

// In the every 2 case, write "a" matches the first rule out of turn and falls through to the
// second, which replies 03; write "b" is the first rule's turn and gets both of its replies.
// "START" without its newline does not match the exact pattern, and "START\n" on PIPE03 does not
// match a rule for PIPE01, so both get the default. With no default statement a write is looped
// back to the paired read pipe: "y" on PIPE03 comes back on PIPE02 as 79.
INSTANTIATE_TEST_SUITE_P(Decisions, DecideTest,
    ::testing::Values(
        DecideCase{"InstrumentCommands",
                   "stream data on PIPE02 counter rate 1000 per second numbered\n"
                   "on PIPE01 text \"ID?\\n\" reply PIPE00 text \"QRV\\n\"\n"
                   "on PIPE01 text \"RATE \" * reply PIPE00 text \"OK\\n\"\n"
                   "on PIPE01 text \"START\\n\" reply PIPE00 text \"OK\\n\" start data\n"
                   "on PIPE01 text \"STOP\\n\" stop data reply PIPE00 text \"OK\\n\"\n"
                   "default ignore\n",
                   {{1, "ID?\n"}, {1, "RATE 1000\n"}, {1, "START\n"}, {1, "STOP\n"}, {1, "START"}, {3, "START\n"}},
                   {"reply PIPE00 51 52 56 0a", "reply PIPE00 4f 4b 0a", "reply PIPE00 4f 4b 0a; start 0",
                    "stop 0; reply PIPE00 4f 4b 0a", "ignore", "ignore"}},
        DecideCase{"EveryNthWithSeveralActions",
                   "on PIPE01 any every 2 reply PIPE00 01 reply PIPE02 02\non PIPE01 any reply PIPE00 03\n",
                   {{1, "a"}, {1, "b"}, {1, "c"}, {1, "d"}},
                   {"reply PIPE00 03", "reply PIPE00 01; reply PIPE02 02", "reply PIPE00 03",
                    "reply PIPE00 01; reply PIPE02 02"}},
        DecideCase{"LoopbackRuleAndDefaultAnswerOnThePairedPipe", "on PIPE03 01 loopback\ndefault loopback\n",
                   {{3, "\x01"}, {1, "hi"}, {3, "x"}},
                   {"reply PIPE02 01", "reply PIPE00 68 69", "reply PIPE02 78"}},
        DecideCase{"DefaultRefuseAndStall", "on PIPE01 ff stall\ndefault refuse\n", {{1, "\xff"}, {1, "x"}, {3, "y"}},
                   {"stall", "refuse", "refuse"}},
        DecideCase{"IgnoreRuleHasNoSteps", "on PIPE01 any ignore\n", {{1, "x"}, {3, "y"}},
                   {"ignore", "reply PIPE02 79"}}),
    [](const ::testing::TestParamInfo<DecideCase> &info) { return std::string(info.param.name); });

// One stream, the number of a block in it and the bytes that block must hold. The index is 64 bits
// wide so that a case can go past the 32 bits a block's number has room for.
struct BlockCase {
    const char *name;
    std::string stream; // a stream statement, and any packet statement
    uint64_t index;
    std::string block;  // HexOf() of block number index
    uint64_t blocks;    // StreamBlocks(): 0 for until stopped
};

void PrintTo(const BlockCase &c, std::ostream *os) { *os << c.name; }

class BlockTest : public WithStreamFile, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockTest, BuildsTheBlockOfItsIndex)
{
    const Script script = Parsed(GetParam().stream);
    // An assertion and not an expectation, since the lines below index the first stream and must
    // not run when there is none.
    ASSERT_EQ(script.streams.size(), 1u);
    EXPECT_EQ(HexOf(StreamBlock(script.streams[0], GetParam().index)), GetParam().block);
    EXPECT_EQ(StreamBlocks(script.streams[0]), GetParam().blocks);
}

// The device makes a turn's blocks in one go: a run of blocks ending at
// the case's index ends with that block, and the run carries on from the
// blocks before it (a counter does not restart at the run's start).
TEST_P(BlockTest, ARunOfBlocksEndsWithTheBlockOfItsIndex)
{
    const Script script = Parsed(GetParam().stream);
    ASSERT_EQ(script.streams.size(), 1u);
    // Starts the run up to two blocks early without going below 0, which an unsigned subtraction
    // would wrap. Index 85 gives blocks 83 to 85, three in all; index 1 gives blocks 0 and 1;
    // index 0 gives that block alone.
    const uint64_t first = GetParam().index >= 2 ? GetParam().index - 2 : 0;
    // Text put there beforehand shows whether the call appends or overwrites.
    std::string run = "kept";
    AppendStreamBlocks(script.streams[0], first, GetParam().index - first + 1, &run);
    // In hex, n bytes take 3n - 1 characters, so adding one and dividing by three gives n back:
    // "38 39" has 5 characters, and 6 / 3 = 2 bytes. Taking the size from the expected text and
    // not from the stream's block setting lets a file's short last block be compared as well.
    const size_t size = (GetParam().block.size() + 1) / 3; // "00 01 02": three bytes
    // Must stop the test when it fails: with a shorter run, the subtraction in the last line could
    // wrap around and substr() would throw.
    ASSERT_GE(run.size(), 4 + size);
    EXPECT_EQ(run.substr(0, 4), "kept") << "appended after what was there";
    EXPECT_EQ(HexOf(run.substr(run.size() - size)), GetParam().block);
}

// A counter goes on from block to block: with 3 bytes a block, block 85 starts at 85 * 3 = 255, so
// it reads ff 00 01. A block's number takes 4 bytes out of its size, so a numbered block of 6
// carries 2 counter bytes, and block 1 starts at 02. The ten-byte file in blocks of 4 makes 3
// blocks, the last with 2 bytes; with a count of 5, block 3 starts the file again and does not
// fill up the short block. The last field is the count if given, else the file's own number of
// blocks, else 0.
INSTANTIATE_TEST_SUITE_P(Blocks, BlockTest,
    ::testing::Values(
        BlockCase{"CounterFirstBlock", "stream s on PIPE02 counter block 4 every 1 ms", 0, "00 01 02 03", 0},
        BlockCase{"CounterRunsOnAcrossBlocks", "stream s on PIPE02 counter block 4 every 1 ms", 1, "04 05 06 07", 0},
        BlockCase{"CounterWrapsAfterFf", "stream s on PIPE02 counter block 3 every 1 ms", 85, "ff 00 01", 0},
        BlockCase{"CounterOfThePipesPacketSize", "stream s on PIPE00 counter every 1 ms\npacket PIPE00 8", 1,
                  "08 09 0a 0b 0c 0d 0e 0f", 0},
        BlockCase{"NumberedCounterNumberFirst", "stream s on PIPE02 counter block 6 numbered every 1 ms", 1,
                  "01 00 00 00 02 03", 0},
        BlockCase{"NumberIsLittleEndian", "stream s on PIPE02 counter block 5 numbered every 1 ms", 0x01020304,
                  "04 03 02 01 04", 0},
        BlockCase{"NumberKeepsItsLow32Bits", "stream s on PIPE02 counter block 4 numbered every 1 ms",
                  0x100000002ull, "02 00 00 00", 0},
        BlockCase{"PatternStartsAgainInEachBlock", "stream s on PIPE02 pattern 55 aa ff block 5 every 1 ms", 7,
                  "55 aa ff 55 aa", 0},
        BlockCase{"NumberedPatternOfText", "stream s on PIPE02 pattern text \"ab\" block 7 numbered every 1 ms", 2,
                  "02 00 00 00 61 62 61", 0},
        BlockCase{"FileCutIntoBlocks", "stream s on PIPE02 file wave.bin block 4 every 1 ms", 1,
                  "34 35 36 37", 3},
        BlockCase{"FilesLastBlockIsShort", "stream s on PIPE02 file wave.bin block 4 every 1 ms", 2, "38 39", 3},
        BlockCase{"FileWrapsForACountBeyondIt", "stream s on PIPE02 file wave.bin block 4 every 1 ms count 5", 3,
                  "30 31 32 33", 5},
        BlockCase{"CountShorterThanTheFile", "stream s on PIPE02 file wave.bin block 4 every 1 ms count 2", 0,
                  "30 31 32 33", 2},
        BlockCase{"NumberedFileKeepsEveryByteBesideTheNumber",
                  "stream s on PIPE02 file wave.bin block 8 numbered every 1 ms", 2, "02 00 00 00 38 39", 3},
        BlockCase{"CountOfACounter", "stream s on PIPE02 counter block 2 every 1 ms count 7", 6, "0c 0d", 7}),
    [](const ::testing::TestParamInfo<BlockCase> &info) { return std::string(info.param.name); });

// The worked example the docs show, as the source tree holds it (Wine's Z:
// is the Unix root): each of its commands decided as the docs say.
TEST(InstrumentExampleTest, AnswersItsCommandsSetsItsRateAndStartsAndStopsItsStream)
{
    Script script;
    std::string error;
    // Without a loaded script nothing below means anything, so the test stops here and shows the
    // loader's error.
    ASSERT_TRUE(LoadScript(std::string("Z:") + QUORVEL_SOURCE_DIR "/examples/instrument.txt", &script, &error))
        << error;
    ASSERT_EQ(script.streams.size(), 1u);
    // The trailing "rate from 0" says that the stream takes its rate from the script's value at
    // index 0, the one that the RATE commands set; 1000/s is the rate it has before a command
    // changes it.
    EXPECT_EQ(StreamShown(script.streams[0]),
              "data PIPE02 counter block 64 period 1000 us 1000/s count 0 numbered rate from 0");
    // The responder carries the rate and the queued errors from one command to the next, so the
    // order of the commands below is part of the test.
    Responder responder(script);
    std::vector<std::string> decided;
    // RATE 5 replaces the 1000 set just before, and RATE? reads it back. RATE 0 is out of range:
    // it queues an error and leaves the rate at 5, as the later START shows. The first ERR? takes
    // that error off the queue, so the second finds none. HELLO matches no command and queues an
    // error of its own for the last ERR?.
    for (const char *command : {"ID?\n", "RATE 1000\n", "RATE 5\n", "RATE?\n", "RATE 0\n", "ERR?\n", "ERR?\n",
                                "START\n", "STOP\n", "HELLO\n", "ERR?\n"})
        decided.push_back(Shown(responder.OnWrite(1, command)));
    // A write on PIPE03 and not on the command pipe: the example must ignore it.
    decided.push_back(Shown(responder.OnWrite(3, "x")));
    const std::string outOfRange = "error " + HexOf("-222,Data out of range");
    // In "start 0 rate 5", the 0 is the stream's index and the 5 is the rate that RATE 5 left
    // behind, handed over with the start.
    EXPECT_EQ(decided, (std::vector<std::string>{
                           "reply PIPE00 " + HexOf("QRV-DAQ 1.3\n"), "reply PIPE00 " + HexOf("OK\n"),
                           "reply PIPE00 " + HexOf("OK\n"), "reply PIPE00 " + HexOf("5\n"),
                           outOfRange + "; reply PIPE00 " + HexOf("ERR\n"),
                           "reply PIPE00 " + HexOf("-222,Data out of range\n"),
                           "reply PIPE00 " + HexOf("0,No error\n"),
                           "reply PIPE00 " + HexOf("OK\n") + "; start 0 rate 5",
                           "stop 0; reply PIPE00 " + HexOf("OK\n"),
                           "error " + HexOf("-113,Undefined header") + "; reply PIPE00 " + HexOf("ERR\n"),
                           "reply PIPE00 " + HexOf("-113,Undefined header\n"), "ignore"}));
    // A numbered block of 64 carries 4 bytes of number and 60 of counter. Block 0 uses counter
    // bytes 00 to 3b, so block 1 is its number, 01 00 00 00, followed by 3c onwards.
    EXPECT_EQ(HexOf(StreamBlock(script.streams[0], 1).substr(0, 8)), "01 00 00 00 3c 3d 3e 3f");
}

} // namespace
