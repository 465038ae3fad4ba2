// An instrument's state in a script: values, captures from a write, rules
// that act only in a state, counters, the error queue, and streams whose
// rate, block and count come from values; what each form means parsed, how
// a run of writes is decided, and how a bad line is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_cases.h"

namespace {

// One script and what it should parse to. The name only labels the case in failure output. The
// test suite's own suffix is the case's index, because no name generator is passed when the cases
// are instantiated.
struct StateFormCase {
    const char *name;
    std::string text;
    // Rules come first, then streams, then values, whatever their order in the text: a `value`
    // line that opens a script still ends this list. Within each group the script's order is kept.
    // Rules and streams refer to a value by its zero-based position among the `value` lines, so
    // `number 0` captures into the first one. Pattern and text bytes are in hex.
    std::vector<std::string> meaning; // Described(): rules, streams, values
};

// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. Without it a failing case would be printed as a raw dump of its bytes.
void PrintTo(const StateFormCase &c, std::ostream *os) { *os << c.name; }

class StateFormTest : public ::testing::TestWithParam<StateFormCase> {};

TEST_P(StateFormTest, MeansWhatItSays)
{
    // The whole list is compared, so a missing, extra or reordered rule, stream or value fails the
    // case just as a wrong one does.
    EXPECT_EQ(Described(Parsed(GetParam().text)), GetParam().meaning);
}

// Adjacent literals merge into one run: `text "AB" 01` becomes 41 42 01. A capture breaks the run,
// so "R " and "\n" stand on either side of `number 0`. A rule with no pattern, such as `on PIPE00
// when r is 7`, means the same as `any`. An empty default text still prints its label, which
// leaves the trailing space in `value who text `. In the stream case the defaults fill in the
// numbers first: rate 500 gives a period of 1000000 / 500 = 2000 us, and `rate from 0 block from 1
// count from 2` records which values they follow later.
INSTANTIATE_TEST_SUITE_P(Forms, StateFormTest,
    ::testing::Values(
        StateFormCase{"Values", "value rate 1000 from 1 to 20000\nvalue n 0\nvalue mode text \"IDLE\"\n",
                      {"value rate 1000 from 1 to 20000", "value n 0", "value mode text 49 44 4c 45"}},
        StateFormCase{"NumberCaptureBetweenTexts",
                      "value rate 5 from 1 to 9\non PIPE01 text \"R \" number rate text \"\\n\" reply PIPE00 01\n",
                      {"PIPE01 52 20 number 0 0a: reply PIPE00 01", "value rate 5 from 1 to 9"}},
        StateFormCase{"WordCaptureAndPrefix",
                      "value who text \"\"\non PIPE01 text \"NAME \" word who text \";\" * reply PIPE00 01\n",
                      {"PIPE01 4e 41 4d 45 20 word 0 3b *: reply PIPE00 01", "value who text "}},
        StateFormCase{"PlainPatternStaysBytes", "value n 0\non PIPE01 text \"AB\" 01 * reply PIPE00 01\n",
                      {"PIPE01 41 42 01 *: reply PIPE00 01", "value n 0"}},
        StateFormCase{"Conditions",
                      "value mode text \"A\"\nvalue r 3 from 1 to 9\n"
                      "on PIPE01 any when mode is text \"B\" when r from 2 to 4 reply PIPE00 01\n"
                      "on PIPE00 when r is 7 refuse\n",
                      {"PIPE01 any when 0 is 42 when 1 2..4: reply PIPE00 01", "PIPE00 any when 1 is 7: refuse",
                       "value mode text 41", "value r 3 from 1 to 9"}},
        StateFormCase{"StateSteps",
                      "value n 0\nvalue mode text \"A\"\n"
                      "on PIPE01 any set n 4 set mode text \"B\" add n 2 error text \"E\" reply PIPE00 01\n",
                      {"PIPE01 any: set 0 4; set 1 text 42; add 0 2; error 45; reply PIPE00 01", "value n 0",
                       "value mode text 41"}},
        StateFormCase{"ComposedReplies",
                      "value r 258 from 1 to 60000\n"
                      "on PIPE01 any reply PIPE00 text \"R=\" value r value r le 2 oldest error 0a after 5\n",
                      {"PIPE01 any: reply PIPE00 52 3d value 0 le2 0 oldest-error 0a after 5",
                       "value r 258 from 1 to 60000"}},
        StateFormCase{"StreamFromValues",
                      "value r 500 from 1 to 20000\nvalue b 64 from 8 to 512\nvalue c 10 from 1 to 100\n"
                      "stream data on PIPE02 counter rate r per second block b count c numbered\n",
                      {"stream data PIPE02 counter block 64 period 2000 us 500/s count 10 numbered rate from 0 "
                       "block from 1 count from 2",
                       "value r 500 from 1 to 20000", "value b 64 from 8 to 512", "value c 10 from 1 to 100"}}));

// The worked example's rate commands: RATE n within 1..20000 sets it, RATE?
// answers it, a rate outside answers ERR and queues an error ERR? reads.
const char *const kRateInstrument =
    "value rate 1000 from 1 to 20000\n"
    "stream data on PIPE02 counter rate rate per second numbered\n"
    "on PIPE01 text \"RATE \" number rate text \"\\n\" reply PIPE00 text \"OK\\n\"\n"
    "on PIPE01 text \"RATE?\\n\" reply PIPE00 value rate text \"\\n\"\n"
    "on PIPE01 text \"RATE \" * error text \"-222,Data out of range\" reply PIPE00 text \"ERR\\n\"\n"
    "on PIPE01 text \"ERR?\\n\" reply PIPE00 oldest error text \"\\n\"\n"
    "on PIPE01 text \"START\\n\" start data\n"
    "default ignore\n";

// Each pair is a pipe number and the bytes written to it, with one expected decision per write,
// and state carries over between the writes of a case. The first rule that fits wins, so order
// matters: `RATE 20001` fails the ranged capture and falls through to the `RATE *` rule below it.
// Captures are not shown in a decision, only their effect on later ones. The counter case steps n
// through 1, 2, 3, 4, with `bb` answered while n is 2 or 3 beforehand, then reads back 34 (text
// "4") and 04 00 (two bytes, low first). A ranged counter wraps: 255 plus 1 gives 250.
INSTANTIATE_TEST_SUITE_P(StateDecisions, DecideTest,
    ::testing::Values(
        DecideCase{"RateSetReadBackAndStartedAt", kRateInstrument,
                        {{1, "RATE?\n"}, {1, "START\n"}, {1, "RATE 250\n"}, {1, "RATE?\n"}, {1, "START\n"}},
                        {"reply PIPE00 31 30 30 30 0a", "start 0 rate 1000", "reply PIPE00 4f 4b 0a",
                         "reply PIPE00 32 35 30 0a", "start 0 rate 250"}},
        DecideCase{"OutOfRangeQueuesAnErrorAndKeepsTheRate", kRateInstrument,
                        {{1, "RATE 0\n"}, {1, "RATE 20001\n"}, {1, "RATE abc\n"}, {1, "RATE?\n"}, {1, "ERR?\n"},
                         {1, "ERR?\n"}, {1, "ERR?\n"}, {1, "ERR?\n"}, {1, "RATE 20000\n"}, {1, "RATE?\n"}},
                        {"error 2d 32 32 32 2c 44 61 74 61 20 6f 75 74 20 6f 66 20 72 61 6e 67 65; reply PIPE00 45 52 52 0a",
                         "error 2d 32 32 32 2c 44 61 74 61 20 6f 75 74 20 6f 66 20 72 61 6e 67 65; reply PIPE00 45 52 52 0a",
                         "error 2d 32 32 32 2c 44 61 74 61 20 6f 75 74 20 6f 66 20 72 61 6e 67 65; reply PIPE00 45 52 52 0a",
                         "reply PIPE00 31 30 30 30 0a",
                         "reply PIPE00 2d 32 32 32 2c 44 61 74 61 20 6f 75 74 20 6f 66 20 72 61 6e 67 65 0a",
                         "reply PIPE00 2d 32 32 32 2c 44 61 74 61 20 6f 75 74 20 6f 66 20 72 61 6e 67 65 0a",
                         "reply PIPE00 2d 32 32 32 2c 44 61 74 61 20 6f 75 74 20 6f 66 20 72 61 6e 67 65 0a",
                         "reply PIPE00 30 2c 4e 6f 20 65 72 72 6f 72 0a", "reply PIPE00 4f 4b 0a",
                         "reply PIPE00 32 30 30 30 30 0a"}},
        DecideCase{"ModeDecidesWhichCommandsItTakes",
                        "value mode text \"IDLE\"\n"
                        "on PIPE01 text \"RUN\" when mode is text \"IDLE\" set mode text \"RUN\" reply PIPE00 01\n"
                        "on PIPE01 text \"RUN\" reply PIPE00 ee\n"
                        "on PIPE01 text \"HALT\" when mode is text \"RUN\" set mode text \"IDLE\" reply PIPE00 02\n"
                        "on PIPE01 any reply PIPE00 ee\n",
                        {{1, "HALT"}, {1, "RUN"}, {1, "RUN"}, {1, "HALT"}, {1, "RUN"}},
                        {"reply PIPE00 ee", "set 0 text 52 55 4e; reply PIPE00 01", "reply PIPE00 ee",
                         "set 0 text 49 44 4c 45; reply PIPE00 02", "set 0 text 52 55 4e; reply PIPE00 01"}},
        // docs/virtual-device.md's mode and counter, as it stands there.
        DecideCase{"TheDocsModeAndCounter",
                        "value mode text \"IDLE\"\n"
                        "value runs 0\n"
                        "on PIPE01 text \"RUN\\n\" when mode is text \"IDLE\" set mode text \"RUN\" add runs 1 reply PIPE00 text \"OK\\n\"\n"
                        "on PIPE01 text \"RUN\\n\"                          error text \"-200,Already running\" reply PIPE00 text \"ERR\\n\"\n"
                        "on PIPE01 text \"HALT\\n\" when mode is text \"RUN\" set mode text \"IDLE\" reply PIPE00 text \"OK\\n\"\n"
                        "on PIPE01 text \"RUNS?\\n\"                        reply PIPE00 value runs text \"\\n\"\n"
                        "on PIPE01 text \"RUNS?B\\n\"                       reply PIPE00 value runs le 4\n",
                        {{1, "RUN\n"}, {1, "RUN\n"}, {1, "HALT\n"}, {1, "RUN\n"}, {1, "RUNS?\n"}, {1, "RUNS?B\n"}},
                        {"set 0 text 52 55 4e; add 1 1; reply PIPE00 4f 4b 0a",
                         "error 2d 32 30 30 2c 41 6c 72 65 61 64 79 20 72 75 6e 6e 69 6e 67; reply PIPE00 45 52 52 0a",
                         "set 0 text 49 44 4c 45; reply PIPE00 4f 4b 0a", "set 0 text 52 55 4e; add 1 1; reply PIPE00 4f 4b 0a",
                         "reply PIPE00 32 0a", "reply PIPE00 02 00 00 00"}},
        DecideCase{"ACounterInTextAndBinaryAndARangeCondition",
                        "value n 0\n"
                        "on PIPE01 text \"N?\" reply PIPE00 value n value n le 2\n"
                        "on PIPE01 any when n from 2 to 3 add n 1 reply PIPE00 bb\n"
                        "on PIPE01 any add n 1 reply PIPE00 aa\n",
                        {{1, "x"}, {1, "x"}, {1, "x"}, {1, "x"}, {1, "N?"}},
                        {"add 0 1; reply PIPE00 aa", "add 0 1; reply PIPE00 aa", "add 0 1; reply PIPE00 bb",
                         "add 0 1; reply PIPE00 bb", "reply PIPE00 34 04 00"}},
        DecideCase{"ARangedCounterGoesOnFromItsBottom",
                        "value seq 254 from 250 to 255\n"
                        "on PIPE01 any add seq 1 reply PIPE00 value seq le 1\n",
                        {{1, "x"}, {1, "x"}, {1, "x"}},
                        {"add 0 1; reply PIPE00 ff", "add 0 1; reply PIPE00 fa", "add 0 1; reply PIPE00 fb"}},
        DecideCase{"WordCaptureIsEchoed",
                        "value who text \"nobody\"\n"
                        "on PIPE01 text \"NAME \" word who text \";\" reply PIPE00 text \"OK\"\n"
                        "on PIPE01 text \"WHO?\" reply PIPE00 value who\n",
                        // An empty word does not match: the default loops "NAME ;" back.
                        {{1, "WHO?"}, {1, "NAME ab c;"}, {1, "NAME ;"}, {1, "WHO?"}},
                        {"reply PIPE00 6e 6f 62 6f 64 79", "reply PIPE00 4f 4b", "reply PIPE00 4e 41 4d 45 20 3b",
                         "reply PIPE00 61 62 20 63"}},
        DecideCase{"ACaptureOfARuleWhoseTurnItIsNotSetsNothing",
                        "value r 1 from 1 to 9\n"
                        "on PIPE01 text \"R\" number r every 2 reply PIPE00 01\n"
                        "on PIPE01 text \"R?\" reply PIPE00 value r\n"
                        "on PIPE01 any ignore\n",
                        {{1, "R5"}, {1, "R?"}, {1, "R7"}, {1, "R?"}},
                        {"ignore", "reply PIPE00 31", "reply PIPE00 01", "reply PIPE00 37"}},
        DecideCase{"AnErrorIsQueuedAtEveryMatch",
                        "on PIPE01 text \"E\" error 01\non PIPE01 any reply PIPE00 oldest error\n",
                        std::vector<std::pair<int, std::string>>(65, {1, "E"}),
                        std::vector<std::string>(65, "error 01")}));

// State belongs to the responder and not to the script it was built from. A rate set through one
// responder must not show in another built later from the same script.
TEST(StateTest, EachResponderStartsFromTheDefaults)
{
    // Both responders are built from this one object. Parsing the text again for the second would
    // hide a change leaking back into the script.
    const Script script = Parsed(kRateInstrument);
    Responder first(script);
    // 7 lies within 1..20000, so the capture succeeds and replaces the default 1000. The reply to
    // this write is not checked here.
    first.OnWrite(1, "RATE 7\n");
    // Proves the write took effect (37 is "7"). Without this the check on the second responder
    // could pass simply because nothing had ever changed.
    EXPECT_EQ(Shown(first.OnWrite(1, "RATE?\n")), "reply PIPE00 37 0a");
    Responder second(script);
    // 31 30 30 30 is "1000", the default from the `value` line.
    EXPECT_EQ(Shown(second.OnWrite(1, "RATE?\n")), "reply PIPE00 31 30 30 30 0a");
}

// Fixes both the queue's capacity, 64, and what happens past it: the newest error is lost and the
// ones already waiting stay.
TEST(StateTest, TheErrorQueueDropsWhatComesWhenFull)
{
    // The two error texts differ so that the replies show which errors survived. The last rule
    // takes any write that is neither an "E..." nor "F" and reads one error out of the queue.
    Responder responder(Parsed("on PIPE01 text \"E\" * error text \"x\"\non PIPE01 text \"F\" error text \"last\"\n"
                               "on PIPE01 any reply PIPE00 oldest error\n"));
    // Fills the queue exactly. A bare "E" fits the pattern `"E" *`, so the `*` also accepts
    // nothing after the prefix.
    for (int i = 0; i < 64; ++i)
        responder.OnWrite(1, "E");
    // The 65th error. It has to come after the loop above: sent any earlier, it would find room
    // and be queued.
    responder.OnWrite(1, "F");
    // 78 is "x". Each read removes one error, so 64 equal answers mean that all the early ones
    // were kept. Had the queue dropped its oldest instead, the 64th read would give "last"; had it
    // held fewer, "0,No error" would come too soon. ASSERT stops at the first mismatch, and `i`
    // tells which read it was.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(Shown(responder.OnWrite(1, "?")), "reply PIPE00 78") << i;
    // The bytes are "0,No error", the answer of an empty queue. A queue with room for more than 64
    // would answer "last" here.
    EXPECT_EQ(Shown(responder.OnWrite(1, "?")), "reply PIPE00 30 2c 4e 6f 20 65 72 72 6f 72");
}

// A script that must be refused, with the exact message. It has no name field, since the message
// itself tells the cases apart.
struct StateBadCase {
    std::string text;
    const char *error;
};

// Prints the expected message as the case's label in failure output.
void PrintTo(const StateBadCase &c, std::ostream *os) { *os << c.error; }

class StateBadTest : public ::testing::TestWithParam<StateBadCase> {};

// Runs for the cases of both instantiations below, `Lines` and `Replug`. The message is compared
// in full, so rewording one in the parser means changing its case here too.
TEST_P(StateBadTest, IsRefusedWithItsLineAndReason)
{
    Script script;
    std::string error;
    // "s.txt" is the name that the expected messages start with, followed by the line number.
    EXPECT_FALSE(ParseScript(GetParam().text, "s.txt", "", &script, &error));
    EXPECT_EQ(error, GetParam().error);
    // A refusal hands back no values, even where the text opens with a valid `value` line and only
    // a later line is bad, as in `value n 0` followed by `add n 0`.
    EXPECT_TRUE(script.values.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, StateBadTest,
    ::testing::Values(
        StateBadCase{"value 1x 0", "s.txt:1: a value's name is letters, digits, '_' and '-', starting with a letter: found '1x'"},
        StateBadCase{"value r 1\nvalue r 2", "s.txt:2: a second value named 'r': line 1 already defined it"},
        StateBadCase{"value r fast",
                     "s.txt:1: expected 'value NAME N [from LOW to HIGH]' or 'value NAME text \"...\"', N a whole "
                     "number from 0 to 999999999999999999"},
        StateBadCase{"value r 1 from 5", "s.txt:1: 'from' takes 'from LOW to HIGH', each a whole number from 0 to 999999999999999999"},
        StateBadCase{"value r 1 from 5 to 2", "s.txt:1: 'from LOW to HIGH' needs LOW no greater than HIGH"},
        StateBadCase{"value r 1 from 2 to 5", "s.txt:1: the default 1 is outside the value's range"},
        StateBadCase{"value r 1 from 1 to 5 extra", "s.txt:1: unexpected 'extra' at the end of the line"},
        StateBadCase{"\non PIPE01 text \"R\" number rate reply PIPE00 01",
                     "s.txt:2: 'number' captures into a number value: 'rate': no value of that name is defined above this line"},
        StateBadCase{"value t text \"\"\non PIPE01 number t reply PIPE00 01",
                     "s.txt:2: 'number' captures into a number value: 't' is a text, not a number"},
        StateBadCase{"value n 0\non PIPE01 word n reply PIPE00 01",
                     "s.txt:2: 'word' captures into a text value: 'n' is a number, not a text"},
        StateBadCase{"value n 0\nvalue m 0\non PIPE01 number n number m reply PIPE00 01",
                     "s.txt:3: two captures in a row: bytes or text between them say where the first ends"},
        StateBadCase{"value t text \"\"\non PIPE01 text \"A\" word t * reply PIPE00 01",
                     "s.txt:2: a 'word' right before '*' has no end: put the bytes or text that end it between them"},
        StateBadCase{"value n 0\non PIPE01 any when n reply PIPE00 01",
                     "s.txt:2: 'when' takes 'when NAME is N', 'when NAME is text \"...\"' or 'when NAME from LOW to HIGH'"},
        StateBadCase{"on PIPE01 any when x is 1 reply PIPE00 01",
                     "s.txt:1: 'x': no value of that name is defined above this line"},
        StateBadCase{"value n 0\non PIPE01 any when n is text \"a\" reply PIPE00 01",
                     "s.txt:2: 'n' is a number, not a text"},
        StateBadCase{"value n 0 from 0 to 9\non PIPE01 any set n 10",
                     "s.txt:2: 10 is outside 'n' (from 0 to 9)"},
        StateBadCase{"value t text \"a\"\non PIPE01 any set t 1",
                     "s.txt:2: 't' is a text: it takes text \"...\""},
        StateBadCase{"value n 0\non PIPE01 any add n 0", "s.txt:2: 'add' takes 'add NAME N', N from 1 to 999999999999999999"},
        StateBadCase{"on PIPE01 any error", "s.txt:1: 'error' takes the error's bytes or text, such as error text \"-222,Data out of range\""},
        StateBadCase{"on PIPE01 any reply PIPE00 oldest 01", "s.txt:1: 'oldest' is 'oldest error': the error queue's oldest"},
        StateBadCase{"value t text \"a\"\non PIPE01 any reply PIPE00 value t le 2",
                     "s.txt:2: 't' is a text, not a number"},
        StateBadCase{"value n 0\non PIPE01 any reply PIPE00 value n le 3", "s.txt:2: 'le' takes the width in bytes: 1, 2, 4 or 8"},
        StateBadCase{"value r 10\nstream d on PIPE02 counter rate r per second",
                     "s.txt:2: 'r' sets a stream's option from 1 to 1000000: its range must lie within that (say 'value "
                     "r N from 1 to 1000000')"},
        StateBadCase{"value r 10 from 0 to 20\nstream d on PIPE02 counter rate r per second",
                     "s.txt:2: 'r' sets a stream's option from 1 to 1000000: its range must lie within that (say 'value "
                     "r N from 1 to 1000000')"},
        StateBadCase{"stream d on PIPE02 counter rate q per second", "s.txt:1: 'q': no value of that name is defined above this line"},
        StateBadCase{"value b 8 from 2 to 64\nstream d on PIPE02 counter every 1 ms block b numbered",
                     "s.txt:2: a numbered stream's blocks start with their 4-byte number: 'block' from 4"},
        StateBadCase{"on PIPE01 any set r 1", "s.txt:1: 'r': no value of that name is defined above this line"}));

// `replug`: what each form sets, and its refusals.
TEST(ReplugTest, ReadsEachForm)
{
    // `replug` and `unplug` may stand in one script, and each sets its own fields.
    const Script byTime = Parsed("replug after 2000 ms 3 times\nunplug after 500 ms\n");
    EXPECT_EQ(byTime.replugAfterMs, 2000u);
    // The trigger is either a time or a number of transfers; the one not given stays 0.
    EXPECT_EQ(byTime.replugAfterTransfers, 0u);
    EXPECT_EQ(byTime.replugTimes, 3u);
    // The 300 ms default applies because this line has no `away` part.
    EXPECT_EQ(byTime.replugAwayMs, 300u) << "away unless said";
    EXPECT_EQ(byTime.unplugAfterMs, 500u) << "the last plug-in's";
    // The other form, with the singular `time` that goes with a count of 1 and an explicit `away`
    // in place of the default.
    const Script byCount = Parsed("replug after 15 transfers 1 time away 50 ms\n");
    // The mirror of the first script: counting transfers leaves the time at 0.
    EXPECT_EQ(byCount.replugAfterMs, 0u);
    EXPECT_EQ(byCount.replugAfterTransfers, 15u);
    EXPECT_EQ(byCount.replugTimes, 1u);
    EXPECT_EQ(byCount.replugAwayMs, 50u);
}

// Reuses the refusal test under its own prefix. The cases sit at the edges of the grammar: a unit
// other than ms or transfers, a missing count, `time` with a count of 2, 1001 just past the limit
// of 1000, an `away` of 0, and an `away` without its unit. The last shows that a script takes a
// single `replug`, even when the second uses the other form.
INSTANTIATE_TEST_SUITE_P(Replug, StateBadTest,
    ::testing::Values(
        StateBadCase{"replug 3 times", "s.txt:1: expected 'replug after MS ms TIMES times' or 'replug after N transfers "
                                       "TIMES times' (then 'away MS ms' if said)"},
        StateBadCase{"replug after 10 s 3 times", "s.txt:1: expected 'replug after MS ms TIMES times' or 'replug after N "
                                                  "transfers TIMES times' (then 'away MS ms' if said)"},
        StateBadCase{"replug after 10 ms", "s.txt:1: 'replug' says how often: 'TIMES times', from 1 to 1000"},
        StateBadCase{"replug after 10 ms 2 time", "s.txt:1: 'replug' says how often: 'TIMES times', from 1 to 1000"},
        StateBadCase{"replug after 10 ms 1001 times", "s.txt:1: 'replug' says how often: 'TIMES times', from 1 to 1000"},
        StateBadCase{"replug after 10 ms 2 times away 0 ms", "s.txt:1: 'away' takes 'away MS ms', MS from 1 to 600000"},
        StateBadCase{"replug after 10 ms 2 times away 5", "s.txt:1: 'away' takes 'away MS ms', MS from 1 to 600000"},
        StateBadCase{"replug after 10 ms 2 times\nreplug after 5 transfers 1 time",
                     "s.txt:2: a second 'replug': line 1 already said it"}));

} // namespace
