// The four transfer exports against the fake platform: what the driver sees
// in each call, what the caller gets back, and ReadPort2's staging.
#include <cstring>
#include <string>
#include <vector>

#include "story.h"
#include "transfer_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// --- Call sequences ---------------------------------------------------------

struct SequenceCase {
    // Also becomes the gtest name of the case, so it must be unique in its instantiation and hold
    // only letters, digits and underscores.
    const char *name;
    Port port;
    DWORD length;
    // What the export returns: 0 for success, -1 for failure.
    int answer;
    // The platform calls in order, one string each. The whole list is compared, so an extra,
    // missing or reordered call fails the case.
    std::vector<std::string> story;
    // Outcomes for the overlapped reads. Left empty, the read completes at once, which is why the
    // plain success cases give none.
    std::vector<fake::Io> reads = {};
    std::vector<std::string> refused = {}; // "device" or a pipe name
    // A Win32 function whose first call is made to fail. The cases use it for synchronous writes
    // and for HeapAlloc; overlapped transfers get their failures through reads and writes instead.
    const char *failingCall = nullptr;
    std::vector<fake::Io> writes = {};     // an Ex write's overlapped writes
};

// gtest finds PrintTo by argument-dependent lookup and prints the name; without it a failure would
// show the struct as raw bytes.
void PrintTo(const SequenceCase &c, std::ostream *os) { *os << c.name; }

class SequenceTest : public TransferTest, public ::testing::WithParamInterface<SequenceCase> {};

// Everything is scripted before the one CallPort, since the fake consults the script while the
// export runs. The story is read afterwards and covers the whole call, from the opens to the last
// close or free.
TEST_P(SequenceTest, IsWhatTheDriverExpects)
{
    const SequenceCase &c = GetParam();
    fake::Scripted().reads = c.reads;
    fake::Scripted().writes = c.writes;
    // "device" stands for the stored path itself; any other entry is a pipe below it, so "PIPE01"
    // refuses the open of DEVICE\PIPE01 and leaves the device's own open alone.
    for (const std::string &r : c.refused)
        fake::Scripted().openErrors[r == "device" ? DEVICE : DEVICE + "\\" + r] = ERROR_FILE_NOT_FOUND;
    // The list holds call numbers counted from 0, so {0} fails the first call of that function.
    if (c.failingCall != nullptr)
        fake::Scripted().failing[c.failingCall] = {0};

    // The 64 spare bytes also keep the buffer's pointer usable should a case ask for length 0,
    // where an empty vector could give null.
    std::vector<char> buffer(c.length + 64, 'c');
    // The 30 given here is the time-out, and comes back in the stories as "wait event 30".
    EXPECT_EQ(CallPort(dll, c.port, buffer.data(), c.length, 30), c.answer);
    EXPECT_THAT(Story(), ElementsAreArray(c.story));
}

// The full path of a read that never ends by itself. After the cancel comes a blocking wait for
// the result, because the transfer record and its event belong to the read until it has really
// ended; closing the event sooner would pull it from under a live transfer. Recovery then makes an
// event of its own. ReadPort1 and its Ex form share this list.
const std::vector<std::string> kReadTimesOut = {
    "open device", "open PIPE00 overlapped", "event", "read pipe 10", "wait event 30", "cancel pipe",
    "result pipe wait", "close event", "event", "recover pipe overlapped", "close event", "close pipe",
    "close device"};

// Trailing fields are positional: reads, refused, failingCall, writes. An overlapped write's
// outcome therefore needs {}, {}, nullptr before it. Three rules run through the stories: recovery
// is requested only after a transfer was tried and failed, and before the pipe closes; a device
// that does not open neither stops the pipe's open nor gets a close; and ReadPort2's staging
// block, once allocated, is freed last, after both handles are closed.
INSTANTIATE_TEST_SUITE_P(Exports, SequenceTest,
    ::testing::Values(
        SequenceCase{"WritePort1Succeeds", Port::Write1, 5, 0,
                     {"open device", "open PIPE01", "write pipe 5", "close pipe", "close device"}},
        SequenceCase{"WritePort2Succeeds", Port::Write2, 5, 0,
                     {"open device", "open PIPE03", "write pipe 5", "close pipe", "close device"}},
        SequenceCase{"WritePort1Fails", Port::Write1, 5, -1,
                     {"open device", "open PIPE01", "write pipe 5", "recover pipe", "close pipe", "close device"},
                     {}, {}, "WriteFile"},
        SequenceCase{"WritePort2Fails", Port::Write2, 5, -1,
                     {"open device", "open PIPE03", "write pipe 5", "recover pipe", "close pipe", "close device"},
                     {}, {}, "WriteFile"},
        SequenceCase{"ReadPort1Succeeds", Port::Read1, 10, 0,
                     {"open device", "open PIPE00 overlapped", "event", "read pipe 10", "close event", "close pipe",
                      "close device"}},
        SequenceCase{"ReadPort1PendsThenSucceeds", Port::Read1, 10, 0,
                     {"open device", "open PIPE00 overlapped", "event", "read pipe 10", "wait event 30",
                      "result pipe", "close event", "close pipe", "close device"},
                     {EndsDuringTheWait()}},
        SequenceCase{"ReadPort1TimesOut", Port::Read1, 10, -1, kReadTimesOut, {Pends(-1)}},
        SequenceCase{"ReadPort1CompletesAsItIsCancelled", Port::Read1, 10, 0,
                     {"open device", "open PIPE00 overlapped", "event", "read pipe 10", "wait event 30",
                      "cancel pipe", "result pipe wait", "close event", "close pipe", "close device"},
                     {EndsWhenCancelled(0, fake::FULL)}},
        SequenceCase{"ReadPort2CompletesAsItIsCancelled", Port::Read2, 10, 0,
                     {"open device", "open PIPE02 overlapped", "alloc 64", "event", "read pipe 64", "wait event 30",
                      "cancel pipe", "result pipe wait", "close event", "close pipe", "close device", "free"},
                     {EndsWhenCancelled(0, fake::FULL)}},
        SequenceCase{"ReadPort1Fails", Port::Read1, 10, -1,
                     {"open device", "open PIPE00 overlapped", "event", "read pipe 10", "close event", "event",
                      "recover pipe overlapped", "close event", "close pipe", "close device"},
                     {Fails(ERROR_GEN_FAILURE)}},
        SequenceCase{"ReadPort2Succeeds", Port::Read2, 10, 0,
                     {"open device", "open PIPE02 overlapped", "alloc 64", "event", "read pipe 64", "close event",
                      "close pipe", "close device", "free"}},
        SequenceCase{"ReadPort2Fails", Port::Read2, 10, -1,
                     {"open device", "open PIPE02 overlapped", "alloc 64", "event", "read pipe 64", "close event",
                      "event", "recover pipe overlapped", "close event", "close pipe", "close device", "free"},
                     {Fails(ERROR_GEN_FAILURE)}},
        SequenceCase{"ReadPort2StagingNotAllocated", Port::Read2, 10, -1,
                     {"open device", "open PIPE02 overlapped", "alloc 64 fails", "close pipe", "close device"},
                     {}, {}, "HeapAlloc"},
        SequenceCase{"PipeDoesNotOpen", Port::Write1, 5, -1, {"open device", "open PIPE01 fails", "close device"},
                     {}, {"PIPE01"}},
        SequenceCase{"ReadPipeDoesNotOpen", Port::Read2, 5, -1,
                     {"open device", "open PIPE02 overlapped fails", "close device"}, {}, {"PIPE02"}},
        SequenceCase{"DeviceDoesNotOpenWriteStillHappens", Port::Write1, 5, 0,
                     {"open device fails", "open PIPE01", "write pipe 5", "close pipe"}, {}, {"device"}},
        SequenceCase{"DeviceDoesNotOpenReadStillHappens", Port::Read1, 10, 0,
                     {"open device fails", "open PIPE00 overlapped", "event", "read pipe 10", "close event",
                      "close pipe"},
                     {}, {"device"}},
        SequenceCase{"NeitherOpens", Port::Read1, 10, -1, {"open device fails", "open PIPE00 overlapped fails"},
                     {}, {"device", "PIPE00"}},
        // The Ex reads make the old reads' calls; only their answers differ.
        SequenceCase{"ReadPort1ExSucceedsShortAtOnce", Port::Read1Ex, 10, 0,
                     {"open device", "open PIPE00 overlapped", "event", "read pipe 10", "close event", "close pipe",
                      "close device"},
                     {Completes(4)}},
        SequenceCase{"ReadPort2ExSucceeds", Port::Read2Ex, 10, 0,
                     {"open device", "open PIPE02 overlapped", "alloc 64", "event", "read pipe 64", "close event",
                      "close pipe", "close device", "free"}},
        SequenceCase{"ReadPort1ExTimesOut", Port::Read1Ex, 10, -1, kReadTimesOut, {Pends(-1)}},
        SequenceCase{"ReadPort2ExStagingNotAllocated", Port::Read2Ex, 10, -1,
                     {"open device", "open PIPE02 overlapped", "alloc 64 fails", "close pipe", "close device"},
                     {}, {}, "HeapAlloc"},
        // The Ex writes on a pipe opened for overlapped I/O, with a record
        // and event of their own, and the time-out of a read.
        SequenceCase{"WritePort1ExSucceeds", Port::Write1Ex, 5, 0,
                     {"open device", "open PIPE01 overlapped", "event", "write pipe 5", "close event", "close pipe",
                      "close device"}},
        SequenceCase{"WritePort2ExPendsThenSucceeds", Port::Write2Ex, 5, 0,
                     {"open device", "open PIPE03 overlapped", "event", "write pipe 5", "wait event 30",
                      "result pipe", "close event", "close pipe", "close device"},
                     {}, {}, nullptr, {EndsDuringTheWait()}},
        SequenceCase{"WritePort1ExTimesOut", Port::Write1Ex, 5, -1,
                     {"open device", "open PIPE01 overlapped", "event", "write pipe 5", "wait event 30",
                      "cancel pipe", "result pipe wait", "close event", "event", "recover pipe overlapped",
                      "close event", "close pipe", "close device"},
                     {}, {}, nullptr, {Pends(-1)}},
        SequenceCase{"WritePort2ExFails", Port::Write2Ex, 5, -1,
                     {"open device", "open PIPE03 overlapped", "event", "write pipe 5", "close event", "event",
                      "recover pipe overlapped", "close event", "close pipe", "close device"},
                     {}, {}, nullptr, {Fails(ERROR_GEN_FAILURE)}},
        SequenceCase{"WritePort1ExPipeDoesNotOpen", Port::Write1Ex, 5, -1,
                     {"open device", "open PIPE01 overlapped fails", "close device"}, {}, {"PIPE01"}}),
    [](const ::testing::TestParamInfo<SequenceCase> &info) { return std::string(info.param.name); });

// --- Paths and open arguments -------------------------------------------------

struct PipeCase {
    Port port;
    const char *pipe;
    // The flags argument of the pipe's CreateFileA. Only the read pipes are overlapped here, as a
    // read has to be able to time out; the plain writes are synchronous.
    DWORD flags;
};

class PipePathTest : public TransferTest, public ::testing::WithParamInterface<PipeCase> {};

// Each export opens twice, the device first and then the pipe, and the two opens may differ only
// in path and flags. Asserting the count first keeps opens[0] and opens[1] in range.
TEST_P(PipePathTest, IsTheStoredPathABackslashAndThePipeName)
{
    char buffer[8] = {};
    CallPort(dll, GetParam().port, buffer, sizeof buffer, 30);
    const std::vector<fake::Call> opens = fake::CallsTo("CreateFileA");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].text, DEVICE);
    EXPECT_EQ(opens[1].text, DEVICE + "\\" + GetParam().pipe);
    const uintptr_t rw = GENERIC_READ | GENERIC_WRITE, share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Argument 0 is the path, already compared as text, so the comparison starts at 1: access,
    // sharing, security attributes, disposition, flags, template.
    EXPECT_THAT(std::vector<uintptr_t>(opens[0].args.begin() + 1, opens[0].args.end()),
                ElementsAre(rw, share, 0u, uintptr_t(OPEN_EXISTING), 0u, 0u));
    EXPECT_THAT(std::vector<uintptr_t>(opens[1].args.begin() + 1, opens[1].args.end()),
                ElementsAre(rw, share, 0u, uintptr_t(OPEN_EXISTING), uintptr_t(GetParam().flags), 0u));
}

INSTANTIATE_TEST_SUITE_P(Exports, PipePathTest,
    ::testing::Values(PipeCase{Port::Read1, "PIPE00", FILE_FLAG_OVERLAPPED},
                      PipeCase{Port::Read2, "PIPE02", FILE_FLAG_OVERLAPPED}, PipeCase{Port::Write1, "PIPE01", 0},
                      PipeCase{Port::Write2, "PIPE03", 0}));

// With no path stored, the device's path is the empty string and the pipe's is just the separator
// and the name. Both opens are scripted to fail so that nothing real is reached by accident, and
// both are still expected: the first failure does not end the call.
TEST_F(QuorvelTest, TransferBeforeUSBInitOpensTheBarePipeName)
{
    fake::Scripted().openErrors[""] = ERROR_PATH_NOT_FOUND;
    fake::Scripted().openErrors["\\PIPE01"] = ERROR_PATH_NOT_FOUND;
    char data[4] = {};
    EXPECT_EQ(dll.WritePort1(data, sizeof data, 0), -1);
    ASSERT_EQ(fake::CallsTo("CreateFileA").size(), 2u);
    EXPECT_EQ(fake::CallsTo("CreateFileA")[0].text, "");
    EXPECT_EQ(fake::CallsTo("CreateFileA")[1].text, "\\PIPE01");
}

// A stored path and whether the pipe's path still fits after it. The suffix \PIPE01 adds 7
// characters: 248 + 7 = 255 passes, which with the terminating null makes 256, while 249 + 7 = 256
// is refused.
struct LongPathCase {
    size_t length;
    bool pipeOpened;
};

class LongPathTest : public TransferTest, public ::testing::WithParamInterface<LongPathCase> {};

TEST_P(LongPathTest, PipeOpensOnlyWhenItsPathFits)
{
    const std::string stored = "\\\\?\\" + std::string(GetParam().length - 4, 'L');
    Store(stored);
    char data[4] = {};
    EXPECT_EQ(dll.WritePort1(data, sizeof data, 0), GetParam().pipeOpened ? 0 : -1);
    std::vector<std::string> opened;
    // Collects the opens in order. The device's open is expected even when the pipe's path is too
    // long, because only the pipe's path has the suffix to fit.
    for (const fake::Call &c : fake::CallsTo("CreateFileA"))
        opened.push_back(c.text);
    if (GetParam().pipeOpened)
        EXPECT_THAT(opened, ElementsAre(stored, stored + "\\PIPE01"));
    else
        EXPECT_THAT(opened, ElementsAre(stored)) << "no open of a truncated or overflowing pipe path";
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongPathTest,
    ::testing::Values(LongPathCase{200, true}, LongPathCase{248, true}, LongPathCase{249, false},
                      LongPathCase{255, false}));

// --- The recovery request ------------------------------------------------------

TEST_F(TransferTest, RecoveryRequestCarriesNoBuffersOnBothKindsOfPipe)
{
    // One failure on each kind of pipe, in this order: the write gives requests[0], on a
    // synchronous handle, and the read gives requests[1], on an overlapped one. The checks below
    // rely on that order.
    char data[4] = {};
    fake::Scripted().failing["WriteFile"] = {0};
    fake::Scripted().reads = {Fails(ERROR_GEN_FAILURE)};
    ASSERT_EQ(dll.WritePort1(data, sizeof data, 0), -1);
    ASSERT_EQ(dll.ReadPort1(data, sizeof data, 30), -1);

    const std::vector<fake::Call> requests = fake::CallsTo("DeviceIoControl");
    ASSERT_EQ(requests.size(), 2u);
    // Arguments follow DeviceIoControl: 1 is the control code, 2 to 5 are the input and output
    // buffers with their sizes, 6 is where the byte count goes and 7 is the OVERLAPPED record.
    // Windows requires the byte count's address whenever no record is given, so it must not be
    // null for the synchronous request.
    for (const fake::Call &r : requests) {
        EXPECT_EQ(r.args[1], 0x220008u);
        EXPECT_THAT(std::vector<uintptr_t>(r.args.begin() + 2, r.args.begin() + 6), ElementsAre(0u, 0u, 0u, 0u));
        EXPECT_NE(r.args[6], 0u) << "a place for the bytes returned";
    }
    EXPECT_EQ(requests[0].args[7], 0u) << "no transfer record on a synchronous pipe";
    EXPECT_NE(requests[1].args[7], 0u) << "a transfer record on an overlapped pipe";
    const std::vector<fake::Call> events = fake::CallsTo("CreateEventA");
    ASSERT_EQ(events.size(), 2u) << "the read's event, then the request's own";
    // The request must signal its own event. The read's event is closed before recovery begins, as
    // the stories above show, so a record that still pointed at it would wait on a dead handle.
    EXPECT_EQ(requests[1].event, events[1].result);
    EXPECT_NE(requests[1].event, 0u);
}

struct RecoveryCase {
    const char *name;
    // How the fake answers the recovery request itself, as opposed to the read that made it
    // necessary.
    fake::Io recovery;
    bool eventFails;
    std::vector<std::string> tail; // the story from the recovery request on
};

void PrintTo(const RecoveryCase &c, std::ostream *os) { *os << c.name; }

class RecoveryWaitTest : public TransferTest, public ::testing::WithParamInterface<RecoveryCase> {};

// A read that fails at once forces a recovery request, and the case decides how that request ends.
// The export answers -1 whatever becomes of the recovery, since the read has already failed.
TEST_P(RecoveryWaitTest, EndsBeforeThePipeCloses)
{
    fake::Scripted().reads = {Fails(ERROR_GEN_FAILURE)};
    fake::Scripted().recovery = GetParam().recovery;
    // Event 0 is the read's and event 1 the recovery request's, so {1} lets the read run as usual
    // and takes the event away from the request only.
    if (GetParam().eventFails)
        fake::Scripted().failing["CreateEventA"] = {1};
    char data[4] = {};
    EXPECT_EQ(dll.ReadPort1(data, sizeof data, 30), -1);

    const std::vector<std::string> story = Story();
    // The part before the request is the same in all cases and is covered by the sequence tests,
    // so it is cut off. The assertion stops the test before a missing request could turn into an
    // empty tail.
    const auto from = std::find(story.begin(), story.end(), "recover pipe overlapped");
    ASSERT_NE(from, story.end());
    EXPECT_THAT(std::vector<std::string>(from, story.end()), ElementsAreArray(GetParam().tail));
    ASSERT_EQ(fake::Endings().size(), 1u) << "the read failed at once; only the request ends";
}

// The request waits up to 1000 ms of its own, not the caller's 30. If that runs out it is
// cancelled and waited for like a transfer, so that its record is free before the pipe closes.
// Without an event the wait is on the pipe handle, and no "close event" follows; Pends(20) ends
// well inside the 1000.
INSTANTIATE_TEST_SUITE_P(Requests, RecoveryWaitTest,
    ::testing::Values(
        RecoveryCase{"CompletesAtOnce", Completes(), false,
                     {"recover pipe overlapped", "close event", "close pipe", "close device"}},
        RecoveryCase{"PendsBriefly", EndsDuringTheWait(), false,
                     {"recover pipe overlapped", "wait event 1000", "close event", "close pipe", "close device"}},
        RecoveryCase{"NeverAnswersAndIsCancelled", Pends(-1), false,
                     {"recover pipe overlapped", "wait event 1000", "cancel pipe", "result pipe wait",
                      "close event", "close pipe", "close device"}},
        RecoveryCase{"WithoutAnEventWaitsOnThePipe", Pends(20), true,
                     {"recover pipe overlapped", "wait pipe 1000", "close pipe", "close device"}}),
    [](const ::testing::TestParamInfo<RecoveryCase> &info) { return std::string(info.param.name); });

// --- Reads that are cancelled late ---------------------------------------------

// A read of 16 bytes whose time-out passes, and whose cancel takes 50 ms to
// end it: aborted, or completed after all (the completion won the race).
struct LateCancelCase {
    const char *name;
    Port port;
    // The error the read ends with once cancelled; 0 means that it completed after all.
    DWORD endsWith;
    DWORD bytes;        // what the read delivered as it ended
    int answer;
    std::string buffer; // the caller's 64 bytes afterwards
};

void PrintTo(const LateCancelCase &c, std::ostream *os) { *os << c.name; }

class LateCancelTest : public TransferTest, public ::testing::WithParamInterface<LateCancelCase> {};

TEST_P(LateCancelTest, ReadEndsBeforeTheExportReturnsAndItsOutcomeDecides)
{
    const LateCancelCase &c = GetParam();
    // The read is asked to end 50 ms after its cancel, while the time-out passed below is 10. An
    // export that returned straight after cancelling would therefore be back before the read had
    // ended.
    fake::Scripted().reads = {EndsWhenCancelled(c.endsWith, c.bytes, 50)};

    char buffer[64];
    // A known fill, so that each byte the export writes, or leaves alone, shows in the comparison
    // of all 64.
    std::memset(buffer, 'c', sizeof buffer);
    EXPECT_EQ(CallPort(dll, c.port, buffer, 16, 10), c.answer);
    // Taken directly after the call, before anything else can use up time, as the upper bound for
    // when the read may have ended.
    const double returned = fake::Now();

    const std::vector<fake::Ending> endings = fake::Endings();
    ASSERT_GE(endings.size(), 1u);
    EXPECT_EQ(endings[0].what, "read");
    EXPECT_EQ(endings[0].error, c.endsWith);
    // A read still running after the return could write into a buffer the caller has already given
    // up.
    EXPECT_LE(endings[0].ms, returned);
    // The first handle a read closes is its event, before the pipe and the device, so at(0) is the
    // one the read would signal.
    EXPECT_LE(endings[0].ms, fake::CallsTo("CloseHandle").at(0).ms) << "the event outlives the read";
    EXPECT_EQ(std::string(buffer, sizeof buffer), c.buffer);
    // A completion that wins the race counts as success in full, so no recovery request may follow
    // it.
    EXPECT_EQ(fake::CallsTo("DeviceIoControl").size(), c.answer == 0 ? 0u : 1u) << "recovery only after a failure";
}

// A run of n copies of c. With c = 0 it gives real null bytes, which std::string comparison counts
// like any others.
const std::string Z(size_t n, char c) { return std::string(n, c); }
// The first n bytes a read delivers.
const std::string D(size_t n) { return fake::Delivered(n); }

// ReadPort1 reads into the caller's buffer, so even an aborted read leaves its 8 bytes there.
// ReadPort2 reads into staging and copies only on success: aborted, all 64 bytes stay 'c';
// completed, 16 are copied though 64 were read; completed with 8, the copy is still 16 long,
// giving 8 delivered bytes, 8 zeros from the zeroed block and 48 untouched.
INSTANTIATE_TEST_SUITE_P(Reads, LateCancelTest,
    ::testing::Values(
        LateCancelCase{"ReadPort1Aborted", Port::Read1, ERROR_OPERATION_ABORTED, 8, -1, D(8) + Z(56, 'c')},
        LateCancelCase{"ReadPort2AbortedHandsBackNothing", Port::Read2, ERROR_OPERATION_ABORTED, 8, -1, Z(64, 'c')},
        LateCancelCase{"ReadPort1Completed", Port::Read1, 0, fake::FULL, 0, D(16) + Z(48, 'c')},
        LateCancelCase{"ReadPort2CompletedCopiesTheLengthAsked", Port::Read2, 0, fake::FULL, 0, D(16) + Z(48, 'c')},
        LateCancelCase{"ReadPort1CompletedShort", Port::Read1, 0, 8, 0, D(8) + Z(56, 'c')},
        LateCancelCase{"ReadPort2CompletedShortHandsBackZerosAfterThem", Port::Read2, 0, 8, 0,
                       D(8) + Z(8, 0) + Z(48, 'c')}),
    [](const ::testing::TestParamInfo<LateCancelCase> &info) { return std::string(info.param.name); });

// --- Buffers the exports cannot use --------------------------------------------

struct NoBufferCase {
    Port port;
    DWORD length;
    int answer;
    std::vector<std::string> story;
};

void PrintTo(const NoBufferCase &c, std::ostream *os) { *os << PortName(c.port) << "(NULL, " << c.length << ")"; }

class NoBufferTest : public TransferTest, public ::testing::WithParamInterface<NoBufferCase> {};

// A null buffer is an error only if bytes would move through it. With length 16 the answer is -1
// and the story is empty, so not even the device is opened; with length 0 the call goes through to
// the driver and succeeds.
TEST_P(NoBufferTest, IsRefusedBeforeTheDriverSeesAnythingUnlessNothingIsTransferred)
{
    const NoBufferCase &c = GetParam();
    EXPECT_EQ(CallPort(dll, c.port, nullptr, c.length, 30), c.answer);
    EXPECT_THAT(Story(), ElementsAreArray(c.story));
}

const std::vector<std::string> kNothing = {};

// ReadPort2 with length 0 still allocates, reads and frees a block of 0 bytes rather than taking a
// short cut.
INSTANTIATE_TEST_SUITE_P(Exports, NoBufferTest,
    ::testing::Values(
        NoBufferCase{Port::Read1, 16, -1, kNothing}, NoBufferCase{Port::Read2, 16, -1, kNothing},
        NoBufferCase{Port::Write1, 16, -1, kNothing}, NoBufferCase{Port::Write2, 16, -1, kNothing},
        NoBufferCase{Port::Read1, 0, 0,
                     {"open device", "open PIPE00 overlapped", "event", "read pipe 0", "close event", "close pipe",
                      "close device"}},
        NoBufferCase{Port::Read2, 0, 0,
                     {"open device", "open PIPE02 overlapped", "alloc 0", "event", "read pipe 0", "close event",
                      "close pipe", "close device", "free"}},
        NoBufferCase{Port::Write1, 0, 0, {"open device", "open PIPE01", "write pipe 0", "close pipe", "close device"}},
        NoBufferCase{Port::Write2, 0, 0,
                     {"open device", "open PIPE03", "write pipe 0", "close pipe", "close device"}}));

// --- ReadPort2's staging -------------------------------------------------------

struct StagingCase {
    DWORD length;
    // The length rounded up to a multiple of 64: 1 and 63 give 64, 64 stays as it is, 65 gives 128
    // and 4097 gives 4160. 0 stays 0.
    DWORD staged;
};

void PrintTo(const StagingCase &c, std::ostream *os) { *os << c.length << " -> " << c.staged; }

class StagingTest : public TransferTest, public ::testing::WithParamInterface<StagingCase> {};

TEST_P(StagingTest, ReadsTheStagedLengthAndHandsBackTheLengthAsked)
{
    const StagingCase &c = GetParam();
    // The spare 200 bytes exceed the most that rounding can add, which is 63. For length 1 the
    // staged block is 64, so copying all of it would overwrite 63 of them and be caught.
    std::vector<char> buffer(c.length + 200, 'c');
    EXPECT_EQ(dll.ReadPort2(buffer.data(), c.length, 30), 0);

    // The driver must be asked for the staged length, and the block must be exactly that large: a
    // smaller one would be overrun by the read.
    EXPECT_EQ(fake::CallsTo("ReadFile").at(0).args[2], uintptr_t(c.staged));
    const fake::Call alloc = fake::CallsTo("HeapAlloc").at(0);
    EXPECT_EQ(alloc.args[2], uintptr_t(c.staged));
    // Zeroing is what makes the bytes after a short read come back as zeros instead of old heap
    // contents. The mask lets other flags be set too.
    EXPECT_EQ(alloc.args[1] & HEAP_ZERO_MEMORY, uintptr_t(HEAP_ZERO_MEMORY));
    EXPECT_EQ(std::string(buffer.data(), c.length), D(c.length)) << "the staged block's first bytes";
    EXPECT_EQ(std::string(buffer.data() + c.length, 200), std::string(200, 'c')) << "nothing past the length";
}

INSTANTIATE_TEST_SUITE_P(Lengths, StagingTest,
    ::testing::Values(StagingCase{0, 0}, StagingCase{1, 64}, StagingCase{10, 64}, StagingCase{63, 64},
                      StagingCase{64, 64}, StagingCase{65, 128}, StagingCase{4096, 4096}, StagingCase{4097, 4160}));

// 0xFFFFFFC0 is 4294967232, the largest multiple of 64 that 32 bits hold, so rounding up leaves it
// unchanged and it is still accepted.
TEST_F(TransferTest, LengthJustUnderTheTopStagesToItself)
{
    // No heap gives 4 GiB to a 32-bit process: the staging allocation fails
    // (scripted, not left to the heap), and shows the length that was staged.
    fake::Scripted().failing["HeapAlloc"] = {0};
    // Far smaller than the length claimed below. That works only because the failed allocation
    // ends the call before anything is copied.
    char buffer[16];
    std::memset(buffer, 'c', sizeof buffer);
    EXPECT_EQ(dll.ReadPort2(buffer, 0xFFFFFFC0, 30), -1);
    EXPECT_THAT(Story(), ElementsAre("open device", "open PIPE02 overlapped", "alloc 4294967232 fails", "close pipe",
                                     "close device"));
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(16, 'c'));
}

class UnstageableTest : public TransferTest, public ::testing::WithParamInterface<DWORD> {};

// Rounding these lengths up would pass 32 bits: 0xFFFFFFC1 would become 4294967296 and wrap to 0,
// leaving an empty block to serve a copy of almost 4 GiB. They have to be refused before any
// platform call, hence the empty call list.
TEST_P(UnstageableTest, FailsBeforeOpeningAnything)
{
    char buffer[16];
    std::memset(buffer, 'c', sizeof buffer);
    EXPECT_EQ(dll.ReadPort2(buffer, GetParam(), 30), -1);
    EXPECT_TRUE(fake::Calls().empty());
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(16, 'c'));
}

INSTANTIATE_TEST_SUITE_P(Lengths, UnstageableTest, ::testing::Values(0xFFFFFFC1u, 0xFFFFFFE0u, 0xFFFFFFFFu));

struct ShortReadCase {
    const char *name;
    fake::Io read;
    int answer;
    std::string expected; // the caller's 70 bytes afterwards
};

void PrintTo(const ShortReadCase &c, std::ostream *os) { *os << c.name; }

class ShortReadTest : public TransferTest, public ::testing::WithParamInterface<ShortReadCase> {};

// 65 bytes are asked for and 128 staged, so a read can be short of the staged length and still
// cover the length asked. The last 5 of the 70 bytes lie past the request and must stay 'c'.
TEST_P(ShortReadTest, OfLength65)
{
    fake::Scripted().reads = {GetParam().read};
    std::string buffer(70, 'c');
    EXPECT_EQ(dll.ReadPort2(&buffer[0], 65, 30), GetParam().answer);
    EXPECT_EQ(buffer, GetParam().expected);
}

// A short read is judged by how it ends. Completing at once with 65 of 128 is a failure, although
// 65 were asked for; ending after a wait is a success with any count, even 0, and the rest comes
// back as zeros, as in 10 + 55 + 5 = 70. A read that fails after delivering 30 bytes has them in
// staging only, so the caller sees none.
INSTANTIATE_TEST_SUITE_P(Reads, ShortReadTest,
    ::testing::Values(
        ShortReadCase{"AtOnceWith65Of128Fails", Completes(65), -1, Z(70, 'c')},
        ShortReadCase{"PendedWith65Succeeds", EndsDuringTheWait(65), 0, D(65) + Z(5, 'c')},
        ShortReadCase{"PendedWith10HandsBackZerosAfterThem", EndsDuringTheWait(10), 0, D(10) + Z(55, 0) + Z(5, 'c')},
        ShortReadCase{"PendedWithNothingHandsBackZeros", EndsDuringTheWait(0), 0, Z(65, 0) + Z(5, 'c')},
        ShortReadCase{"PendedThenFailedLeavesTheBufferAsItWas", EndsDuringTheWait(30, ERROR_CRC), -1, Z(70, 'c')}),
    [](const ::testing::TestParamInfo<ShortReadCase> &info) { return std::string(info.param.name); });

// --- Reads and writes pass lengths and bytes unchanged -------------------------

TEST_F(TransferTest, ReadPort1ReadsStraightIntoTheCallersBuffer)
{
    char buffer[10];
    ASSERT_EQ(dll.ReadPort1(buffer, sizeof buffer, 30), 0);
    // Address equality, not just equal contents, shows that no staging block lies between the
    // driver and the caller.
    EXPECT_EQ(fake::CallsTo("ReadFile").at(0).args[1], uintptr_t(buffer));
    EXPECT_EQ(std::string(buffer, sizeof buffer), D(10));
}

TEST_F(TransferTest, ReadOfLengthZeroReachesTheDriver)
{
    char buffer[1] = {'c'};
    EXPECT_EQ(dll.ReadPort1(buffer, 0, 30), 0);
    EXPECT_EQ(fake::CallsTo("ReadFile").at(0).args[2], 0u);
    EXPECT_EQ(buffer[0], 'c');
}

TEST_F(TransferTest, WritesHandTheCallersBytesToTheDriver)
{
    const char hello[] = "hello";
    const char none[] = "";
    EXPECT_EQ(dll.WritePort1(hello, 5, 0), 0);
    // Starts inside the string and stops before its end, so the fake must see "ell": both the
    // pointer and the length have to arrive unaltered.
    EXPECT_EQ(dll.WritePort2(hello + 1, 3, 0), 0);
    // The pointer is valid here, unlike in the null buffer cases; an empty write is still recorded
    // as one.
    EXPECT_EQ(dll.WritePort1(none, 0, 0), 0);
    EXPECT_THAT(fake::Written(), ElementsAre("hello", "ell", ""));
    EXPECT_EQ(fake::CallsTo("WriteFile").at(0).args[1], uintptr_t(hello));
}

class ThirdArgumentTest : public TransferTest, public ::testing::WithParamInterface<DWORD> {};

// The plain writes are synchronous, so their third argument starts no wait and shows in no call,
// whatever its value. The Ex writes do use it, as their "wait event 30" shows.
TEST_P(ThirdArgumentTest, ChangesNothing)
{
    const char data[] = "abc";
    EXPECT_EQ(dll.WritePort1(data, 3, GetParam()), 0);
    EXPECT_EQ(dll.WritePort2(data, 3, GetParam()), 0);
    EXPECT_THAT(Story(), ElementsAre("open device", "open PIPE01", "write pipe 3", "close pipe", "close device",
                                     "open device", "open PIPE03", "write pipe 3", "close pipe", "close device"));
}

INSTANTIATE_TEST_SUITE_P(Values, ThirdArgumentTest, ::testing::Values(0u, 1u, 500u, 0xFFFFFFFFu));

struct WriteAnswerCase {
    // The count the fake reports as written, set apart from the answer so that the two can
    // disagree.
    DWORD written;
    BOOL answer;
    int result;
};

void PrintTo(const WriteAnswerCase &c, std::ostream *os) { *os << c.written << " written, answer " << c.answer; }

class WriteAnswerTest : public TransferTest, public ::testing::WithParamInterface<WriteAnswerCase> {};

// Success rests on WriteFile's return value being exactly TRUE. Writing 2 or 0 of the 5 bytes
// still succeeds, while an answer of 2, non-zero but not TRUE, fails and brings on the recovery
// request.
TEST_P(WriteAnswerTest, OnlyTrueCountsWhateverTheCount)
{
    fake::Scripted().writeBytes = GetParam().written;
    fake::Scripted().writeAnswer = GetParam().answer;
    const char data[] = "hello";
    EXPECT_EQ(dll.WritePort1(data, 5, 0), GetParam().result);
    EXPECT_EQ(fake::CallsTo("DeviceIoControl").size(), GetParam().result == 0 ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, WriteAnswerTest,
    ::testing::Values(WriteAnswerCase{5, TRUE, 0}, WriteAnswerCase{2, TRUE, 0}, WriteAnswerCase{0, TRUE, 0},
                      WriteAnswerCase{5, 2, -1}));

} // namespace
