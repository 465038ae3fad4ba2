// The timed read every read export runs, through a test build that exports
// it: what it answers (its status, the bytes it counts, whether ReadFile
// completed it without pending; the old reads' refusal of a short read that
// completed at once is the export's, and is tested there). Every row also
// states the whole call sequence, so each path's waits, cancels and closes
// are pinned down.
#include <string>
#include <vector>

#include "../../src/transfer/timed_read.h"
#include "library.h"
#include "story.h"
#include "transfer_fixture.h"

using fake::Io;
using ::testing::ElementsAreArray;

namespace {

using TimedReadFn = void(WINAPI *)(HANDLE, void *, DWORD, DWORD, ReadResult *);

// Holds what the tests share: the test build, its exported read, a 16-byte buffer and a handle
// from the fake. The 16 is the request in "read pipe 16" and the count of a full read in the rows.
class TimedReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::Reset();
        ASSERT_NO_FATAL_FAILURE(LoadRedirected("QuorvelInternals.dll", &module));
        timedRead = reinterpret_cast<TimedReadFn>(reinterpret_cast<void *>(GetProcAddress(module, "ExportedTimedRead")));
        ASSERT_NE(timedRead, nullptr);
        pipe = fake::NewFile();
    }

    void TearDown() override
    {
        // The read does not close its caller's handle (no story here has "close pipe"), so the
        // fixture gives it up before the check for leftovers.
        fake::Forget(pipe);
        ExpectNothingLeft();
        FreeLibrary(module);
    }

    // The story with the test's own handle named.
    std::vector<std::string> Told()
    {
        std::vector<std::string> lines = Story();
        for (std::string &l : lines) {
            // The handle from NewFile has no CreateFileA in the log, so Story calls it "?": "read
            // ? 16" becomes "read pipe 16". A line names at most one handle, so one replacement is
            // enough.
            const size_t at = l.find(" ?");
            if (at != std::string::npos)
                l.replace(at + 1, 1, "pipe");
        }
        return lines;
    }

    // The read's result, from a record the call must overwrite whole.
    ReadResult Read(HANDLE handle, DWORD timeout)
    {
        // atOnce starts true, so it is the rows expecting false that show the call wrote it; no
        // row expects 0xDEADBEEF as status or count.
        ReadResult result = {0xDEADBEEF, 0xDEADBEEF, true};
        timedRead(handle, buffer, sizeof buffer, timeout, &result);
        return result;
    }

    HMODULE module = nullptr;
    TimedReadFn timedRead = nullptr;
    char buffer[16];
    HANDLE pipe = nullptr;
};

// One row: the scripted read, the time-out, and the result and calls they must lead to. The last
// two fields matter only to rows that make a platform call fail.
struct StatusCase {
    const char *name;
    Io read;
    DWORD timeout;
    ReadResult result;
    std::vector<std::string> story;
    const char *failingCall = nullptr; // this call fails, with failError
    DWORD failError = ERROR_GEN_FAILURE;
};

void PrintTo(const StatusCase &c, std::ostream *os) { *os << c.name; }

// Each field named, so that a failing row says which one differs.
void ExpectResult(const ReadResult &actual, const ReadResult &expected)
{
    EXPECT_EQ(actual.status, expected.status) << "status";
    EXPECT_EQ(actual.count, expected.count) << "count";
    EXPECT_EQ(actual.atOnce, expected.atOnce) << "completed at once";
}

class StatusTest : public TimedReadTest, public ::testing::WithParamInterface<StatusCase> {};

// Whatever ended it, a read the cancel ended delivered nothing.
constexpr ReadResult TIMED_OUT = {ERROR_TIMEOUT, 0, false};

// A read that completes or fails without pending is neither waited for nor asked for its result.
const std::vector<std::string> kEndsAtOnce = {"event", "read pipe 16", "close event"};
// The result is fetched without waiting, as the wait has already seen the event signalled.
const std::vector<std::string> kPendsAndEnds = {"event", "read pipe 16", "wait event 500", "result pipe", "close event"};

TEST_P(StatusTest, AnswersTheStatusOfItsRow)
{
    const StatusCase &c = GetParam();
    fake::Scripted().reads = {c.read};
    fake::Scripted().failError = c.failError;
    // The list holds the numbers, from 0, of the calls to fail, so {0} fails the first.
    if (c.failingCall != nullptr)
        fake::Scripted().failing[c.failingCall] = {0};

    ExpectResult(Read(pipe, c.timeout), c.result);
    EXPECT_THAT(Told(), ElementsAreArray(c.story));
}

// The calls once the wait has timed out or failed. The result is fetched with waiting, because a
// cancel only asks: the read may use the buffer and its event until it has ended. For finite
// time-outs only, as Story writes INFINITE as a word.
std::vector<std::string> Cancelled(DWORD timeout)
{
    return {"event", "read pipe 16", "wait event " + std::to_string(timeout), "cancel pipe", "result pipe wait",
            "close event"};
}

// After a time-out the read's own outcome decides: if it completed, its bytes count and the status
// is 0; if it failed, the answer is ERROR_TIMEOUT whatever its error was. After a failed wait the
// wait's error stands, with count 0, even if the read then completes with 16 bytes. A failure that
// leaves last error 0 is answered as ERROR_GEN_FAILURE, so that it cannot pass for success. The
// lambda's names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, StatusTest,
    ::testing::Values(
        StatusCase{"ImmediateFullRead", Completes(), 500, {0, 16, true}, kEndsAtOnce},
        StatusCase{"ImmediateShortRead", Completes(10), 500, {0, 10, true}, kEndsAtOnce},
        StatusCase{"ImmediateEmptyRead", Completes(0), 500, {0, 0, true}, kEndsAtOnce},
        StatusCase{"ImmediateError", Fails(ERROR_GEN_FAILURE), 500, {ERROR_GEN_FAILURE, 0, false}, kEndsAtOnce},
        StatusCase{"ImmediateEndOfFile", Fails(ERROR_HANDLE_EOF), 500, {ERROR_HANDLE_EOF, 0, false}, kEndsAtOnce},
        StatusCase{"ImmediateErrorWithoutCode", Fails(0), 500, {ERROR_GEN_FAILURE, 0, false}, kEndsAtOnce},
        StatusCase{"PendedFullRead", EndsDuringTheWait(), 500, {0, 16, false}, kPendsAndEnds},
        StatusCase{"PendedShortRead", EndsDuringTheWait(3), 500, {0, 3, false}, kPendsAndEnds},
        StatusCase{"PendedEmptyRead", EndsDuringTheWait(0), 500, {0, 0, false}, kPendsAndEnds},
        StatusCase{"PendedError", EndsDuringTheWait(0, ERROR_CRC), 500, {ERROR_CRC, 0, false}, kPendsAndEnds},
        StatusCase{"TimeOut", Pends(-1), 30, TIMED_OUT, Cancelled(30)},
        StatusCase{"TimeOutZeroStillPending", Pends(-1), 0, TIMED_OUT, Cancelled(0)},
        StatusCase{"TimeOutCancelEndsItWithAnotherError", EndsWhenCancelled(ERROR_CRC), 30, TIMED_OUT,
                   Cancelled(30)},
        // The read completed between the wait's time-out and the cancel: its
        // data was delivered, so the read succeeded.
        StatusCase{"TimeOutButTheReadCompletedFirst", EndsWhenCancelled(0, fake::FULL), 30, {0, 16, false}, Cancelled(30)},
        StatusCase{"TimeOutButTheReadCompletedShortFirst", EndsWhenCancelled(0, 3), 30, {0, 3, false}, Cancelled(30)},
        StatusCase{"TimeOutZeroButTheReadCompletedFirst", EndsWhenCancelled(0, fake::FULL), 0, {0, 16, false}, Cancelled(0)},
        // The read ended after the wait had timed out, before the cancel was
        // asked for: the cancel finds nothing to stop, and the read succeeded.
        StatusCase{"TimeOutThenTheReadCompletedBeforeTheCancel", EndsAsTheWaitTimesOut(), 30, {0, 16, false}, Cancelled(30)},
        StatusCase{"TimeOutThenTheReadCompletedShortBeforeTheCancel", EndsAsTheWaitTimesOut(3), 30, {0, 3, false},
                   Cancelled(30)},
        StatusCase{"TimeOutThenTheReadFailedBeforeTheCancel", EndsAsTheWaitTimesOut(0, ERROR_CRC), 30, TIMED_OUT,
                   Cancelled(30)},
        StatusCase{"EndedBeforeTheWait", Pends(0), 500, {0, 16, false}, kPendsAndEnds},
        StatusCase{"EndedShortBeforeTheWait", Pends(0, 5), 500, {0, 5, false}, kPendsAndEnds},
        StatusCase{"FailedBeforeTheWait", Pends(0, 0, ERROR_CRC), 500, {ERROR_CRC, 0, false}, kPendsAndEnds},
        StatusCase{"TimeOutZeroAlreadyEnded", Pends(0), 0, {0, 16, false},
                   {"event", "read pipe 16", "wait event 0", "result pipe", "close event"}},
        StatusCase{"TimeOutZeroAlreadyFailed", Pends(0, 0, ERROR_CRC), 0, {ERROR_CRC, 0, false},
                   {"event", "read pipe 16", "wait event 0", "result pipe", "close event"}},
        StatusCase{"InfiniteWaitsForTheEnd", Pends(60), INFINITE, {0, 16, false},
                   {"event", "read pipe 16", "wait event INFINITE", "result pipe", "close event"}},
        StatusCase{"OutcomeFetchFails", EndsDuringTheWait(), 500, {ERROR_NOT_READY, 0, false}, kPendsAndEnds, "GetOverlappedResult",
                   ERROR_NOT_READY},
        StatusCase{"WaitFails", Pends(-1), 500, {ERROR_INVALID_HANDLE, 0, false}, Cancelled(500), "WaitForSingleObject",
                   ERROR_INVALID_HANDLE},
        StatusCase{"WaitFailsAndTheReadCompletesAllTheSame", EndsWhenCancelled(0, fake::FULL), 500,
                   {ERROR_INVALID_HANDLE, 0, false}, Cancelled(500), "WaitForSingleObject", ERROR_INVALID_HANDLE},
        StatusCase{"WaitFailsWithoutCode", Pends(-1), 500, {ERROR_GEN_FAILURE, 0, false}, Cancelled(500),
                   "WaitForSingleObject", 0},
        StatusCase{"NoEvent", Completes(), 500, {ERROR_NOT_ENOUGH_MEMORY, 0, false}, {"event fails"}, "CreateEventA",
                   ERROR_NOT_ENOUGH_MEMORY},
        StatusCase{"NoEventWithoutCode", Completes(), 500, {ERROR_GEN_FAILURE, 0, false}, {"event fails"}, "CreateEventA", 0}),
    [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

TEST_F(TimedReadTest, NullHandleAnswers6WithoutTouchingThePlatform)
{
    ExpectResult(Read(nullptr, 500), {ERROR_INVALID_HANDLE, 0, false});
    // This also holds SetUp to logging nothing, since the log is not cleared between it and the
    // read.
    EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(TimedReadTest, TheRecordIsZeroedAndItsEventManualResetAndUnsignalled)
{
    ASSERT_EQ(Read(pipe, 500).status, 0u);
    const fake::Call event = fake::CallsTo("CreateEventA").at(0);
    // The arguments are attributes, manual reset, initial state and name. A wait would clear an
    // auto-reset event, and a later GetOverlappedResult that waits on it could then block.
    EXPECT_THAT(event.args, ::testing::ElementsAre(0u, uintptr_t(TRUE), uintptr_t(FALSE), 0u));
    const fake::Call read = fake::CallsTo("ReadFile").at(0);
    EXPECT_EQ(read.args[1], uintptr_t(buffer));
    EXPECT_NE(read.args[3], 0u) << "a byte count is passed";
}

TEST_F(TimedReadTest, CancelledReadThatTakesItsTimeEndsBeforeTheCallReturns)
{
    Io slow = Pends(-1);
    slow.cancelTakesMs = 60;
    // The cancelled read reports 16 bytes, yet the expected count is 0: what a cancelled read
    // moved is not counted.
    slow.cancelledBytes = 16;
    fake::Scripted().reads = {slow};

    ExpectResult(Read(pipe, 10), TIMED_OUT);
    // Taken right after the call, so an ending later than this would mean that the call returned
    // while the read still ran.
    const double returned = fake::Now();
    const std::vector<fake::Ending> endings = fake::Endings();
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0].error, DWORD(ERROR_OPERATION_ABORTED));
    EXPECT_LE(endings[0].ms, returned);
    // The cancel is set to take 60 ms; asking for 50 leaves room for clock tolerance.
    EXPECT_GE(endings[0].ms - fake::CallsTo("CancelIo").at(0).ms, 50.0) << "the fake took its time";
}

struct UncancellableCase {
    DWORD endsWith;
    ReadResult result;
};

class UncancellableTest : public TimedReadTest, public ::testing::WithParamInterface<UncancellableCase> {};

TEST_P(UncancellableTest, ReadIsWaitedForToItsEndAndItsOutcomeCounts)
{
    // The read ends by itself after 80 ms, long after the 10 ms time-out, and the cancel fails, so
    // the call has to stay until that end.
    fake::Scripted().reads = {Pends(80, fake::FULL, GetParam().endsWith)};
    fake::Scripted().failing["CancelIo"] = {0};

    ExpectResult(Read(pipe, 10), GetParam().result);
    ASSERT_EQ(fake::Endings().size(), 1u);
    EXPECT_EQ(fake::Endings()[0].error, GetParam().endsWith) << "the read ran to its end";
    EXPECT_LE(fake::Endings()[0].ms, fake::Now());
}

// Ending with 0 gives success and 16 bytes, though late; ending with ERROR_CRC gives
// ERROR_TIMEOUT, since the time-out came first.
INSTANTIATE_TEST_SUITE_P(Ends, UncancellableTest,
    ::testing::Values(UncancellableCase{0, {0, 16, false}}, UncancellableCase{ERROR_CRC, TIMED_OUT}));

} // namespace
