// Sessions on the fake platform: what a session opens, holds and closes;
// its transfers on the held pipes, by the Ex calls' rules; one call at a
// time on a pipe, different pipes at once; a close under transfers in
// flight; an unplug under pending reads; handles that are not, or no
// longer, a session's. Every test ends with nothing open, allocated or in
// flight (the fixture checks).
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "session_fixture.h"

using ::testing::ElementsAre;

namespace {

// The handles closed since the log was last cleared, in the order of closing; events are among
// them as well as files.
std::vector<uintptr_t> ClosedHandles()
{
    std::vector<uintptr_t> closed;
    for (const fake::Call &c : fake::CallsTo("CloseHandle"))
        closed.push_back(c.args[0]);
    return closed;
}

TEST_F(SessionTest, OpensTheDeviceAndItsFourPipesOnceAndClosesThemPipesFirst)
{
    QuorvelSession session = nullptr;
    ASSERT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &session), 0);
    ASSERT_NE(session, nullptr);
    std::vector<std::string> paths;
    for (const fake::Call &open : fake::CallsTo("CreateFileA")) {
        paths.push_back(open.text);
        EXPECT_EQ(open.args[1], uintptr_t(GENERIC_READ | GENERIC_WRITE));
        EXPECT_EQ(open.args[2], uintptr_t(FILE_SHARE_READ | FILE_SHARE_WRITE));
        EXPECT_EQ(open.args[4], uintptr_t(OPEN_EXISTING));
        // The device is opened without the overlapped flag and its pipes with it, as transfers on
        // the pipes have to be cancelled and timed out.
        EXPECT_EQ(open.args[5], open.text == DEVICE ? 0u : uintptr_t(FILE_FLAG_OVERLAPPED)) << open.text;
    }
    EXPECT_THAT(paths, ElementsAre(DEVICE, PipePath("PIPE00"), PipePath("PIPE01"), PipePath("PIPE02"),
                                   PipePath("PIPE03")));
    EXPECT_EQ(fake::OpenCount(fake::Kind::File), 5);
    EXPECT_EQ(fake::OpenCount(fake::Kind::Event), 6) << "an event per pipe, and the close's two";
    // An open session holds handles but no heap block.
    EXPECT_EQ(fake::HeapBlocks(), 0);

    // Listed in the order the close must follow, which is not the order of opening: the device was
    // opened first but is closed after its pipes.
    const HANDLE held[5] = {OpenedHandle(PipePath("PIPE00")), OpenedHandle(PipePath("PIPE01")),
                            OpenedHandle(PipePath("PIPE02")), OpenedHandle(PipePath("PIPE03")),
                            OpenedHandle(DEVICE)};
    // Drops the calls made by the open, so that what follows sees the close alone.
    fake::ForgetCalls();
    ASSERT_EQ(dll.CloseSession(session), 0);
    const std::vector<uintptr_t> closed = ClosedHandles();
    // 5 files and 6 events. Asserted, because the loop below indexes the list; the order among the
    // events is left open.
    ASSERT_EQ(closed.size(), 11u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(closed[i], uintptr_t(held[i])) << "pipes first, in order, then the device";
}

TEST_F(SessionTest, ADeviceThatDoesNotOpenItselfStillGivesASessionOnItsPipes)
{
    // Refuses the device path alone; the four pipe paths still open, hence 4 files instead of 5.
    fake::Scripted().openErrors[DEVICE] = ERROR_ACCESS_DENIED;
    QuorvelSession session = nullptr;
    ASSERT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &session), 0);
    EXPECT_EQ(fake::OpenCount(fake::Kind::File), 4);
    char buffer[8];
    EXPECT_EQ(dll.ReadSessionPort(session, 1, buffer, sizeof buffer, 100, nullptr), 0);
    EXPECT_EQ(dll.CloseSession(session), 0);
}

// Each port and direction: the pipe the transfer goes to, the length the
// driver is asked for, and that the transfer opens, creates and closes
// nothing.
struct Route {
    const char *name;
    bool read;
    unsigned long port;
    // Index into pipe and kPipes: 0 and 1 are port 1's input and output, 2 and 3 are port 2's.
    int pipe;
    // What the caller passes and gets back as the count, while asked is what reaches ReadFile or
    // WriteFile. They differ when a port 2 read is rounded up.
    DWORD length;
    DWORD asked;
};

void PrintTo(const Route &r, std::ostream *os) { *os << r.name; }

class SessionRouteTest : public SessionTest, public ::testing::WithParamInterface<Route> {};

TEST_P(SessionRouteTest, GoesToTheHeldPipeAndOpensNothing)
{
    const Route &r = GetParam();
    const QuorvelSession session = Open();
    // As large as the longest route in the table, 128 bytes.
    std::vector<char> buffer(128, 'c');
    unsigned long count = UNSET;
    const int answer = r.read ? dll.ReadSessionPort(session, r.port, buffer.data(), r.length, 100, &count)
                              : dll.WriteSessionPort(session, r.port, buffer.data(), r.length, 100, &count);
    EXPECT_EQ(answer, 0);
    // The count follows the caller's length even where the driver was asked for more: Read2 passes
    // 10, asks for 64 and reports 10.
    EXPECT_EQ(count, r.length);
    // at(0) throws when no transfer reached the platform, which fails the test instead of reading
    // past an empty list.
    const fake::Call io = fake::CallsTo(r.read ? "ReadFile" : "WriteFile").at(0);
    EXPECT_EQ(io.args[0], uintptr_t(pipe[r.pipe])) << kPipes[r.pipe];
    EXPECT_EQ(io.args[2], r.asked);
    EXPECT_NE(io.args[4], 0u) << "overlapped, with a record";
    // The log holds nothing from the open by now, so any entry here would come from the transfer.
    EXPECT_TRUE(fake::CallsTo("CreateFileA").empty());
    EXPECT_TRUE(fake::CallsTo("CloseHandle").empty());
    EXPECT_TRUE(fake::CallsTo("CreateEventA").empty()) << "the pipe's event is kept";
    if (r.read) {
        EXPECT_EQ(std::string(buffer.data(), r.length), fake::Delivered(r.length));
    }
    EXPECT_EQ(dll.CloseSession(session), 0);
}

// Port 2 reads are rounded up to a multiple of 64: 10 becomes 64, while 128 and 0 are multiples
// already and stay. Port 2 writes are not rounded, so 100 goes out as 100.
INSTANTIATE_TEST_SUITE_P(Ports, SessionRouteTest,
    ::testing::Values(Route{"Read1", true, 1, 0, 16, 16}, Route{"Read2", true, 2, 2, 10, 64},
                      Route{"Read2Whole", true, 2, 2, 128, 128}, Route{"Read2None", true, 2, 2, 0, 0},
                      Route{"Write1", false, 1, 1, 16, 16}, Route{"Write2", false, 2, 3, 100, 100}),
    [](const ::testing::TestParamInfo<Route> &info) { return std::string(info.param.name); });

TEST_F(SessionTest, ReadsCountShortReadsAndPort2FillsWithZeros)
{
    const QuorvelSession session = Open();
    // The first read ends at once with 5 of 16 bytes, the second pends and then delivers 10.
    fake::Scripted().reads = {Completes(5), Pends(0, 10)};
    std::vector<char> buffer(128, 'c');
    unsigned long count = UNSET;
    EXPECT_EQ(dll.ReadSessionPort(session, 1, buffer.data(), 16, 100, &count), 0) << "short at once counts";
    EXPECT_EQ(count, 5u);
    // Filled again so that the zeros found after the data can only have been written by the second
    // call.
    buffer.assign(128, 'c');
    EXPECT_EQ(dll.ReadSessionPort(session, 2, buffer.data(), 65, 100, &count), 0);
    EXPECT_EQ(count, 10u);
    // 10 bytes delivered and 55 zeros make up the 65 asked for; the byte at index 65 belongs to
    // the caller and must keep its filler.
    EXPECT_EQ(std::string(buffer.data(), 65), fake::Delivered(10) + std::string(55, '\0'));
    EXPECT_EQ(buffer[65], 'c') << "nothing past length";
    EXPECT_EQ(dll.CloseSession(session), 0);
}

TEST_F(SessionTest, AFailedTransferSendsTheRecoveryRequestToItsPipe)
{
    const QuorvelSession session = Open();
    // Entries are used up in the order of the calls, not by port: the failure goes to the port 2
    // read, and the second entry to the port 1 read, whose time-out of 0 cancels it.
    fake::Scripted().reads = {Fails(ERROR_CRC), EndsWhenCancelled(ERROR_OPERATION_ABORTED)};
    fake::Scripted().writes = {Fails(ERROR_CRC)};
    char buffer[16];
    EXPECT_EQ(dll.ReadSessionPort(session, 2, buffer, 16, 100, nullptr), -1);
    EXPECT_EQ(dll.ReadSessionPort(session, 1, buffer, 16, 0, nullptr), -1);
    EXPECT_EQ(dll.WriteSessionPort(session, 2, buffer, 16, 100, nullptr), -1);
    const std::vector<fake::Call> requests = fake::CallsTo("DeviceIoControl");
    // One request for each way to fail: a read refused at once, a read timed out and a write
    // refused at once. Asserted, as the entries are indexed below.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].args[0], uintptr_t(pipe[2]));
    EXPECT_EQ(requests[1].args[0], uintptr_t(pipe[0]));
    EXPECT_EQ(requests[2].args[0], uintptr_t(pipe[3]));
    for (const fake::Call &r : requests)
        EXPECT_EQ(r.args[1], 0x220008u);
    EXPECT_EQ(dll.CloseSession(session), 0);
}

// --- Reasons -------------------------------------------------------------------

using SessionCall = std::function<int(const Quorvel &, QuorvelSession, unsigned long *)>;

struct SessionReason {
    const char *name;
    // Runs after the session is open, so that a scripted failure meets the call under test and not
    // the open.
    std::function<void()> script;
    SessionCall call;
    DWORD reason;
};

void PrintTo(const SessionReason &r, std::ostream *os) { *os << r.name; }

class SessionReasonTest : public SessionTest, public ::testing::WithParamInterface<SessionReason> {};

// Checks the one reason set, after the call's last platform call.
void ExpectReason(DWORD reason)
{
    // Has to run before any further call into the library or the platform, which would add to the
    // logs compared here.
    const std::vector<fake::ErrorSet> set = fake::ErrorsSet();
    // This leaves only this helper when it fails, not the test that called it; it does keep set[0]
    // from being read on an empty list.
    ASSERT_EQ(set.size(), 1u) << "the reason is set once";
    EXPECT_EQ(set[0].error, reason);
    // The entry records how many platform calls had been made when the reason was set. If that
    // equals the total, no later call could have replaced the reason before the caller reads it.
    EXPECT_EQ(set[0].after, fake::Calls().size()) << "set after the call's last platform call";
    EXPECT_EQ(fake::ThreadLastError(), reason);
}

TEST_P(SessionReasonTest, IsTheExactCodeSetLast)
{
    const SessionReason &row = GetParam();
    const QuorvelSession session = Open();
    // The order matters: the open comes first and the sentinel last, so neither the open nor the
    // script can supply the reason that is checked.
    row.script();
    unsigned long count = UNSET;
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(row.call(dll, session, &count), -1);
    ExpectReason(row.reason);
    // Both are allowed, as a call may clear the count or may not take one at all: Close() ignores
    // it.
    EXPECT_TRUE(count == 0 || count == UNSET) << "a -1 reports no bytes";
    // The answer is not checked: in the AfterClose rows the session is closed already and this
    // call is refused, while in the others it does the closing.
    dll.CloseSession(session);
}

// Global because the calls in the table keep its address and run long after the table was built.
char g_buffer[256];

// Builds a read to be run later, with all arguments copied. The length is passed on as it is, so a
// row may name one far beyond g_buffer, provided that the call is refused before it touches the
// buffer.
SessionCall Read(unsigned long port, DWORD length = 16, DWORD timeout = 100, void *buffer = g_buffer)
{
    return [=](const Quorvel &dll, QuorvelSession s, unsigned long *n) {
        return dll.ReadSessionPort(s, port, buffer, length, timeout, n);
    };
}

// The counterpart of Read for the output pipes; the caller's count pointer is handed on, so the
// row's test sees what a failed write reports.
SessionCall Write(unsigned long port, DWORD length = 16, DWORD timeout = 100, const void *buffer = g_buffer)
{
    return [=](const Quorvel &dll, QuorvelSession s, unsigned long *n) {
        return dll.WriteSessionPort(s, port, buffer, length, timeout, n);
    };
}

// A call on another handle than the session's.
SessionCall On(uintptr_t handle, SessionCall call)
{
    // The open session is ignored here and stays open; the test itself closes it at the end.
    return [=](const Quorvel &dll, QuorvelSession, unsigned long *n) {
        return call(dll, reinterpret_cast<QuorvelSession>(handle), n);
    };
}

// A call on the session's handle with one bit of its generation changed:
// the handle a closed session of that slot had, or will have.
SessionCall OnOtherGeneration(SessionCall call)
{
    return [=](const Quorvel &dll, QuorvelSession s, unsigned long *n) {
        // Bit 8 lies above the slot number on both platforms, with its 6 bits on x86 and 8 on x64,
        // so the slot still matches and only the generation can give the handle away.
        return call(dll, reinterpret_cast<QuorvelSession>(reinterpret_cast<uintptr_t>(s) ^ 0x100), n);
    };
}

SessionCall Close()
{
    return [](const Quorvel &dll, QuorvelSession s, unsigned long *) { return dll.CloseSession(s); };
}

SessionCall AfterClose(SessionCall call)
{
    return [=](const Quorvel &dll, QuorvelSession s, unsigned long *n) {
        // A success sets no reason, so the single reason ExpectReason looks for must come from the
        // call made after this close.
        EXPECT_EQ(dll.CloseSession(s), 0);
        fake::ForgetCalls();
        return call(dll, s, n);
    };
}

// For rows whose call is refused for its arguments or its handle, with no help from the platform.
void Nothing() {}

// Makes the first call to fn fail. There is one failError for all functions, so a row cannot give
// two functions different errors this way.
void Fail(const char *fn, DWORD error)
{
    fake::Scripted().failing[fn] = {0};
    fake::Scripted().failError = error;
}

int g_notASession;
// The name arrays in SessionReasons follow this order, so a value added here needs a name in each
// of the three. On x64 the low byte 200 names a slot beyond the 64 there are; on x86 the low 6
// bits of it give slot 8, and the rest of the handle must not match.
const uintptr_t kNotASession[] = {0, 1, uintptr_t(-1), uintptr_t(&g_notASession), 0x51000000 | 200};

std::vector<SessionReason> SessionReasons()
{
    // In the time-out rows the wait of 0 runs out and the read or write is cancelled, ending with
    // ERROR_OPERATION_ABORTED; the caller must still see ERROR_TIMEOUT. In LengthCannotBeStaged,
    // rounding 0xFFFFFFC1 up to a multiple of 64 would need 0x100000000, more than a DWORD holds.
    // StagingNotAllocated leaves failError alone, as its reason is not the one scripted for a
    // platform call.
    std::vector<SessionReason> rows = {
        {"Read1TimesOut", [] { fake::Scripted().reads = {EndsWhenCancelled(ERROR_OPERATION_ABORTED)}; }, Read(1, 16, 0),
         ERROR_TIMEOUT},
        {"Read2TimesOut", [] { fake::Scripted().reads = {EndsWhenCancelled(ERROR_OPERATION_ABORTED)}; }, Read(2, 16, 0),
         ERROR_TIMEOUT},
        {"Write1TimesOut", [] { fake::Scripted().writes = {EndsWhenCancelled(ERROR_OPERATION_ABORTED)}; },
         Write(1, 16, 0), ERROR_TIMEOUT},
        {"Write2TimesOut", [] { fake::Scripted().writes = {EndsWhenCancelled(ERROR_OPERATION_ABORTED)}; },
         Write(2, 16, 0), ERROR_TIMEOUT},
        {"ReadFails", [] { fake::Scripted().reads = {Fails(ERROR_CRC)}; }, Read(1), ERROR_CRC},
        {"ReadFailsAfterPending", [] { fake::Scripted().reads = {Pends(0, 0, ERROR_SEM_TIMEOUT)}; }, Read(2),
         ERROR_SEM_TIMEOUT},
        {"WriteFails", [] { fake::Scripted().writes = {Fails(ERROR_BROKEN_PIPE)}; }, Write(1), ERROR_BROKEN_PIPE},
        // The device is unplugged while the read waits: the driver ends it.
        {"UnpluggedUnderARead",
         [] { fake::Scripted().reads = {Pends(20, 0, ERROR_DEVICE_NOT_CONNECTED)}; }, Read(1, 16, LONG_WAIT_MS),
         ERROR_DEVICE_NOT_CONNECTED},
        {"UnpluggedUnderAWrite",
         [] { fake::Scripted().writes = {Pends(20, 0, ERROR_DEVICE_NOT_CONNECTED)}; }, Write(2, 16, LONG_WAIT_MS),
         ERROR_DEVICE_NOT_CONNECTED},
        {"WaitFails",
         [] {
             // The read ends only when cancelled, so the call has to cancel it after the wait has
             // failed. The reason must remain that of the wait, not the abort that follows.
             fake::Scripted().reads = {EndsWhenCancelled(ERROR_OPERATION_ABORTED)};
             Fail("WaitForMultipleObjects", ERROR_NOT_ENOUGH_MEMORY);
         },
         Read(1), ERROR_NOT_ENOUGH_MEMORY},
        {"LengthCannotBeStaged", Nothing, Read(2, 0xFFFFFFC1), ERROR_INVALID_PARAMETER},
        {"StagingNotAllocated", [] { fake::Scripted().failing["HeapAlloc"] = {0}; }, Read(2),
         ERROR_NOT_ENOUGH_MEMORY},
        {"ReadNoBuffer", Nothing, Read(1, 16, 100, nullptr), ERROR_INVALID_PARAMETER},
        {"Read2NoBuffer", Nothing, Read(2, 16, 100, nullptr), ERROR_INVALID_PARAMETER},
        {"WriteNoBuffer", Nothing, Write(1, 16, 100, nullptr), ERROR_INVALID_PARAMETER},
        {"ReadPort0", Nothing, Read(0), ERROR_INVALID_PARAMETER},
        {"ReadPort3", Nothing, Read(3), ERROR_INVALID_PARAMETER},
        {"WritePort0", Nothing, Write(0), ERROR_INVALID_PARAMETER},
        {"WritePort3", Nothing, Write(3), ERROR_INVALID_PARAMETER},
        {"ReadAfterClose", Nothing, AfterClose(Read(1)), ERROR_INVALID_HANDLE},
        {"WriteAfterClose", Nothing, AfterClose(Write(2)), ERROR_INVALID_HANDLE},
        {"CloseAfterClose", Nothing, AfterClose(Close()), ERROR_INVALID_HANDLE},
        {"ReadOnAnotherGeneration", Nothing, OnOtherGeneration(Read(1)), ERROR_INVALID_HANDLE},
        {"CloseOnAnotherGeneration", Nothing, OnOtherGeneration(Close()), ERROR_INVALID_HANDLE},
    };
    // Adds a read, a write and a close for each value: 5 values make 15 rows, all refused for the
    // handle alone.
    for (size_t i = 0; i < sizeof kNotASession / sizeof kNotASession[0]; ++i) {
        static const char *const reads[] = {"ReadOnNull", "ReadOnOne", "ReadOnMinusOne", "ReadOnAPointer",
                                            "ReadOnNoSlot"};
        static const char *const writes[] = {"WriteOnNull", "WriteOnOne", "WriteOnMinusOne", "WriteOnAPointer",
                                             "WriteOnNoSlot"};
        static const char *const closes[] = {"CloseNull", "CloseOne", "CloseMinusOne", "CloseAPointer",
                                             "CloseNoSlot"};
        rows.push_back({reads[i], Nothing, On(kNotASession[i], Read(1)), ERROR_INVALID_HANDLE});
        rows.push_back({writes[i], Nothing, On(kNotASession[i], Write(1)), ERROR_INVALID_HANDLE});
        rows.push_back({closes[i], Nothing, On(kNotASession[i], Close()), ERROR_INVALID_HANDLE});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, SessionReasonTest, ::testing::ValuesIn(SessionReasons()),
                         [](const ::testing::TestParamInfo<SessionReason> &info) {
                             // Names each test after its row, so names have to be unique across
                             // the fixed rows and those added by the loop.
                             return std::string(info.param.name);
                         });

// Opens that fail: the reason, and everything opened so far closed again.
struct OpenReason {
    const char *name;
    // Runs before the open, unlike the script of SessionReason, because here the open is the call
    // under test.
    std::function<void()> script;
    std::function<int(const Quorvel &, QuorvelSession *)> open;
    DWORD reason;
};

void PrintTo(const OpenReason &r, std::ostream *os) { *os << r.name; }

class OpenReasonTest : public SessionTest, public ::testing::WithParamInterface<OpenReason> {};

TEST_P(OpenReasonTest, IsTheExactCodeAndNothingStaysOpen)
{
    const OpenReason &row = GetParam();
    row.script();
    // Any value but null will do: it shows that a failed open overwrites the caller's handle with
    // null and does not leave an old value in place.
    QuorvelSession session = reinterpret_cast<QuorvelSession>(uintptr_t(0x1234));
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(row.open(dll, &session), -1);
    ExpectReason(row.reason);
    EXPECT_EQ(session, nullptr);
}

std::function<int(const Quorvel &, QuorvelSession *)> ByPath(const std::string &path)
{
    // The path is copied into the function as a string, so it is still there when the test runs,
    // after the caller's temporary has gone.
    return [=](const Quorvel &dll, QuorvelSession *s) { return dll.OpenSessionPath(path.c_str(), s); };
}

std::function<int(const Quorvel &, QuorvelSession *)> ByIndex(unsigned long index)
{
    return [=](const Quorvel &dll, QuorvelSession *s) { return dll.OpenSession(index, s); };
}

std::vector<OpenReason> OpenReasons()
{
    std::vector<OpenReason> rows;
    static const char *const missing[] = {"Pipe00Missing", "Pipe01Missing", "Pipe02Missing", "Pipe03Missing"};
    // With pipe i missing, the i pipes before it are open already and have to be closed again:
    // none for PIPE00, three for PIPE03.
    for (int i = 0; i < 4; ++i) {
        // Captured by value in the script below, which runs when this loop has long ended.
        const std::string path = PipePath(kPipes[i]);
        rows.push_back({missing[i], [=] { fake::Scripted().openErrors[path] = ERROR_FILE_NOT_FOUND; },
                        ByPath(DEVICE), ERROR_FILE_NOT_FOUND});
    }
    static const char *const events[] = {"Event0NotMade", "Event1NotMade", "Event2NotMade",
                                         "Event3NotMade", "ClosingEventNotMade", "IdleEventNotMade"};
    // An open creates six events, so each value of i makes another one fail: 0 to 3 are those of
    // the pipes, 4 and 5 the two the close needs. The later the failure, the more there is to
    // undo.
    for (int i = 0; i < 6; ++i)
        rows.push_back({events[i],
                        [=] {
                            fake::Scripted().failing["CreateEventA"] = {i};
                            fake::Scripted().failError = ERROR_NO_SYSTEM_RESOURCES;
                        },
                        ByPath(DEVICE), ERROR_NO_SYSTEM_RESOURCES});
    // The prefix of 4 and the 245 letters give 249 characters; a backslash and a name such as
    // PIPE00 add 7, which makes 256 before the terminating null.
    rows.push_back({"PipePathTooLong", Nothing, ByPath("\\\\?\\" + std::string(245, 'L')),
                    ERROR_FILENAME_EXCED_RANGE});
    // The list has one entry, so 1 is the first index past its end.
    rows.push_back({"IndexPastTheEnd", Nothing, ByIndex(1), ERROR_NO_MORE_ITEMS});
    // The largest index there is; it must not wrap round to a valid entry.
    rows.push_back({"IndexAllOnes", Nothing, ByIndex(0xFFFFFFFF), ERROR_NO_MORE_ITEMS});
    // When the device list itself cannot be had, the platform's reason is passed on, not
    // ERROR_NO_MORE_ITEMS.
    rows.push_back({"IndexOfNoDeviceSet", [] { Fail("SetupDiGetClassDevsA", ERROR_NOT_ENOUGH_MEMORY); }, ByIndex(0),
                    ERROR_NOT_ENOUGH_MEMORY});
    rows.push_back({"IndexPipeMissing",
                    [] { fake::Scripted().openErrors[PipePath("PIPE02")] = ERROR_PIPE_BUSY; }, ByIndex(0),
                    ERROR_PIPE_BUSY});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, OpenReasonTest, ::testing::ValuesIn(OpenReasons()),
                         [](const ::testing::TestParamInfo<OpenReason> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(SessionTest, OpensWithoutAPlaceForTheHandleAreRefused)
{
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(dll.OpenSessionPath(DEVICE.c_str(), nullptr), -1);
    EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(dll.OpenSession(0, nullptr), -1);
    EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The missing place is noticed before anything is opened; otherwise the caller would have no
    // handle to close it with.
    EXPECT_TRUE(fake::CallsTo("CreateFileA").empty());
}

TEST_F(SessionTest, SixtyFourSessionsAtOnceAndTheNextIsRefused)
{
    // The table has 64 slots; the loop below fills them all.
    std::vector<QuorvelSession> sessions(64);
    for (QuorvelSession &s : sessions)
        ASSERT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &s), 0);
    QuorvelSession more = nullptr;
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &more), -1);
    EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_TOO_MANY_OPEN_FILES));
    // Any slot would do here; the next test goes through every one of them.
    ASSERT_EQ(dll.CloseSession(sessions[10]), 0);
    EXPECT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &more), 0) << "a closed session's slot is free again";
    // Takes the place of the closed handle, so that the last loop closes 64 live sessions and not
    // a stale one.
    sessions[10] = more;
    for (QuorvelSession s : sessions)
        EXPECT_EQ(dll.CloseSession(s), 0);
}

// With the table full, whichever slot is closed is the one the next open
// finds: the slot claimed last, which a search from the slot after it reaches
// last of all, included.
TEST_F(SessionTest, WithSixtyFourOpenEverySlotClosedIsOpenedAgain)
{
    // The check on the slot below needs sessions[i] to lie in slot i, so the slots have to be
    // handed out from 0 upwards here.
    std::vector<QuorvelSession> sessions(64);
    for (QuorvelSession &s : sessions)
        ASSERT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &s), 0);
    // Counts from 63 down to 0; the decrement sits in the condition because size_t cannot go below
    // zero. It starts with slot 63, the one claimed last.
    for (size_t slot = sessions.size(); slot-- > 0;) {
        SCOPED_TRACE("the session in slot " + std::to_string(slot) + " closed");
        ASSERT_EQ(dll.CloseSession(sessions[slot]), 0);
        QuorvelSession again = nullptr;
        fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
        ASSERT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &again), 0)
            << "refused with error " << fake::ThreadLastError() << " though a slot is free";
        // A handle's low bits name its slot: 6 of them on x86, where the
        // generation needs the rest of 32 bits, 8 on x64.
        constexpr uintptr_t SLOT_MASK = sizeof(void *) == 4 ? 0x3F : 0xFF;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(again) & SLOT_MASK, slot) << "the free slot is the only one to take";
        // Keeps the table full for the next round, so that again a single slot is free once one
        // session is closed.
        sessions[slot] = again;
    }
    for (QuorvelSession s : sessions)
        EXPECT_EQ(dll.CloseSession(s), 0);
}

// --- Which device a session talks to ------------------------------------------

TEST_F(SessionTest, OpenedByIndexTheSessionHoldsThatEntrysPipes)
{
    const std::string other = DEVICE + "x";
    fake::Interface second;
    second.path = other;
    // Added behind the entry the fixture supplies, which makes this one index 1.
    fake::Scripted().interfaces.push_back(second);
    QuorvelSession session = nullptr;
    ASSERT_EQ(dll.OpenSession(1, &session), 0);
    EXPECT_NE(OpenedHandle(other + "\\PIPE00"), INVALID_HANDLE_VALUE);
    // A path that was not opened gives INVALID_HANDLE_VALUE.
    EXPECT_EQ(OpenedHandle(PipePath("PIPE00")), INVALID_HANDLE_VALUE) << "entry 0 is not opened";
    EXPECT_EQ(dll.CloseSession(session), 0);
}

TEST_F(SessionTest, TheStoredPathIsCopiedAsTheSessionOpens)
{
    QuorvelSession session = nullptr;
    // A null path stands for the stored one.
    ASSERT_EQ(dll.OpenSessionPath(nullptr, &session), 0) << "the path USBInit stored";
    const HANDLE read1 = OpenedHandle(PipePath("PIPE00"));
    ASSERT_NE(read1, INVALID_HANDLE_VALUE);

    const std::string other = DEVICE + "x";
    fake::Interface i;
    i.path = other;
    // Replaces the list instead of adding to it, so that the USBInit below finds the other device
    // and stores its path.
    fake::Scripted().interfaces = {i};
    ASSERT_EQ(dll.USBInit(), 0);
    // The two look-ups by position below count from here.
    fake::ForgetCalls();
    char buffer[16];
    EXPECT_EQ(dll.ReadSessionPort(session, 1, buffer, 16, 100, nullptr), 0);
    EXPECT_EQ(fake::CallsTo("ReadFile").at(0).args[0], uintptr_t(read1)) << "still the first device's pipe";
    EXPECT_EQ(dll.ReadPort1Ex(buffer, 16, 100, nullptr), 0);
    // The session read opens nothing, so both opens in the log belong to ReadPort1Ex, and its pipe
    // is the second.
    EXPECT_EQ(fake::CallsTo("CreateFileA").at(1).text, other + "\\PIPE00") << "the per-call read follows USBInit";
    EXPECT_EQ(dll.CloseSession(session), 0);
}

TEST_F(SessionTest, TwoSessionsOnOneDeviceHoldPipesOfTheirOwn)
{
    QuorvelSession a = nullptr, b = nullptr;
    ASSERT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &a), 0);
    // Looked up before the second open: both sessions open the same path, and the look-up goes by
    // path.
    const HANDLE aRead = OpenedHandle(PipePath("PIPE00"));
    ASSERT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &b), 0);
    const HANDLE bRead = OpenedHandle(PipePath("PIPE00"));
    EXPECT_NE(a, b);
    EXPECT_NE(aRead, bRead);
    // Closes the first session while the second stays open; the read below must go through the
    // second one's own handle.
    ASSERT_EQ(dll.CloseSession(a), 0);
    fake::ForgetCalls();
    char buffer[16];
    EXPECT_EQ(dll.ReadSessionPort(b, 1, buffer, 16, 100, nullptr), 0) << "closing one leaves the other";
    EXPECT_EQ(fake::CallsTo("ReadFile").at(0).args[0], uintptr_t(bRead));
    EXPECT_EQ(dll.ReadSessionPort(a, 1, buffer, 16, 100, nullptr), -1);
    EXPECT_EQ(dll.CloseSession(b), 0);
}

TEST_F(SessionTest, AHandleOfAClosedSessionStaysInvalidWhenItsSlotIsReused)
{
    QuorvelSession first = nullptr;
    ASSERT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &first), 0);
    ASSERT_EQ(dll.CloseSession(first), 0);
    // Sessions take the slots in turn: 64 more opens come back to first's.
    QuorvelSession reused = nullptr;
    // If first had slot 5, the opens get 6, 7 and so on up to 63, then 0, and the 64th is back at
    // 5. Each session in another slot is closed before the next open, while the matching one is
    // left open for the checks below.
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &reused), 0);
        if (SlotOf(reused) == SlotOf(first))
            break;
        ASSERT_EQ(dll.CloseSession(reused), 0);
    }
    // Fails if the loop ran out without a match; without this the checks below would prove nothing
    // about a reused slot.
    ASSERT_EQ(SlotOf(reused), SlotOf(first));
    EXPECT_NE(reused, first);
    char buffer[16];
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(dll.ReadSessionPort(first, 1, buffer, 16, 100, nullptr), -1);
    EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_INVALID_HANDLE));
    // The old handle must not close the session that now has its slot, which the read on reused
    // then confirms.
    EXPECT_EQ(dll.CloseSession(first), -1);
    EXPECT_EQ(dll.ReadSessionPort(reused, 1, buffer, 16, 100, nullptr), 0);
    EXPECT_EQ(dll.CloseSession(reused), 0);
}

// --- Calls at once --------------------------------------------------------------

TEST_F(SessionTest, ASecondCallOnABusyPipeIsRefusedWhileOtherPipesRun)
{
    const QuorvelSession session = Open();
    fake::Scripted().reads = {EndsWhenCancelled(ERROR_OPERATION_ABORTED)};
    Call pending;
    pending.Read(dll, session, 1, 16, LONG_WAIT_MS);
    // Without this wait the read below could reach the pipe first and take the scripted entry
    // meant for the pending one.
    ASSERT_TRUE(WaitUntil([] { return fake::InFlight() == 1; }));

    char buffer[64];
    unsigned long count = UNSET;
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(dll.ReadSessionPort(session, 1, buffer, 16, 100, &count), -1);
    EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_BUSY));
    // A refused call clears the count as well.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(fake::CallsTo("ReadFile").size(), 1u) << "the busy pipe was not touched";
    // The one scripted read is in use by now, so these three transfers complete at once by
    // default.
    EXPECT_EQ(dll.WriteSessionPort(session, 1, buffer, 16, 100, &count), 0) << "its output pipe runs";
    EXPECT_EQ(dll.ReadSessionPort(session, 2, buffer, 64, 100, &count), 0) << "the other input pipe runs";
    EXPECT_EQ(dll.WriteSessionPort(session, 2, buffer, 16, 100, &count), 0);
    EXPECT_EQ(fake::InFlight(), 1) << "the first read still waits";

    // Ends the pending read, which would otherwise hold the join until its long time-out.
    EXPECT_EQ(dll.CloseSession(session), 0);
    pending.Join();
    EXPECT_EQ(pending.answer, -1);
    EXPECT_EQ(pending.reason, DWORD(ERROR_OPERATION_ABORTED));
}

TEST_F(SessionTest, ThreadsOnTheFourPipesAtOnceEachGetTheirOwn)
{
    const QuorvelSession session = Open();
    // Both entries of each kind are alike, since nothing settles which thread takes which. The
    // delay lets the four transfers overlap.
    fake::Scripted().reads = {Pends(30), Pends(30)};
    fake::Scripted().writes = {Pends(30), Pends(30)};
    Call calls[4];
    calls[0].Read(dll, session, 1, 16, LONG_WAIT_MS);
    calls[1].Read(dll, session, 2, 64, LONG_WAIT_MS);
    calls[2].Write(dll, session, 1, 16, LONG_WAIT_MS);
    calls[3].Write(dll, session, 2, 32, LONG_WAIT_MS);
    for (Call &c : calls)
        c.Join();
    // The lengths the four calls passed, in the same order; a result that went to the wrong call
    // would show up as a different count.
    const DWORD counts[4] = {16, 64, 16, 32};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[i].answer, 0) << i;
        EXPECT_EQ(calls[i].count, counts[i]) << i;
    }
    EXPECT_EQ(dll.CloseSession(session), 0);
}

TEST_F(SessionTest, CloseEndsEveryTransferInFlightAndReleasesEverything)
{
    const QuorvelSession session = Open();
    fake::Scripted().reads = {EndsWhenCancelled(ERROR_OPERATION_ABORTED), EndsWhenCancelled(ERROR_OPERATION_ABORTED)};
    fake::Scripted().writes = {EndsWhenCancelled(ERROR_OPERATION_ABORTED, 0, 20)};
    Call calls[3];
    // Two of the three have no time-out, so nothing but the close can end them.
    calls[0].Read(dll, session, 1, 16, INFINITE);
    calls[1].Read(dll, session, 2, 16, LONG_WAIT_MS);
    calls[2].Write(dll, session, 1, 16, INFINITE);
    // All three have to be under way first; a call that came after the close would be refused for
    // its handle instead of being aborted.
    ASSERT_TRUE(WaitUntil([] { return fake::InFlight() == 3; }));

    EXPECT_EQ(dll.CloseSession(session), 0);
    // Checked before the joins, so it is the close that must have waited for the transfers, not
    // the test.
    EXPECT_EQ(fake::InFlight(), 0) << "the close returned after every transfer had ended";
    EXPECT_EQ(fake::OpenCount(fake::Kind::File), 0) << "and closed every handle";
    for (Call &c : calls) {
        c.Join();
        EXPECT_EQ(c.answer, -1);
        EXPECT_EQ(c.reason, DWORD(ERROR_OPERATION_ABORTED));
        EXPECT_EQ(c.count, 0u);
    }
}

TEST_F(SessionTest, AReadThatCompletesAsTheCloseCancelsItKeepsItsData)
{
    const QuorvelSession session = Open();
    // The cancel finds the read complete with its full length, so the call has to report success
    // although the session is closing.
    fake::Scripted().reads = {EndsWhenCancelled(0, fake::FULL)};
    Call read;
    read.Read(dll, session, 1, 16, LONG_WAIT_MS);
    ASSERT_TRUE(WaitUntil([] { return fake::InFlight() == 1; }));
    EXPECT_EQ(dll.CloseSession(session), 0);
    read.Join();
    EXPECT_EQ(read.answer, 0);
    EXPECT_EQ(read.count, 16u);
    EXPECT_EQ(std::string(read.buffer.data(), 16), fake::Delivered(16));
}

TEST_F(SessionTest, AnUnplugEndsPendingReadsOnBothPipesWellBeforeTheirTimeOut)
{
    const QuorvelSession session = Open();
    // The first two entries go to the waiting reads, the third to the read made after the unplug.
    fake::Scripted().reads = {Pends(50, 0, ERROR_DEVICE_NOT_CONNECTED), Pends(50, 0, ERROR_DEVICE_NOT_CONNECTED),
                              Fails(ERROR_DEVICE_NOT_CONNECTED)};
    fake::Scripted().writes = {Fails(ERROR_DEVICE_NOT_CONNECTED)};
    // Taken before the threads start, so the measured time covers the whole of both reads.
    const auto start = std::chrono::steady_clock::now();
    Call reads[2];
    reads[0].Read(dll, session, 1, 16, LONG_WAIT_MS);
    reads[1].Read(dll, session, 2, 16, LONG_WAIT_MS);
    for (Call &r : reads) {
        r.Join();
        EXPECT_EQ(r.answer, -1);
        EXPECT_EQ(r.reason, DWORD(ERROR_DEVICE_NOT_CONNECTED));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(LONG_WAIT_MS / 2))
        << "the reads ended as the device went, not at their time-out";
    char buffer[16];
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    // The handle remains valid after an unplug, so the answer is the driver's reason and not
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(dll.ReadSessionPort(session, 1, buffer, 16, LONG_WAIT_MS, nullptr), -1);
    EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(dll.WriteSessionPort(session, 1, buffer, 16, LONG_WAIT_MS, nullptr), -1);
    EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    // The session still has to be closed by the caller, and that succeeds with the device gone.
    EXPECT_EQ(dll.CloseSession(session), 0);
}

} // namespace
