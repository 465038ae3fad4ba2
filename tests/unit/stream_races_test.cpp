// Session streams raced on the fake platform: a stop on a port with no
// stream while another thread's ReadSessionStream holds the port's gate for
// a moment, and a start and a stop of one port at once. A stop cancels
// nothing but the reads of the stream it owns, each by its own record: a
// cancel of the whole pipe would end a ReadSessionPort reading there, or the
// reads of a stream started under the stop.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "session_fixture.h"

namespace {

constexpr DWORD LENGTH = 64;

double NowMs()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * double(now.QuadPart) / double(frequency.QuadPart);
}

class StreamRaceTest : public SessionTest {
protected:
    // Every CancelIoEx since the log began names a transfer record.
    void ExpectEachCancelNamesItsRecord()
    {
        for (const fake::Call &c : fake::CallsTo("CancelIoEx"))
            EXPECT_NE(c.args[1], 0u) << "a CancelIoEx of every read on the pipe";
    }

    QuorvelSession session = nullptr;
};

// A ReadSessionPort pends on port 1 for 300 ms; meanwhile one thread asks
// port 1's stream for a read and another stops it, without end: the port
// has no stream, so each answers ERROR_INVALID_FUNCTION at once, and the
// ReadSessionPort gets its bytes.
TEST_F(StreamRaceTest, AStopOnAPortWithNoStreamLeavesAReadSessionPortAlone)
{
    session = Open();
    fake::Scripted().reads = {Pends(300, LENGTH)};
    std::atomic<bool> reading{true};
    std::atomic<int> otherAnswers{0}, reads{0}, stops{0};
    std::thread reader([&] {
        char block[LENGTH];
        while (reading) {
            fake::SetThreadLastError(0);
            if (dll.ReadSessionStream(session, 1, block, sizeof block, 0, nullptr) != -1 ||
                fake::ThreadLastError() != ERROR_INVALID_FUNCTION)
                ++otherAnswers;
            ++reads;
        }
    });
    std::thread stopper([&] {
        while (reading) {
            unsigned long left = UNSET;
            fake::SetThreadLastError(0);
            if (dll.StopSessionStream(session, 1, &left) != -1 || fake::ThreadLastError() != ERROR_INVALID_FUNCTION)
                ++otherAnswers;
            ++stops;
        }
    });
    char buffer[LENGTH];
    unsigned long count = UNSET;
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    const int answer = dll.ReadSessionPort(session, 1, buffer, sizeof buffer, LONG_WAIT_MS, &count);
    const DWORD reason = fake::ThreadLastError();
    reading = false;
    reader.join();
    stopper.join();
    EXPECT_EQ(answer, 0) << "ReadSessionPort failed with " << reason;
    EXPECT_EQ(count, LENGTH);
    EXPECT_EQ(otherAnswers.load(), 0) << "a stream call on a port with no stream answered otherwise";
    EXPECT_GT(reads.load(), 100) << "the race was run";
    EXPECT_GT(stops.load(), 100);
    EXPECT_TRUE(fake::CallsTo("CancelIoEx").empty()) << "the read had no stream's record to cancel";
    EXPECT_TRUE(fake::CallsTo("ResetEvent").empty() && fake::CallsTo("SetEvent").empty())
        << "nothing but the read itself touches the pipe's event";
    EXPECT_EQ(dll.CloseSession(session), 0);
}

// A start and a stop of port 1 at once, many times over. Either the stop
// came first (it answers ERROR_INVALID_FUNCTION, and the stream runs: its
// reads are pending, not cancelled) or it stopped the stream the start made
// (0, nothing left). Never is a read of a stream cancelled by a stop that
// did not own it.
TEST_F(StreamRaceTest, AStartAndAStopAtOnceLeaveTheStreamRunningOrStopped)
{
    session = Open();
    constexpr int ROUNDS = 200;
    for (int i = 0; i < 2 * ROUNDS; ++i)
        fake::Scripted().reads.push_back(EndsWhenCancelled(ERROR_OPERATION_ABORTED));
    int stoppedFirst = 0, stoppedTheStream = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::atomic<bool> go{false};
        int started = 1, stopped = 1;
        DWORD startReason = 0, stopReason = 0;
        unsigned long left = UNSET;
        std::thread starter([&] {
            while (!go) {
            }
            started = dll.StartSessionStream(session, 1, LENGTH, 2);
            startReason = fake::ThreadLastError();
        });
        std::thread stopper([&] {
            while (!go) {
            }
            // Later each round, 0 to 400 us after the start: across the
            // rounds the stop lands before, during and after it.
            const double from = NowMs();
            while (NowMs() - from < round * 0.002) {
            }
            stopped = dll.StopSessionStream(session, 1, &left);
            stopReason = fake::ThreadLastError();
        });
        go = true;
        starter.join();
        stopper.join();
        ASSERT_EQ(started, 0) << "the start failed with " << startReason;
        if (stopped == 0) {
            ++stoppedTheStream;
            EXPECT_EQ(left, 0ul) << "nothing came";
            continue;
        }
        ++stoppedFirst;
        ASSERT_EQ(stopReason, DWORD(ERROR_INVALID_FUNCTION));
        char block[LENGTH];
        fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
        EXPECT_EQ(dll.ReadSessionStream(session, 1, block, sizeof block, 0, nullptr), -1);
        EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_TIMEOUT)) << "the stream's reads are still pending";
        EXPECT_EQ(dll.StopSessionStream(session, 1, &left), 0);
    }
    ExpectEachCancelNamesItsRecord();
    std::printf("start and stop at once: the stop first %d times, the stream stopped %d times\n", stoppedFirst,
                stoppedTheStream);
    EXPECT_EQ(dll.CloseSession(session), 0);
}

} // namespace
