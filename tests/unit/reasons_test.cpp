// The reason every failure path of the nine exports leaves for the caller's
// GetLastError(): the exact code, set once, after the export's last platform
// call (its closes and frees), never 0. Before each call the last error is
// set to the sentinel, so that a reason that was not set shows as such. A
// success sets none.
#include <functional>
#include <string>
#include <vector>

#include "transfer_fixture.h"

namespace {

// A count that none of these transfers could report, so the 0 expected beside a -1 must have been
// written by the Ex export and cannot be left over from the test.
constexpr unsigned long UNSET = 0xDEADBEEF;

const char *PipeOf(Port port)
{
    // Indexed by the port's own number, so the entries must stand in the order of Port's
    // enumerators. If the two drift apart, the rows would refuse a pipe that the call under test
    // does not open.
    static const char *const pipes[] = {"PIPE00", "PIPE02", "PIPE01", "PIPE03",
                                        "PIPE00", "PIPE02", "PIPE01", "PIPE03"};
    return pipes[int(port)];
}

// Both kinds of transfer fail alike: a read or an overlapped write by its
// plan, an old (synchronous) write by failing its WriteFile.
void TransferFails(Port port, const fake::Io &plan)
{
    fake::Scripted().reads = {plan};
    fake::Scripted().writes = {plan};
    // Of the plan, only the error reaches an old write: Fails(ERROR_CRC) becomes a first WriteFile
    // that fails with ERROR_CRC, and Fails(0) one that fails with no code.
    if (!IsRead(port) && !IsEx(port)) {
        fake::Scripted().failing["WriteFile"] = {0};
        fake::Scripted().failError = plan.error;
    }
}

void Fail(const char *fn, DWORD error)
{
    // The set holds the numbers of the calls to fail, counted from 0, so {0} fails the first one
    // only. failError is a single field shared by all failing functions: a second Fail() with
    // another code changes the first one's code too.
    fake::Scripted().failing[fn] = {0};
    fake::Scripted().failError = error;
}

// Checks the one reason set, and that nothing came after it.
void ExpectReason(DWORD reason)
{
    const std::vector<fake::ErrorSet> set = fake::ErrorsSet();
    // An ASSERT, because set[0] below needs an entry. It leaves only this helper; the caller's own
    // checks still run.
    ASSERT_EQ(set.size(), 1u) << "the reason is set once";
    EXPECT_EQ(set[0].error, reason);
    // The entry notes how many platform calls had been logged when the reason was set. If that
    // equals the whole log, no close or free came later that could have replaced the code.
    EXPECT_EQ(set[0].after, fake::Calls().size()) << "set after the export's last platform call";
    EXPECT_EQ(fake::ThreadLastError(), reason) << "what the caller's GetLastError() answers";
    EXPECT_NE(reason, 0u);
}

// --- The eight transfers -------------------------------------------------------

const std::vector<Port> kAll = {Port::Read1,   Port::Read2,   Port::Write1,   Port::Write2,
                                Port::Read1Ex, Port::Read2Ex, Port::Write1Ex, Port::Write2Ex};
// The transfers that wait on an event: the four reads and the Ex writes.
const std::vector<Port> kOverlapped = {Port::Read1, Port::Read2, Port::Read1Ex, Port::Read2Ex, Port::Write1Ex,
                                       Port::Write2Ex};
const std::vector<Port> kReads = {Port::Read1, Port::Read2, Port::Read1Ex, Port::Read2Ex};

// One way to fail, tested once for each port it lists. The script is given the port because the
// pipe's name, and the way a transfer is made to fail, depend on it.
struct TransferReason {
    const char *name;
    std::vector<Port> ports;
    std::function<void(Port)> script;
    DWORD reason;
    DWORD length = 16;
    bool noBuffer = false;
    std::string stored = {}; // the device path USBInit stores first; empty: the usual one
};

struct TransferReasonRun {
    TransferReason row;
    Port port;
};

// googletest finds this by argument-dependent lookup and uses it to name the parameter in a
// failure; without it the struct would be printed as raw bytes.
void PrintTo(const TransferReasonRun &r, std::ostream *os) { *os << PortName(r.port) << " " << r.row.name; }

// TransferTest already brings the googletest base class, so only the parameter interface is added;
// TestWithParam would bring a second one.
class TransferReasonTest : public TransferTest, public ::testing::WithParamInterface<TransferReasonRun> {};

TEST_P(TransferReasonTest, IsTheExactCodeSetLast)
{
    const TransferReason &row = GetParam().row;
    const Port port = GetParam().port;
    // Store() resets the fake, so it has to come before the row's script; the other way round the
    // script would be wiped and the call would meet no failure.
    if (!row.stored.empty())
        Store(row.stored);
    row.script(port);
    std::vector<char> buffer(128, 'c');
    unsigned long count = UNSET;

    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(CallPort(dll, port, row.noBuffer ? nullptr : buffer.data(), row.length, 30, &count), -1);
    ExpectReason(row.reason);
    if (IsEx(port)) {
        EXPECT_EQ(count, 0u) << "a -1 reports no bytes";
    }
}

// For rows whose failure lies in the arguments or the stored path. The script is called for every
// row, and an empty std::function would throw.
void Nothing(Port) {}

// Two rows rest on sizes. In PipePathTooLong the stored path has 4 + 245 = 249 characters; a
// backslash and the pipe's name add 7, and the resulting 256 are refused. In LengthCannotBeStaged,
// 0xFFFFFFC1 is one more than 0xFFFFFFC0, the last multiple of 64 that fits in a DWORD, so
// rounding it up to 64s would wrap to 0.
const TransferReason kTransferReasons[] = {
    {"NoBuffer", kAll, Nothing, ERROR_INVALID_PARAMETER, 16, true},
    {"PipeMissing", kAll,
     [](Port p) { fake::Scripted().openErrors[DEVICE + "\\" + PipeOf(p)] = ERROR_FILE_NOT_FOUND; },
     ERROR_FILE_NOT_FOUND},
    // No instance of the pipe was listening.
    {"PipeBusy", kAll, [](Port p) { fake::Scripted().openErrors[DEVICE + "\\" + PipeOf(p)] = ERROR_PIPE_BUSY; },
     ERROR_PIPE_BUSY},
    // The pipe's reason, not the device's: the device open does not stop a call.
    {"NeitherOpens", kAll,
     [](Port p) {
         // The two opens are refused with different codes, so that the reason shows which of them
         // was passed on.
         fake::Scripted().openErrors[DEVICE] = ERROR_ACCESS_DENIED;
         fake::Scripted().openErrors[DEVICE + "\\" + PipeOf(p)] = ERROR_FILE_NOT_FOUND;
     },
     ERROR_FILE_NOT_FOUND},
    {"PipePathTooLong", kAll, Nothing, ERROR_FILENAME_EXCED_RANGE, 16, false, "\\\\?\\" + std::string(245, 'L')},
    {"LengthCannotBeStaged", {Port::Read2, Port::Read2Ex}, Nothing, ERROR_INVALID_PARAMETER, 0xFFFFFFC1},
    {"StagingNotAllocated", {Port::Read2, Port::Read2Ex}, [](Port) { fake::Scripted().failing["HeapAlloc"] = {0}; },
     ERROR_NOT_ENOUGH_MEMORY},
    {"NoEvent", kOverlapped, [](Port) { Fail("CreateEventA", ERROR_NO_SYSTEM_RESOURCES); },
     ERROR_NO_SYSTEM_RESOURCES},
    {"NoEventWithoutCode", kOverlapped, [](Port) { Fail("CreateEventA", 0); }, ERROR_GEN_FAILURE},
    {"TimesOut", kOverlapped, [](Port p) { TransferFails(p, Pends(-1)); }, ERROR_TIMEOUT},
    // The recovery request's own failure does not replace the transfer's.
    {"TimesOutAndTheRecoveryFails", kOverlapped,
     [](Port p) {
         // The transfer pends without end, so the wait runs out first, and only then is the
         // recovery request refused with a code of its own.
         TransferFails(p, Pends(-1));
         Fail("DeviceIoControl", ERROR_INVALID_FUNCTION);
     },
     ERROR_TIMEOUT},
    {"FailsAtOnce", kAll, [](Port p) { TransferFails(p, Fails(ERROR_CRC)); }, ERROR_CRC},
    {"FailsAtOnceWithoutCode", kAll, [](Port p) { TransferFails(p, Fails(0)); }, ERROR_GEN_FAILURE},
    {"FailsAfterPending", kOverlapped, [](Port p) { TransferFails(p, EndsDuringTheWait(0, ERROR_OPERATION_ABORTED)); },
     ERROR_OPERATION_ABORTED},
    {"WaitFails", kOverlapped,
     [](Port p) {
         // The transfer stays pending so that the wait is really entered. The reason must then be
         // the failed wait's code and not ERROR_TIMEOUT.
         TransferFails(p, Pends(-1));
         Fail("WaitForSingleObject", ERROR_INVALID_HANDLE);
     },
     ERROR_INVALID_HANDLE},
    {"OutcomeNotFetched", kOverlapped,
     [](Port p) {
         // The transfer itself ends well during the wait, so ERROR_NOT_READY can come only from
         // fetching its outcome.
         TransferFails(p, EndsDuringTheWait());
         Fail("GetOverlappedResult", ERROR_NOT_READY);
     },
     ERROR_NOT_READY},
    // The old reads' -1 for bytes that came at once but not as many as asked.
    {"CompletesAtOnceShort", {Port::Read1, Port::Read2}, [](Port) { fake::Scripted().reads = {Completes(8)}; },
     ERROR_BAD_LENGTH},
    // WriteFile answering other than TRUE or FALSE: refused, with no error
    // of the platform's to pass on.
    {"WriteAnswersNeitherTrueNorFalse", {Port::Write1, Port::Write2}, [](Port) { fake::Scripted().writeAnswer = 2; },
     ERROR_GEN_FAILURE},
};

std::vector<TransferReasonRun> TransferRuns()
{
    std::vector<TransferReasonRun> runs;
    // Pairs a row only with the ports it names: PipeMissing gives eight tests, StagingNotAllocated
    // two.
    for (const TransferReason &row : kTransferReasons)
        for (Port p : row.ports)
            runs.push_back({row, p});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Paths, TransferReasonTest, ::testing::ValuesIn(TransferRuns()),
    [](const ::testing::TestParamInfo<TransferReasonRun> &info) {
        // googletest wants unique names made of letters, digits and underscores, so two rows that
        // share a port must not share a name.
        return std::string(PortName(info.param.port)) + info.param.row.name;
    });

class SuccessTest : public TransferTest, public ::testing::WithParamInterface<Port> {};

TEST_P(SuccessTest, LeavesTheLastErrorAsThePlatformLeftIt)
{
    std::vector<char> buffer(64, 'c');
    unsigned long count = UNSET;
    // Any value but the sentinel would do. A fake call that succeeds leaves the sentinel behind,
    // so finding it at the end shows that the export neither set a code nor restored this one.
    fake::SetThreadLastError(ERROR_ALREADY_EXISTS);
    EXPECT_EQ(CallPort(dll, GetParam(), buffer.data(), 16, 30, &count), 0);
    EXPECT_TRUE(fake::ErrorsSet().empty());
    EXPECT_EQ(fake::ThreadLastError(), fake::LAST_ERROR_SENTINEL) << "as the last platform call left it";
}

INSTANTIATE_TEST_SUITE_P(Exports, SuccessTest, ::testing::ValuesIn(kAll),
    [](const ::testing::TestParamInfo<Port> &info) { return std::string(PortName(info.param)); });

// --- USBInit -------------------------------------------------------------------

const char DEV_A[] = "\\\\?\\usb#vid_1234&pid_0001#a#{77f49320-16ef-11d2-ad51-006097b514dd}";
// Differs from DEV_A only in the part between the ids and the GUID, which is enough for the two to
// be refused separately by path.
const char DEV_B[] = "\\\\?\\usb#vid_1234&pid_0001#b#{77f49320-16ef-11d2-ad51-006097b514dd}";

// Sets the path alone; rows that need an enumeration error, a detail error or a false size add it
// to the copy they get.
fake::Interface Device(const std::string &path)
{
    fake::Interface i;
    i.path = path;
    return i;
}

struct ScanReason {
    const char *name;
    std::function<void()> script;
    DWORD reason;
};

void PrintTo(const ScanReason &r, std::ostream *os) { *os << r.name; }

// Built on QuorvelTest because TransferTest stores a device while setting up, and here USBInit has
// to meet the row's script as its first scan.
class ScanReasonTest : public QuorvelTest, public ::testing::WithParamInterface<ScanReason> {};

TEST_P(ScanReasonTest, IsTheExactCodeSetLast)
{
    GetParam().script();
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(dll.USBInit(), -1);
    ExpectReason(GetParam().reason);
}

// Keyed by path where Fail() counts calls, so one row can refuse two devices with two different
// codes.
void Refuse(const char *path, DWORD error) { fake::Scripted().openErrors[path] = error; }

// A scan goes on after a device it cannot use, and the latest failure of whatever kind supplies
// the reason. In RefusedThenNotListed the first device is refused with ERROR_SHARING_VIOLATION,
// then the second cannot be enumerated, and ERROR_NO_SYSTEM_RESOURCES is what remains.
INSTANTIATE_TEST_SUITE_P(Paths, ScanReasonTest,
    ::testing::Values(
        ScanReason{"NothingPresent", [] {}, ERROR_DEVICE_NOT_CONNECTED},
        ScanReason{"NoDeviceInformationSet", [] { Fail("SetupDiGetClassDevsA", ERROR_INVALID_FLAGS); },
                   ERROR_INVALID_FLAGS},
        ScanReason{"Refused",
                   [] {
                       fake::Scripted().interfaces = {Device(DEV_A)};
                       Refuse(DEV_A, ERROR_SHARING_VIOLATION);
                   },
                   ERROR_SHARING_VIOLATION},
        ScanReason{"TheLastRefusalCounts",
                   [] {
                       fake::Scripted().interfaces = {Device(DEV_A), Device(DEV_B)};
                       Refuse(DEV_A, ERROR_SHARING_VIOLATION);
                       Refuse(DEV_B, ERROR_ACCESS_DENIED);
                   },
                   ERROR_ACCESS_DENIED},
        ScanReason{"RefusedThenNotListed",
                   [] {
                       fake::Interface b = Device(DEV_B);
                       b.enumError = ERROR_NO_SYSTEM_RESOURCES;
                       fake::Scripted().interfaces = {Device(DEV_A), b};
                       Refuse(DEV_A, ERROR_SHARING_VIOLATION);
                   },
                   ERROR_NO_SYSTEM_RESOURCES},
        ScanReason{"DetailNotFetched",
                   [] {
                       fake::Interface a = Device(DEV_A);
                       a.detailError = ERROR_INVALID_USER_BUFFER;
                       fake::Scripted().interfaces = {a};
                   },
                   ERROR_INVALID_USER_BUFFER},
        ScanReason{"DetailNotAllocated",
                   [] {
                       fake::Scripted().interfaces = {Device(DEV_A)};
                       // HeapAlloc sets no last error of its own, so no code is scripted here:
                       // ERROR_NOT_ENOUGH_MEMORY has to come from the export.
                       fake::Scripted().failing["HeapAlloc"] = {0};
                   },
                   ERROR_NOT_ENOUGH_MEMORY},
        ScanReason{"DetailSizeTooSmall",
                   [] {
                       fake::Interface a = Device(DEV_A);
                       // Two bytes cannot hold even the record's leading cbSize, a DWORD of four.
                       a.reportedSize = 2;
                       fake::Scripted().interfaces = {a};
                   },
                   ERROR_INVALID_DATA},
        ScanReason{"DetailSizeQueryFails",
                   [] {
                       fake::Scripted().interfaces = {Device(DEV_A)};
                       // Fails the first detail call, the one that asks for the size. That call
                       // normally fails with ERROR_INSUFFICIENT_BUFFER, so a different code has to
                       // be told apart from it and reported.
                       Fail("SetupDiGetDeviceInterfaceDetailA", ERROR_NOT_FOUND);
                   },
                   ERROR_NOT_FOUND},
        ScanReason{"PathTooLong", [] { fake::Scripted().interfaces = {Device("\\\\?\\" + std::string(300, 'L'))}; },
                   ERROR_FILENAME_EXCED_RANGE},
        ScanReason{"EveryIndexFails",
                   [] {
                       // Calls 0 to 99 all fail with a code other than ERROR_NO_MORE_ITEMS, so in
                       // none of them does the scan learn that the list has ended. It must still
                       // stop and answer -1.
                       for (int i = 0; i < 100; ++i)
                           fake::Scripted().failing["SetupDiEnumDeviceInterfaces"].insert(i);
                       fake::Scripted().failError = ERROR_INVALID_HANDLE;
                   },
                   ERROR_INVALID_HANDLE}),
    [](const ::testing::TestParamInfo<ScanReason> &info) { return std::string(info.param.name); });

TEST_F(QuorvelTest, USBInitThatFindsTheDeviceSetsNoReason)
{
    fake::Scripted().interfaces = {Device(DEV_A)};
    fake::SetThreadLastError(ERROR_ALREADY_EXISTS);
    EXPECT_EQ(dll.USBInit(), 0);
    EXPECT_TRUE(fake::ErrorsSet().empty());
}

// --- NULL counts ----------------------------------------------------------------

class NullCountTest : public TransferTest, public ::testing::WithParamInterface<Port> {};

TEST_P(NullCountTest, IsAllowedOnSuccessAndOnFailure)
{
    char buffer[16] = {};
    EXPECT_EQ(CallPort(dll, GetParam(), buffer, sizeof buffer, 30, nullptr), 0);
    // Scripted between the two calls: each call opens its pipe anew, so the refusal meets only the
    // second, which must fail without writing through the null count.
    fake::Scripted().openErrors[DEVICE + "\\" + PipeOf(GetParam())] = ERROR_FILE_NOT_FOUND;
    EXPECT_EQ(CallPort(dll, GetParam(), buffer, sizeof buffer, 30, nullptr), -1);
    // The ERROR_ constants are signed long literals; the cast keeps the comparison between
    // unsigned values.
    EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

INSTANTIATE_TEST_SUITE_P(Exports, NullCountTest, ::testing::ValuesIn(kExPorts),
    [](const ::testing::TestParamInfo<Port> &info) { return std::string(PortName(info.param)); });

} // namespace
