// For each export and each way its transfer can go, runs it once as is, then
// once for every platform call it made with that call failing, and checks
// what must hold on every path: the answer says whether the transfer went
// through, the recovery request is sent exactly after a failed transfer,
// every handle and event is closed once and in order, nothing is left
// allocated or in flight, and a failed ReadPort2 leaves the caller's buffer
// as it was.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "transfer_fixture.h"

namespace {

struct Scenario {
    const char *name;
    Port port;
    std::vector<fake::Io> reads;
    fake::Io recovery;
    const char *failing = nullptr; // a call that fails in the scenario itself
};

void PrintTo(const Scenario &c, std::ostream *os) { *os << PortName(c.port) << " " << c.name; }

constexpr DWORD kLength = 100; // stages to 128 on ReadPort2
constexpr DWORD kTimeout = 20;

int Transfer(const Quorvel &dll, Port port, char *buffer)
{
    return CallPort(dll, port, buffer, kLength, IsRead(port) ? kTimeout : 0);
}

// Whether the transfer went through, read off the log the way the driver's
// answers decide it.
bool TransferSucceeded(Port port, const std::vector<fake::Call> &calls)
{
    if (!IsRead(port)) {
        for (const fake::Call &c : calls)
            if (c.fn == "WriteFile")
                return c.result == TRUE;
        return false;
    }
    const DWORD asked = port == Port::Read2 ? 128 : kLength;
    bool waited = false;
    for (const fake::Call &c : calls) {
        if (c.fn == "DeviceIoControl")
            break; // the read's own calls all come before any recovery request
        if (c.fn == "CreateEventA" && c.result == 0)
            return false;
        if (c.fn == "ReadFile" && c.result == TRUE)
            return c.seen == asked;
        if (c.fn == "WaitForSingleObject") {
            if (c.result != WAIT_OBJECT_0 && c.result != WAIT_TIMEOUT)
                return false;
            waited = true;
        }
        // After a time-out, the outcome fetched once the cancel has ended the
        // read: a read that completed all the same succeeded.
        if (c.fn == "GetOverlappedResult" && waited)
            return c.result == TRUE;
    }
    return false;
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
    const bool attempted = pipeOpened && (port != Port::Read2 || stagingAllocated);
    const bool succeeded = TransferSucceeded(port, calls);

    EXPECT_EQ(answer, succeeded ? 0 : -1) << "the answer tells whether the transfer went through";
    EXPECT_EQ(recoveries, attempted && !succeeded ? 1u : 0u) << "one recovery request after a failed transfer";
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
    if (port == Port::Read2 && answer != 0) {
        EXPECT_EQ(after, before) << "a failed ReadPort2 leaves the caller's buffer alone";
    }
    ExpectNothingLeft(); // events closed, heap balanced, nothing in flight, no misuse
}

const std::set<std::string> kFailable = {"CreateFileA", "CreateEventA", "HeapAlloc", "ReadFile",
                                         "WaitForSingleObject", "GetOverlappedResult", "CancelIo", "WriteFile",
                                         "DeviceIoControl", "CloseHandle"};

class FaultSweepTest : public TransferTest, public ::testing::WithParamInterface<Scenario> {
protected:
    // Runs the scenario with the given calls failing; returns the log.
    std::vector<fake::Call> RunWith(const std::map<std::string, std::set<int>> &failing, DWORD failedWait)
    {
        const Scenario &s = GetParam();
        fake::Reset();
        fake::Scripted().reads = s.reads;
        fake::Scripted().recovery = s.recovery;
        fake::Scripted().failing = failing;
        if (s.failing != nullptr)
            fake::Scripted().failing[s.failing].insert(0);
        fake::Scripted().failedWait = failedWait;

        std::string buffer(kLength + 28, 'c');
        const std::string before = buffer;
        const int answer = Transfer(dll, s.port, &buffer[0]);
        ExpectInvariants(s.port, answer, before, buffer);
        return fake::Calls();
    }
};

TEST_P(FaultSweepTest, EveryFailingCallKeepsTheInvariants)
{
    const std::vector<fake::Call> baseline = RunWith({}, WAIT_FAILED);
    std::map<std::string, int> numbers;
    size_t injected = 0;
    for (const fake::Call &c : baseline) {
        const int number = numbers[c.fn]++;
        if (!kFailable.count(c.fn))
            continue;
        for (DWORD failedWait : {DWORD(WAIT_FAILED), DWORD(WAIT_ABANDONED)}) {
            if (failedWait == WAIT_ABANDONED && c.fn != "WaitForSingleObject")
                continue;
            SCOPED_TRACE(c.fn + " #" + std::to_string(number) + " fails" +
                         (failedWait == WAIT_ABANDONED ? " (abandoned)" : ""));
            RunWith({{c.fn, {number}}}, failedWait);
            ++injected;
        }
    }
    EXPECT_GE(injected, 4u) << "the baseline made the calls the sweep fails";
}

fake::Io Slow(fake::Io io, int cancelTakesMs)
{
    io.cancelTakesMs = cancelTakesMs;
    io.cancelledBytes = 50;
    return io;
}

std::vector<Scenario> Scenarios()
{
    std::vector<Scenario> all;
    for (Port p : {Port::Read1, Port::Read2}) {
        all.push_back({"ImmediateFull", p, {Completes()}, Completes()});
        all.push_back({"ImmediateShort", p, {Completes(7)}, Completes()});
        all.push_back({"ImmediateError", p, {Fails(ERROR_GEN_FAILURE)}, Pends(5)});
        all.push_back({"PendedFull", p, {Pends(5)}, Completes()});
        all.push_back({"PendedShort", p, {Pends(5, 9)}, Completes()});
        all.push_back({"PendedError", p, {Pends(5, 0, ERROR_CRC)}, Pends(5)});
        // A read that no CancelIo stops would be waited for without end; this
        // one ends by itself at 150 ms if the cancel fails.
        all.push_back({"TimesOutCancelSlow", p, {Slow(Pends(150), 15)}, Pends(5)});
        all.push_back({"EndsAfterItsTimeOut", p, {Pends(40)}, Completes()});
    }
    for (Port p : {Port::Write1, Port::Write2}) {
        all.push_back({"Succeeds", p, {}, Completes()});
        all.push_back({"Fails", p, {}, Completes(), "WriteFile"});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Exports, FaultSweepTest, ::testing::ValuesIn(Scenarios()),
    [](const ::testing::TestParamInfo<Scenario> &info) {
        return std::string(PortName(info.param.port)) + info.param.name;
    });

} // namespace
