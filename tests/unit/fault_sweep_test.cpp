// For each export and each way its call can go, runs it once as is, then
// once for every platform call it made with that call failing. What each
// failure does to the answer is stated in a table, not worked out from the
// log: a shared mistake of the table and the library would otherwise pass.
// On every path the sweep also checks what must always hold: the recovery
// request is sent exactly once after a failed transfer, every handle is
// closed once and in order, nothing is left allocated or in flight, a failed
// ReadPort2 leaves the caller's buffer as it was, and the injected call did
// fail.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "transfer_fixture.h"

namespace {

bool Has(const std::vector<std::string> &list, const std::string &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The calls the sweep fails: every fake but those the fake cannot fail.
bool Failable(const std::string &fn)
{
    return fake::NotFailable().count(fn) == 0;
}

// --- The transfer exports ------------------------------------------------------

// What a call of a transfer is for, read off its place in the log: the
// names the tables use. The recovery request is the first DeviceIoControl;
// the read's own calls come before it, the request's wait after it.
// An Ex write's own calls are named "write event", "write wait" and so on.
std::vector<std::string> Roles(const std::vector<fake::Call> &calls, Port port)
{
    std::vector<std::string> roles;
    int opens = 0, events = 0;
    bool recovering = false;
    const std::string transfer = IsRead(port) ? "read " : "write ";
    for (const fake::Call &c : calls) {
        const std::string stage = recovering ? "recovery " : transfer;
        if (c.fn == "CreateFileA")
            roles.push_back(opens++ == 0 ? "open device" : "open pipe");
        else if (c.fn == "CreateEventA")
            roles.push_back(events++ == 0 ? transfer + "event" : "recovery event");
        else if (c.fn == "HeapAlloc")
            roles.push_back("staging");
        else if (c.fn == "ReadFile")
            roles.push_back("read");
        else if (c.fn == "WriteFile")
            roles.push_back("write");
        else if (c.fn == "DeviceIoControl") {
            roles.push_back("recovery");
            recovering = true;
        } else if (c.fn == "WaitForSingleObject")
            roles.push_back(stage + "wait");
        else if (c.fn == "CancelIo")
            roles.push_back(stage + "cancel");
        else if (c.fn == "GetOverlappedResult")
            roles.push_back(stage + "result");
        else if (c.fn == "CloseHandle")
            roles.push_back("close");
        else
            roles.push_back(c.fn);
    }
    return roles;
}

// Failures that never change a transfer's answer: the device handle is held
// only for the driver's sake, closes and the recovery request come after the
// outcome is known.
const std::vector<std::string> kNeverChanges = {"open device", "close", "recovery event", "recovery",
                                                "recovery wait", "recovery cancel", "recovery result"};

struct Scenario {
    const char *name;
    Port port;
    std::vector<fake::Io> reads; // the reads, or an Ex write's overlapped writes
    fake::Io recovery;
    int answer;                        // with nothing failing
    std::vector<std::string> changes;  // the calls whose failure turns the answer around
    const char *failing = nullptr;     // a call that fails in the scenario itself
};

void PrintTo(const Scenario &c, std::ostream *os) { *os << PortName(c.port) << " " << c.name; }

constexpr DWORD kLength = 100; // stages to 128 on ReadPort2
constexpr DWORD kTimeout = 20;

int Transfer(const Quorvel &dll, Port port, char *buffer)
{
    unsigned long count = 0;
    return CallPort(dll, port, buffer, kLength, IsRead(port) || IsEx(port) ? kTimeout : 0, &count);
}

// The reason is set on every -1, once, after the export's last platform
// call, and never on a success.
void ExpectReasonSetOnlyOnFailure(int answer)
{
    const std::vector<fake::ErrorSet> set = fake::ErrorsSet();
    if (answer == 0) {
        EXPECT_TRUE(set.empty()) << "a success leaves the last error alone";
        return;
    }
    ASSERT_EQ(set.size(), 1u) << "a -1 sets its reason once";
    EXPECT_EQ(set[0].after, fake::Calls().size()) << "the reason is set after the last platform call";
    EXPECT_NE(set[0].error, 0u);
    EXPECT_NE(set[0].error, fake::LAST_ERROR_SENTINEL) << "a reason taken from no call's error";
}

void ExpectInvariants(Port port, int answer, const std::string &before, const std::string &after)
{
    const std::vector<fake::Call> calls = fake::Calls();
    std::map<uintptr_t, std::string> opened; // handle -> "device", "pipe", "event"
    std::map<uintptr_t, int> closes;
    std::map<std::string, size_t> closedAt;
    size_t recoveredAt = 0, recoveries = 0, opens = 0;
    bool stagingAllocated = false;
    for (size_t i = 0; i < calls.size(); ++i) {
        const fake::Call &c = calls[i];
        if (c.fn == "CreateFileA" && opens++ < 2 && c.result != uintptr_t(INVALID_HANDLE_VALUE))
            opened[c.result] = opens == 1 ? "device" : "pipe";
        if (c.fn == "CreateEventA" && c.result != 0)
            opened[c.result] = "event";
        if (c.fn == "HeapAlloc" && c.result != 0)
            stagingAllocated = true;
        if (c.fn == "CloseHandle") {
            ++closes[c.args[0]];
            // Event handle values are reused once closed: a close of one
            // counts against the latest event opened.
            if (opened.count(c.args[0]))
                closedAt[opened[c.args[0]]] = i;
        }
        if (c.fn == "DeviceIoControl") {
            ++recoveries;
            recoveredAt = i;
        }
    }

    const bool pipeOpened = std::count_if(opened.begin(), opened.end(), [](auto &o) { return o.second == "pipe"; });
    const bool deviceOpened =
        std::count_if(opened.begin(), opened.end(), [](auto &o) { return o.second == "device"; });
    const bool attempted = pipeOpened && (!IsStaged(port) || stagingAllocated);

    EXPECT_EQ(recoveries, attempted && answer != 0 ? 1u : 0u) << "one recovery request after a failed transfer";
    for (const auto &o : opened) {
        if (o.second != "event") {
            EXPECT_EQ(closes[o.first], 1) << o.second << " closed once";
        }
    }
    if (pipeOpened && deviceOpened) {
        EXPECT_LT(closedAt["pipe"], closedAt["device"]) << "pipe closed before device";
    }
    if (recoveries == 1) {
        EXPECT_LT(recoveredAt, closedAt["pipe"]) << "recovery request while the pipe is open";
    }
    if (IsStaged(port) && answer != 0) {
        EXPECT_EQ(after, before) << "a failed ReadPort2 leaves the caller's buffer alone";
    }
    ExpectReasonSetOnlyOnFailure(answer);
    ExpectNothingLeft(); // events closed, heap balanced, nothing in flight, no misuse
}

class FaultSweepTest : public TransferTest, public ::testing::WithParamInterface<Scenario> {
protected:
    // Runs the scenario with the given call failing (none: fn empty);
    // returns the answer.
    int RunWith(const std::string &fn, int number)
    {
        const Scenario &s = GetParam();
        fake::Reset();
        if (IsRead(s.port))
            fake::Scripted().reads = s.reads;
        else
            fake::Scripted().writes = s.reads;
        fake::Scripted().recovery = s.recovery;
        if (s.failing != nullptr)
            fake::Scripted().failing[s.failing].insert(0);
        if (!fn.empty())
            fake::Scripted().failing[fn].insert(number);

        std::string buffer(kLength + 28, 'c');
        const std::string before = buffer;
        const int answer = Transfer(dll, s.port, &buffer[0]);
        ExpectInvariants(s.port, answer, before, buffer);
        if (!fn.empty()) {
            EXPECT_TRUE(Has(fake::Injected(), fn + "#" + std::to_string(number))) << "the fake failed the call";
        }
        return answer;
    }
};

TEST_P(FaultSweepTest, EveryFailingCallAnswersAsTheTableSays)
{
    const Scenario &s = GetParam();
    ASSERT_EQ(RunWith("", 0), s.answer) << "with nothing failing";
    const std::vector<fake::Call> baseline = fake::Calls();
    const std::vector<std::string> roles = Roles(baseline, s.port);
    std::map<std::string, int> numbers;
    std::set<std::string> swept;
    for (size_t i = 0; i < baseline.size(); ++i) {
        const std::string &fn = baseline[i].fn;
        const int number = numbers[fn]++;
        if (!Failable(fn))
            continue;
        const std::string &role = roles[i];
        swept.insert(role);
        const bool changes = Has(s.changes, role);
        SCOPED_TRACE(fn + " #" + std::to_string(number) + " (" + role + ") fails");
        if (Has(kNeverChanges, role)) {
            EXPECT_FALSE(changes) << "the table contradicts itself";
        }
        const int expected = changes ? (s.answer == 0 ? -1 : 0) : s.answer;
        EXPECT_EQ(RunWith(fn, number), expected);
    }
    for (const std::string &role : s.changes)
        EXPECT_TRUE(swept.count(role)) << "the table names \"" << role << "\", which this scenario never calls";
}

// The calls whose failure makes a transfer that succeeds fail.
std::vector<std::string> Needed(Port port, std::vector<std::string> more)
{
    std::vector<std::string> all = {"open pipe", "read event", "read"};
    if (IsStaged(port))
        all.push_back("staging");
    if (!IsRead(port))
        all = IsEx(port) ? std::vector<std::string>{"open pipe", "write event", "write"}
                         : std::vector<std::string>{"open pipe", "write"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

fake::Io Slow(fake::Io io, int cancelTakesMs)
{
    io.cancelTakesMs = cancelTakesMs;
    io.cancelledBytes = 50;
    return io;
}

// Ends by itself at 300 ms, or completes as it is cancelled: the completion
// wins the race with the cancel.
fake::Io CompletesAsCancelled()
{
    fake::Io io = Pends(300);
    io.cancelError = 0;
    io.cancelledBytes = fake::FULL;
    return io;
}

std::vector<Scenario> Scenarios()
{
    std::vector<Scenario> all;
    for (Port p : {Port::Read1, Port::Read2}) {
        all.push_back({"ImmediateFull", p, {Completes()}, Completes(), 0, Needed(p, {})});
        all.push_back({"ImmediateShort", p, {Completes(7)}, Completes(), -1, {}});
        all.push_back({"ImmediateError", p, {Fails(ERROR_GEN_FAILURE)}, Pends(5), -1, {}});
        // Reads that end during the wait do so as it begins, so that no row
        // depends on how soon a thread runs.
        all.push_back({"PendedFull", p, {EndsDuringTheWait()}, Completes(), 0,
                       Needed(p, {"read wait", "read result"})});
        all.push_back({"PendedShort", p, {EndsDuringTheWait(9)}, Completes(), 0,
                       Needed(p, {"read wait", "read result"})});
        all.push_back({"PendedError", p, {EndsDuringTheWait(0, ERROR_CRC)}, Pends(5), -1, {}});
        // A read that no CancelIo stops would be waited for without end; these
        // end by themselves, successfully, long after the time-out if the
        // cancel fails.
        all.push_back({"TimesOutCancelSlow", p, {Slow(Pends(300), 15)}, Pends(5), -1, {"read cancel"}});
        all.push_back({"EndsAfterItsTimeOut", p, {Pends(300)}, Completes(), -1, {"read cancel"}});
        // After a time-out, a read that completes all the same succeeds; a
        // failed wait fails the read, whatever the read then did.
        all.push_back({"CompletesAsItIsCancelled", p, {CompletesAsCancelled()}, Completes(), 0,
                       Needed(p, {"read wait", "read result"})});
        all.push_back({"EndsAsTheWaitTimesOut", p, {EndsAsTheWaitTimesOut()}, Completes(), 0,
                       Needed(p, {"read wait", "read result"})});
    }
    for (Port p : {Port::Write1, Port::Write2}) {
        all.push_back({"Succeeds", p, {}, Completes(), 0, Needed(p, {})});
        all.push_back({"Fails", p, {}, Completes(), -1, {}, "WriteFile"});
    }
    // The Ex reads as the old ones, but that a read completed at once short
    // counts; the Ex writes by the same orderings as the reads.
    for (Port p : {Port::Read1Ex, Port::Read2Ex, Port::Write1Ex, Port::Write2Ex}) {
        const std::vector<std::string> pended = IsRead(p) ? Needed(p, {"read wait", "read result"})
                                                          : Needed(p, {"write wait", "write result"});
        const std::string cancel = IsRead(p) ? "read cancel" : "write cancel";
        all.push_back({"ImmediateFull", p, {Completes()}, Completes(), 0, Needed(p, {})});
        all.push_back({"ImmediateShort", p, {Completes(7)}, Completes(), 0, Needed(p, {})});
        all.push_back({"ImmediateError", p, {Fails(ERROR_GEN_FAILURE)}, Pends(5), -1, {}});
        all.push_back({"PendedFull", p, {EndsDuringTheWait()}, Completes(), 0, pended});
        all.push_back({"PendedShort", p, {EndsDuringTheWait(9)}, Completes(), 0, pended});
        all.push_back({"PendedError", p, {EndsDuringTheWait(0, ERROR_CRC)}, Pends(5), -1, {}});
        all.push_back({"TimesOutCancelSlow", p, {Slow(Pends(300), 15)}, Pends(5), -1, {cancel}});
        all.push_back({"EndsAfterItsTimeOut", p, {Pends(300)}, Completes(), -1, {cancel}});
        all.push_back({"CompletesAsItIsCancelled", p, {CompletesAsCancelled()}, Completes(), 0, pended});
        all.push_back({"EndsAsTheWaitTimesOut", p, {EndsAsTheWaitTimesOut()}, Completes(), 0, pended});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Exports, FaultSweepTest, ::testing::ValuesIn(Scenarios()),
    [](const ::testing::TestParamInfo<Scenario> &info) {
        return std::string(PortName(info.param.port)) + info.param.name;
    });

// --- USBInit -------------------------------------------------------------------

const char PRIOR[] = "\\\\?\\usb#vid_1234&pid_0001#prior#{77f49320-16ef-11d2-ad51-006097b514dd}";
const char DEV_A[] = "\\\\?\\usb#vid_1234&pid_0001#a#{77f49320-16ef-11d2-ad51-006097b514dd}";
const char DEV_B[] = "\\\\?\\usb#vid_1234&pid_0001#b#{77f49320-16ef-11d2-ad51-006097b514dd}";

struct Outcome {
    int answer;
    const char *stored;
};

struct Observed {
    int answer;
    std::string stored;
};

struct ScanScenario {
    const char *name;
    std::vector<const char *> present;
    std::vector<const char *> refused;
    Outcome baseline;
    // "function#number" -> the outcome when that call fails; every call the
    // scan makes must have a row.
    std::map<std::string, Outcome> failing;
};

void PrintTo(const ScanScenario &c, std::ostream *os) { *os << c.name; }

class ScanSweepTest : public QuorvelTest, public ::testing::WithParamInterface<ScanScenario> {
protected:
    // Stores PRIOR with a first scan and keeps the address of the stored
    // path (the DLL opens it in place).
    void SetUp() override
    {
        QuorvelTest::SetUp();
        fake::Interface i;
        i.path = PRIOR;
        fake::Scripted().interfaces = {i};
        ASSERT_EQ(dll.USBInit(), 0);
        stored = reinterpret_cast<const char *>(fake::CallsTo("CreateFileA").at(0).args[0]);
    }

    Observed RunWith(const std::string &fn, int number)
    {
        const ScanScenario &s = GetParam();
        fake::Reset();
        std::memcpy(const_cast<char *>(stored), PRIOR, sizeof PRIOR);
        for (const char *path : s.present) {
            fake::Interface i;
            i.path = path;
            fake::Scripted().interfaces.push_back(i);
        }
        for (const char *path : s.refused)
            fake::Scripted().openErrors[path] = ERROR_SHARING_VIOLATION;
        if (!fn.empty())
            fake::Scripted().failing[fn].insert(number);
        const int answer = dll.USBInit();
        ExpectReasonSetOnlyOnFailure(answer);
        ExpectNothingLeft();
        if (!fn.empty()) {
            EXPECT_TRUE(Has(fake::Injected(), fn + "#" + std::to_string(number))) << "the fake failed the call";
        }
        return {answer, stored};
    }

    const char *stored = nullptr;
};

TEST_P(ScanSweepTest, EveryFailingCallAnswersAndStoresAsTheTableSays)
{
    const ScanScenario &s = GetParam();
    const Observed base = RunWith("", 0);
    ASSERT_EQ(base.answer, s.baseline.answer);
    ASSERT_EQ(base.stored, s.baseline.stored);
    std::map<std::string, int> numbers;
    std::set<std::string> swept;
    for (const fake::Call &c : fake::Calls()) {
        const int number = numbers[c.fn]++;
        if (!Failable(c.fn))
            continue;
        const std::string label = c.fn + "#" + std::to_string(number);
        swept.insert(label);
        SCOPED_TRACE(label + " fails");
        auto row = s.failing.find(label);
        if (row == s.failing.end()) {
            ADD_FAILURE() << "the table states nothing for " << label;
            continue;
        }
        const Observed got = RunWith(c.fn, number);
        EXPECT_EQ(got.answer, row->second.answer);
        EXPECT_EQ(got.stored, row->second.stored);
    }
    for (const auto &row : s.failing)
        EXPECT_TRUE(swept.count(row.first)) << "the table names " << row.first << ", which the scan never calls";
}

const Outcome kKeptPrior = {-1, PRIOR};

INSTANTIATE_TEST_SUITE_P(Scans, ScanSweepTest,
    ::testing::Values(
        ScanScenario{"OneDevice", {DEV_A}, {}, {0, DEV_A},
                     {{"SetupDiGetClassDevsA#0", kKeptPrior},
                      // The scan counts the failure and goes on to the end of the list.
                      {"SetupDiEnumDeviceInterfaces#0", kKeptPrior},
                      {"SetupDiGetDeviceInterfaceDetailA#0", kKeptPrior},
                      {"HeapAlloc#0", kKeptPrior},
                      {"SetupDiGetDeviceInterfaceDetailA#1", kKeptPrior},
                      // The path is stored before the probe open.
                      {"CreateFileA#0", {-1, DEV_A}},
                      {"SetupDiDestroyDeviceInfoList#0", {0, DEV_A}},
                      {"CloseHandle#0", {0, DEV_A}}}},
        ScanScenario{"FirstRefusedSecondOpens", {DEV_A, DEV_B}, {DEV_A}, {0, DEV_B},
                     {{"SetupDiGetClassDevsA#0", kKeptPrior},
                      {"SetupDiEnumDeviceInterfaces#0", {0, DEV_B}},
                      {"SetupDiGetDeviceInterfaceDetailA#0", {0, DEV_B}},
                      {"HeapAlloc#0", {0, DEV_B}},
                      {"SetupDiGetDeviceInterfaceDetailA#1", {0, DEV_B}},
                      {"CreateFileA#0", {0, DEV_B}},
                      {"SetupDiEnumDeviceInterfaces#1", {-1, DEV_A}},
                      {"SetupDiGetDeviceInterfaceDetailA#2", {-1, DEV_A}},
                      {"HeapAlloc#1", {-1, DEV_A}},
                      {"SetupDiGetDeviceInterfaceDetailA#3", {-1, DEV_A}},
                      {"CreateFileA#1", {-1, DEV_B}},
                      {"SetupDiDestroyDeviceInfoList#0", {0, DEV_B}},
                      {"CloseHandle#0", {0, DEV_B}}}},
        ScanScenario{"NothingPresent", {}, {}, kKeptPrior,
                     {{"SetupDiGetClassDevsA#0", kKeptPrior},
                      {"SetupDiEnumDeviceInterfaces#0", kKeptPrior},
                      {"SetupDiDestroyDeviceInfoList#0", kKeptPrior}}}),
    [](const ::testing::TestParamInfo<ScanScenario> &info) { return std::string(info.param.name); });

} // namespace
