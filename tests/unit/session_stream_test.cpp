// Session streams on the fake platform: reads kept pending and handed over
// in order, each once; a time-out that leaves the read pending; a stop that
// keeps what came (a completion that beats the cancel included); an unplug
// that ends the stream with the driver's reason; one stream a port and one
// call at a time; handles and arguments refused. Every test ends with
// nothing open, allocated or in flight (the fixture checks).
#include <windows.h>

#include <string>
#include <vector>

#include "session_fixture.h"

namespace {

// The shortest buffer a read accepts on a stream started with this length.
constexpr DWORD LENGTH = 64;

// A ReadSessionStream without a time-out on another thread, started once
// it waits on the platform.
class Waiter {
public:
    // The session and port are copied into the thread, but the Quorvel object is captured by
    // reference and has to outlive the Waiter.
    Waiter(const Quorvel &dll, QuorvelSession session, unsigned long port)
        : thread_([&dll, session, port, this] {
              char block[LENGTH];
              answer_ = dll.ReadSessionStream(session, port, block, sizeof block, INFINITE, nullptr);
              // The last error belongs to the thread that made the call, so it is fetched here and
              // not in Reason(), which runs on the test's thread.
              reason_ = fake::ThreadLastError();
          })
    {
        // Any wait in the log satisfies this, so a Waiter has to be made before the test does
        // anything else that waits; after an earlier wait it would return before its own read had
        // begun.
        EXPECT_TRUE(WaitUntil([] { return !fake::CallsTo("WaitForMultipleObjects").empty(); }));
    }
    // Destroying a joinable std::thread ends the process, so a test that skips Reason() is joined
    // here. The read has no time-out: the stream must be stopped or closed first, or this blocks
    // for good.
    ~Waiter()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // Waits for the call to end: its reason, after checking it answered -1.
    DWORD Reason()
    {
        // The join comes before both members are read, as the other thread writes them. It also
        // limits Reason() to one call, since a second join on the same thread throws.
        thread_.join();
        EXPECT_EQ(answer_, -1);
        return reason_;
    }

private:
    // Neither 0 nor -1, so a result that was not written fails the check.
    int answer_ = 1;
    DWORD reason_ = 0;
    // Stays the last member: members are initialised in the order declared, and the thread writes
    // answer_ and reason_ as soon as it runs.
    std::thread thread_;
};

class StreamTest : public SessionTest {
protected:
    // The next read's answer, reason and count.
    struct Taken {
        int answer;
        DWORD reason;
        unsigned long count;
    };
    // Takes one read from the stream into the member buffer. The length is what the call is told,
    // not the size of the buffer, so it must not exceed 256.
    Taken Next(unsigned long port = 1, DWORD timeout = LONG_WAIT_MS, DWORD length = 256)
    {
        // Refilled each time, so that a test can tell bytes the call wrote from bytes it left
        // alone.
        buffer.assign(256, 'c');
        unsigned long count = UNSET;
        fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
        const int answer = dll.ReadSessionStream(session, port, buffer.data(), length, timeout, &count);
        return {answer, answer == 0 ? 0 : fake::ThreadLastError(), count};
    }
    // Stops the stream, expecting success; answers the reads left.
    unsigned long Stop(unsigned long port = 1)
    {
        unsigned long left = UNSET;
        EXPECT_EQ(dll.StopSessionStream(session, port, &left), 0);
        return left;
    }
    // The call under test is written as the argument, so it has run by the time the body fetches
    // the last error.
    DWORD Reason(int answer)
    {
        EXPECT_EQ(answer, -1);
        return fake::ThreadLastError();
    }

    QuorvelSession session = nullptr;
    // Holds what the latest Next() delivered; the next one overwrites it, so check the bytes in
    // between.
    std::vector<char> buffer;
};

TEST_F(StreamTest, ReadsAreHandedOverInTheOrderIssuedEachOnceWhateverOrderTheyEndIn)
{
    session = Open();
    // Read n delivers n bytes; later reads often end before earlier ones,
    // some at once.
    std::vector<fake::Io> reads;
    // Reads 3, 6, 9 and so on complete at once; the others pend for a delay that shrinks with n:
    // 38 for read 1, 36 for read 2, 0 for read 20. Read 3 is therefore done while 1 and 2 still
    // wait, yet must come out third.
    for (DWORD n = 1; n <= 20; ++n)
        reads.push_back(n % 3 == 0 ? Completes(n) : Pends(int(40 - 2 * n), n));
    // Scripted before the start, because the start itself issues the first four reads.
    fake::Scripted().reads = reads;
    ASSERT_EQ(dll.StartSessionStream(session, 1, LENGTH, 4), 0);
    EXPECT_EQ(fake::CallsTo("ReadFile").size(), 4u) << "four reads pending at once";
    for (DWORD n = 1; n <= 20; ++n) {
        const Taken t = Next();
        ASSERT_EQ(t.answer, 0) << "read " << n << " failed with " << t.reason;
        // Each read has a byte count of its own, so the count alone shows which read was handed
        // over.
        EXPECT_EQ(t.count, n) << "read " << n;
        EXPECT_EQ(std::string(buffer.data(), n), fake::Delivered(n));
    }
    // The four reads issued after them completed at once in full.
    EXPECT_EQ(Stop(), 4u);
    // Reads kept by the stop can still be taken, and taking them issues no new ones: the total
    // stays at 20 + 4 = 24.
    for (int i = 0; i < 4; ++i) {
        const Taken t = Next();
        EXPECT_EQ(t.answer, 0);
        EXPECT_EQ(t.count, LENGTH);
    }
    const Taken end = Next();
    EXPECT_EQ(end.reason, DWORD(ERROR_NO_MORE_ITEMS));
    // Counted before the session read further down, which would add a 25th ReadFile.
    EXPECT_EQ(fake::CallsTo("ReadFile").size(), 24u) << "every read issued was handed over once";
    for (const fake::Call &c : fake::CallsTo("ReadFile"))
        EXPECT_EQ(c.args[0], uintptr_t(pipe[0]));
    char one[16];
    EXPECT_EQ(dll.ReadSessionPort(session, 1, one, sizeof one, 100, nullptr), 0) << "the port is free again";
    EXPECT_EQ(dll.CloseSession(session), 0);
}

TEST_F(StreamTest, ATimeOutLeavesTheReadPendingForTheNextCall)
{
    session = Open();
    fake::Scripted().reads = {Pends(300, 7)};
    ASSERT_EQ(dll.StartSessionStream(session, 1, LENGTH, 1), 0);
    // With a time-out of 0 the call returns while the read, scripted with a delay of 300, is still
    // pending.
    const Taken early = Next(1, 0);
    EXPECT_EQ(early.reason, DWORD(ERROR_TIMEOUT));
    // Has to be checked before the stop, which is allowed to cancel.
    EXPECT_TRUE(fake::CallsTo("CancelIo").empty() && fake::CallsTo("CancelIoEx").empty()) << "not cancelled";
    const Taken later = Next();
    EXPECT_EQ(later.answer, 0);
    EXPECT_EQ(later.count, 7u);
    EXPECT_EQ(Stop(), 1u) << "the read issued after it completed at once";
    EXPECT_EQ(Next().count, LENGTH);
    EXPECT_EQ(Next().reason, DWORD(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(dll.CloseSession(session), 0);
}

TEST_F(StreamTest, AReadThatCompletesAsTheStopCancelsItKeepsItsData)
{
    session = Open();
    // In order: a completion of 33 bytes that beats the cancel, a cancelled read with no data, and
    // a cancelled read that moved 5 bytes. The stop counts the first and the third; the empty one
    // is skipped, so the 5 bytes follow the 33.
    fake::Scripted().reads = {EndsWhenCancelled(0, 33), EndsWhenCancelled(ERROR_OPERATION_ABORTED),
                              EndsWhenCancelled(ERROR_OPERATION_ABORTED, 5)};
    ASSERT_EQ(dll.StartSessionStream(session, 1, LENGTH, 3), 0);
    EXPECT_EQ(Stop(), 2u) << "the completion that won, and the cancelled read that still moved bytes";
    Taken t = Next();
    EXPECT_EQ(t.answer, 0);
    EXPECT_EQ(t.count, 33u);
    t = Next();
    EXPECT_EQ(t.answer, 0);
    EXPECT_EQ(t.count, 5u);
    EXPECT_EQ(Next().reason, DWORD(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(dll.CloseSession(session), 0);
}

TEST_F(StreamTest, ASecondStopDropsWhatIsLeftAndSaysHowMany)
{
    session = Open();
    // Nothing is scripted, so the three reads complete at once with LENGTH bytes each.
    ASSERT_EQ(dll.StartSessionStream(session, 1, LENGTH, 3), 0);
    EXPECT_EQ(Stop(), 3u);
    EXPECT_EQ(Next().count, LENGTH);
    // Three were kept and one was taken, which leaves 2 for this stop to drop.
    EXPECT_EQ(Stop(), 2u) << "two reads dropped";
    // A stopped stream that has been read to its end answers ERROR_NO_MORE_ITEMS instead; this
    // code means that the port has no stream.
    EXPECT_EQ(Next().reason, DWORD(ERROR_INVALID_FUNCTION)) << "no stream any more";
    EXPECT_EQ(dll.StartSessionStream(session, 1, LENGTH, 1), 0) << "the port takes a new stream";
    EXPECT_EQ(dll.CloseSession(session), 0) << "which the close ends";
}

TEST_F(StreamTest, AnUnplugEndsTheStreamWithTheDriversReasonAndTheStopFreesThePort)
{
    session = Open();
    // The fourth read is the one issued after the first was handed over;
    // the fifth is the session read after the stop.
    fake::Scripted().reads = {Completes(10), Pends(20, 0, ERROR_BROKEN_PIPE), Pends(20, 0, ERROR_BROKEN_PIPE),
                              Fails(ERROR_BROKEN_PIPE), Fails(ERROR_BROKEN_PIPE)};
    ASSERT_EQ(dll.StartSessionStream(session, 1, LENGTH, 3), 0);
    EXPECT_EQ(Next().count, 10u);
    EXPECT_EQ(Next().reason, DWORD(ERROR_BROKEN_PIPE));
    EXPECT_EQ(Next().reason, DWORD(ERROR_BROKEN_PIPE)) << "the stream stays ended";
    // The failed reads carry no data, so none is left to take.
    EXPECT_EQ(Stop(), 0u);
    char one[16];
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    // A port that still streamed would answer ERROR_BUSY without reaching the driver; the scripted
    // ERROR_BROKEN_PIPE shows that this read got there.
    EXPECT_EQ(dll.ReadSessionPort(session, 1, one, sizeof one, 100, nullptr), -1) << "the device is gone";
    EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_BROKEN_PIPE)) << "not busy: the port is free";
    EXPECT_EQ(dll.CloseSession(session), 0);
}

TEST_F(StreamTest, AStartTheDriverRefusesAtOnceAnswersItsReasonAndLeavesNothing)
{
    session = Open();
    fake::Scripted().reads = {Fails(ERROR_DEVICE_NOT_CONNECTED)};
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    // The failure of a read issued by the start becomes the start's own answer, so there is no
    // stream to stop afterwards.
    EXPECT_EQ(Reason(dll.StartSessionStream(session, 2, LENGTH, 4)), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(fake::HeapBlocks(), 0);
    EXPECT_EQ(fake::OpenCount(fake::Kind::Event), 6) << "the session's own";
    char one[64];
    EXPECT_EQ(dll.ReadSessionPort(session, 2, one, sizeof one, 100, nullptr), 0) << "the port is free";
    EXPECT_EQ(dll.CloseSession(session), 0);
}

TEST_F(StreamTest, Port2ReadsAreRoundedUpTo64AndHandedOverAtTheStreamsLength)
{
    session = Open();
    // The first read fills all 64 bytes the driver is asked for, the second delivers 3.
    fake::Scripted().reads = {Completes(), Completes(3)};
    ASSERT_EQ(dll.StartSessionStream(session, 2, 10, 2), 0);
    for (const fake::Call &c : fake::CallsTo("ReadFile")) {
        EXPECT_EQ(c.args[0], uintptr_t(pipe[2]));
        EXPECT_EQ(c.args[2], 64u);
    }
    Taken t = Next(2);
    // The driver delivered 64 bytes, but the caller asked for 10 and is told 10.
    EXPECT_EQ(t.count, 10u);
    EXPECT_EQ(std::string(buffer.data(), 11), fake::Delivered(10) + "c") << "nothing past the length";
    t = Next(2);
    EXPECT_EQ(t.count, 3u);
    // 3 bytes delivered plus 7 zeros make up the length of 10; the 11th byte keeps its filler.
    EXPECT_EQ(std::string(buffer.data(), 11), fake::Delivered(3) + std::string(7, '\0') + "c");
    EXPECT_EQ(dll.CloseSession(session), 0);
}

TEST_F(StreamTest, OneStreamAPortAndTheStreamingPortRefusesSessionReads)
{
    session = Open();
    ASSERT_EQ(dll.StartSessionStream(session, 1, LENGTH, 2), 0);
    char one[64];
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(Reason(dll.ReadSessionPort(session, 1, one, sizeof one, 100, nullptr)), DWORD(ERROR_BUSY));
    EXPECT_EQ(Reason(dll.StartSessionStream(session, 1, LENGTH, 2)), DWORD(ERROR_BUSY));
    EXPECT_EQ(dll.StartSessionStream(session, 2, LENGTH, 2), 0) << "the other port streams too";
    // Writes use the port's output pipe, which the stream does not occupy.
    EXPECT_EQ(dll.WriteSessionPort(session, 1, one, sizeof one, 100, nullptr), 0) << "writes go on";
    EXPECT_EQ(Next(2).count, LENGTH);
    EXPECT_EQ(dll.CloseSession(session), 0) << "the close ends both streams";
}

TEST_F(StreamTest, AReadWhileAReadWaitsIsBusyAndAStopFromAnotherThreadEndsTheWait)
{
    session = Open();
    // Both reads pend until something cancels them, so the Waiter stays blocked until the stop.
    fake::Scripted().reads = {EndsWhenCancelled(ERROR_OPERATION_ABORTED), EndsWhenCancelled(ERROR_OPERATION_ABORTED)};
    ASSERT_EQ(dll.StartSessionStream(session, 1, LENGTH, 2), 0);
    Waiter waiter(dll, session, 1);
    // Refused because the Waiter is inside its call; the stream's reads themselves are untouched.
    EXPECT_EQ(Next().reason, DWORD(ERROR_BUSY));
    EXPECT_EQ(Stop(), 0u);
    EXPECT_EQ(waiter.Reason(), DWORD(ERROR_OPERATION_ABORTED));
    // With no data kept, the stop frees the port itself, so the answer is not ERROR_NO_MORE_ITEMS.
    EXPECT_EQ(Next().reason, DWORD(ERROR_INVALID_FUNCTION)) << "nothing came: the port is free";
    EXPECT_EQ(dll.CloseSession(session), 0);
}

TEST_F(StreamTest, ACloseEndsAWaitingReadAndTheStreamsPendingReads)
{
    session = Open();
    fake::Scripted().reads = {EndsWhenCancelled(ERROR_OPERATION_ABORTED), EndsWhenCancelled(ERROR_OPERATION_ABORTED),
                              EndsWhenCancelled(ERROR_OPERATION_ABORTED)};
    ASSERT_EQ(dll.StartSessionStream(session, 2, LENGTH, 3), 0);
    Waiter waiter(dll, session, 2);
    EXPECT_EQ(dll.CloseSession(session), 0);
    EXPECT_EQ(waiter.Reason(), DWORD(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(fake::InFlight(), 0);
    // A failed session transfer sends such a request to its pipe; reads cancelled by a close must
    // not.
    EXPECT_TRUE(fake::CallsTo("DeviceIoControl").empty()) << "no recovery request";
}

TEST_F(StreamTest, ABufferShorterThanTheReadLengthTakesNothing)
{
    session = Open();
    fake::Scripted().reads = {Completes(40)};
    ASSERT_EQ(dll.StartSessionStream(session, 1, LENGTH, 1), 0);
    // The 40 bytes would fit into 63, but the buffer is measured against the stream's read length
    // of 64, whatever the read delivered.
    EXPECT_EQ(Next(1, 0, LENGTH - 1).reason, DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(Next(1, 0, LENGTH).count, 40u) << "the read was still there";
    EXPECT_EQ(dll.CloseSession(session), 0);
}

// --- Refusals ---------------------------------------------------------------

struct Refusal {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char *name;
    std::function<int(const Quorvel &, QuorvelSession)> call;
    DWORD reason;
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

class StreamRefusalTest : public SessionTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StreamRefusalTest, AnswersTheReasonAndTouchesNoPipe)
{
    const QuorvelSession session = Open();
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(GetParam().call(dll, session), -1);
    EXPECT_EQ(fake::ThreadLastError(), GetParam().reason);
    EXPECT_TRUE(fake::CallsTo("ReadFile").empty());
    EXPECT_EQ(dll.CloseSession(session), 0);
}

// Captures by value, since the returned function runs long after these parameters are gone.
std::function<int(const Quorvel &, QuorvelSession)> StartOn(unsigned long port, DWORD length, DWORD depth)
{
    return [=](const Quorvel &dll, QuorvelSession s) { return dll.StartSessionStream(s, port, length, depth); };
}

QuorvelSession Stale(QuorvelSession s)
{
    // Flips the lowest bit above the slot number: the slot stays the same and the generation
    // differs. With 8 slot bits that is 0x100.
    return reinterpret_cast<QuorvelSession>(reinterpret_cast<uintptr_t>(s) ^ (uintptr_t(1) << SLOT_BITS));
}

// Larger than any read length needs here, so that a refused read is refused for the reason in its
// row and not for its buffer.
char g_block[256];

// 0xFFFFFFC1 is one more than a multiple of 64, so rounding it up gives 0x100000000, which does
// not fit a DWORD. TooManyBytes has a depth of 64, which is within the limit, but 0x1000000 * 64
// is 0x40000000 bytes in all.
const Refusal kRefusals[] = {
    {"Port0", StartOn(0, 64, 1), ERROR_INVALID_PARAMETER},
    {"Port3", StartOn(3, 64, 1), ERROR_INVALID_PARAMETER},
    {"LengthZero", StartOn(1, 0, 1), ERROR_INVALID_PARAMETER},
    {"LengthCannotBeStaged", StartOn(2, 0xFFFFFFC1, 1), ERROR_INVALID_PARAMETER},
    {"DepthZero", StartOn(1, 64, 0), ERROR_INVALID_PARAMETER},
    {"DepthAbove64", StartOn(1, 64, 65), ERROR_INVALID_PARAMETER},
    {"TooManyBytes", StartOn(1, 0x1000000, 64), ERROR_INVALID_PARAMETER},
    {"StartOnAStaleHandle",
     [](const Quorvel &dll, QuorvelSession s) { return dll.StartSessionStream(Stale(s), 1, 64, 1); },
     ERROR_INVALID_HANDLE},
    {"ReadOnAStaleHandle",
     [](const Quorvel &dll, QuorvelSession s) {
         return dll.ReadSessionStream(Stale(s), 1, g_block, sizeof g_block, 0, nullptr);
     },
     ERROR_INVALID_HANDLE},
    {"StopOnNull", [](const Quorvel &dll, QuorvelSession) { return dll.StopSessionStream(nullptr, 1, nullptr); },
     ERROR_INVALID_HANDLE},
    {"ReadWithoutAStream",
     [](const Quorvel &dll, QuorvelSession s) {
         return dll.ReadSessionStream(s, 1, g_block, sizeof g_block, 0, nullptr);
     },
     ERROR_INVALID_FUNCTION},
    {"StopWithoutAStream", [](const Quorvel &dll, QuorvelSession s) { return dll.StopSessionStream(s, 2, nullptr); },
     ERROR_INVALID_FUNCTION},
    {"ReadPort3",
     [](const Quorvel &dll, QuorvelSession s) {
         // No stream is running here either, so this row also shows that the port number is judged
         // before the lack of a stream.
         return dll.ReadSessionStream(s, 3, g_block, sizeof g_block, 0, nullptr);
     },
     ERROR_INVALID_PARAMETER},
};

INSTANTIATE_TEST_SUITE_P(Rows, StreamRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

} // namespace
