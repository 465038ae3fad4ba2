// Every order in which the platform lets an overlapped write end, against
// both Ex writes: what each answers, the count it reports, what the driver
// took, the reason a -1 leaves, and whether the recovery request follows.
// A write of "hello" with a time-out of 30 ms unless the row says otherwise.
#include <string>

#include "story.h"
#include "transfer_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

constexpr unsigned long UNSET = 0xDEADBEEF;

struct WriteCase {
    const char *name;
    fake::Io write;
    int answer;
    DWORD count;          // what the export reports sent (0 on -1)
    std::string taken;    // what the driver took; "-": the write took nothing
    DWORD reason;         // the last error a -1 leaves
    DWORD timeout = 30;
};

struct WriteRun {
    WriteCase ordering;
    Port port;
};

void PrintTo(const WriteRun &r, std::ostream *os) { *os << PortName(r.port) << " " << r.ordering.name; }

class WriteOrderingTest : public TransferTest, public ::testing::WithParamInterface<WriteRun> {};

TEST_P(WriteOrderingTest, AnswersAndReportsWhatItsRowSays)
{
    const WriteCase &w = GetParam().ordering;
    fake::Scripted().writes = {w.write};
    unsigned long sent = UNSET;

    const int answer = CallPort(dll, GetParam().port, const_cast<char *>("hello"), 5, w.timeout, &sent);
    EXPECT_EQ(answer, w.answer);
    EXPECT_EQ(sent, w.count);
    if (w.taken == "-") {
        EXPECT_TRUE(fake::Written().empty());
    } else {
        EXPECT_THAT(fake::Written(), ElementsAre(w.taken));
    }
    EXPECT_EQ(fake::CallsTo("DeviceIoControl").size(), answer == 0 ? 0u : 1u)
        << "the recovery request follows a failed write, and only a failed one";
    const std::vector<fake::ErrorSet> set = fake::ErrorsSet();
    if (answer == 0) {
        EXPECT_TRUE(set.empty()) << "a success leaves the last error alone";
    } else {
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(set[0].error, w.reason);
    }
    // Whatever the ordering, the write has ended before its event is closed.
    const std::vector<fake::Ending> endings = fake::Endings();
    if (!endings.empty() && endings[0].what == "write") {
        EXPECT_LE(endings[0].ms, fake::CallsTo("CloseHandle").at(0).ms) << "the event outlives the write";
    }
}

const WriteCase kWrites[] = {
    {"CompletesAtOnceInFull", Completes(), 0, 5, "hello", 0},
    {"CompletesAtOnceShort", Completes(2), 0, 2, "he", 0},
    {"EndsBeforeTheWait", Pends(0), 0, 5, "hello", 0},
    {"EndsShortBeforeTheWait", Pends(0, 3), 0, 3, "hel", 0},
    {"EndsDuringTheWait", EndsDuringTheWait(), 0, 5, "hello", 0},
    // On the fake's own thread, with a time-out far beyond it.
    {"EndsByItselfDuringTheWait", Pends(5), 0, 5, "hello", 0, 5000},
    {"EndsWithoutLimit", Pends(40), 0, 5, "hello", 0, INFINITE},
    {"EndsAfterTheTimeOutBeforeTheCancel", EndsAsTheWaitTimesOut(), 0, 5, "hello", 0},
    {"FailsAfterTheTimeOutBeforeTheCancel", EndsAsTheWaitTimesOut(0, ERROR_BROKEN_PIPE), -1, 0, "", ERROR_TIMEOUT},
    // Timed out and cancelled, yet the driver had taken it all: done.
    {"CompletesBeforeTheCancelTakesEffect", EndsWhenCancelled(0, fake::FULL), 0, 5, "hello", 0},
    {"CompletesLateBeforeTheCancelTakesEffect", EndsWhenCancelled(0, fake::FULL, 40), 0, 5, "hello", 0},
    {"TimesOutAndIsCancelled", EndsWhenCancelled(ERROR_OPERATION_ABORTED), -1, 0, "", ERROR_TIMEOUT},
    {"TimesOutAtZeroAndIsCancelled", EndsWhenCancelled(ERROR_OPERATION_ABORTED), -1, 0, "", ERROR_TIMEOUT, 0},
    {"TimesOutWithPartTakenAndIsCancelledLate", EndsWhenCancelled(ERROR_OPERATION_ABORTED, 2, 40), -1, 0, "he",
     ERROR_TIMEOUT},
    {"FailsAtOnce", Fails(ERROR_BROKEN_PIPE), -1, 0, "-", ERROR_BROKEN_PIPE},
    {"FailsAtOnceWithoutCode", Fails(0), -1, 0, "-", ERROR_GEN_FAILURE},
    {"FailsDuringTheWait", EndsDuringTheWait(0, ERROR_DEVICE_NOT_CONNECTED), -1, 0, "", ERROR_DEVICE_NOT_CONNECTED},
};

std::vector<WriteRun> Runs()
{
    std::vector<WriteRun> runs;
    for (const WriteCase &w : kWrites)
        for (Port p : {Port::Write1Ex, Port::Write2Ex})
            runs.push_back({w, p});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Orderings, WriteOrderingTest, ::testing::ValuesIn(Runs()),
    [](const ::testing::TestParamInfo<WriteRun> &info) {
        return std::string(PortName(info.param.port)) + info.param.ordering.name;
    });

TEST_F(TransferTest, TimedOutWriteIsCancelledWaitedForAndRecovered)
{
    fake::Scripted().writes = {EndsWhenCancelled(ERROR_OPERATION_ABORTED, 0, 50)};
    unsigned long sent = UNSET;
    EXPECT_EQ(dll.WritePort1Ex("hello", 5, 10, &sent), -1);
    const double returned = fake::Now();
    EXPECT_THAT(Story(), ElementsAre("open device", "open PIPE01 overlapped", "event", "write pipe 5",
                                     "wait event 10", "cancel pipe", "result pipe wait", "close event", "event",
                                     "recover pipe overlapped", "close event", "close pipe", "close device"));
    const std::vector<fake::Ending> endings = fake::Endings();
    ASSERT_GE(endings.size(), 1u);
    EXPECT_EQ(endings[0].what, "write");
    EXPECT_GE(endings[0].ms - fake::CallsTo("CancelIo").at(0).ms, 40.0) << "the fake took its time";
    EXPECT_LE(endings[0].ms, returned) << "the write ended before the export returned";
}

TEST_F(TransferTest, WriteWhoseCancelFailsIsWaitedForToItsEnd)
{
    // A write that no CancelIo stops ends by itself; the export waits for it.
    fake::Scripted().writes = {Pends(80)};
    fake::Scripted().failing["CancelIo"] = {0};
    unsigned long sent = UNSET;
    EXPECT_EQ(dll.WritePort2Ex("hello", 5, 10, &sent), 0) << "it completed, late";
    EXPECT_EQ(sent, 5u);
    ASSERT_EQ(fake::Endings().size(), 1u);
    EXPECT_LE(fake::Endings()[0].ms, fake::Now());
}

} // namespace
