// For each session call, runs it once as is, then once for every platform
// call it made with that call failing, and checks the answer against a
// stated table (by the failed call's role), that a -1 sets one reason after
// the call's last platform call, that a 0 sets none, and that once the
// session is closed nothing is left open, allocated or in flight.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "session_fixture.h"

namespace {

constexpr DWORD INJECTED = ERROR_CRC;
constexpr int OK = 0;

struct SweepCase {
    const char *name;
    // The call swept; gets the session opened before it (null for the open).
    std::function<int(const Quorvel &, QuorvelSession *)> call;
    bool opensFirst;
    // What the call answers with the n-th call to fn failing: OK, or the
    // reason of its -1.
    std::function<DWORD(const std::string &fn, int n)> expected;
};

void PrintTo(const SweepCase &c, std::ostream *os) { *os << c.name; }

class SessionSweepTest : public SessionTest, public ::testing::WithParamInterface<SweepCase> {
protected:
    // Runs the case with one call failing (none when fn is empty): the
    // answer, the log of the swept call, and whether a session is left to
    // close.
    int Run(const std::string &fn, int n, std::vector<fake::Call> *calls)
    {
        const SweepCase &c = GetParam();
        QuorvelSession session = nullptr;
        if (c.opensFirst)
            session = Open();
        if (!fn.empty()) {
            fake::Scripted().failing[fn] = {n};
            fake::Scripted().failError = INJECTED;
        }
        fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
        const int answer = c.call(dll, &session);
        *calls = fake::Calls();
        set_ = fake::ErrorsSet();
        fake::Scripted().failing.clear();
        if (session != nullptr && dll.CloseSession(session) != 0 && c.opensFirst)
            ADD_FAILURE() << "the session did not close";
        return answer;
    }
    std::vector<fake::ErrorSet> set_;
};

TEST_P(SessionSweepTest, EveryPlatformCallFailingInTurn)
{
    std::vector<fake::Call> clean;
    ASSERT_EQ(Run("", 0, &clean), 0);
    EXPECT_TRUE(set_.empty()) << "a 0 sets no reason";
    std::map<std::string, int> seen;
    for (const fake::Call &call : clean) {
        if (fake::NotFailable().count(call.fn) != 0)
            continue;
        const int n = seen[call.fn]++;
        SCOPED_TRACE(call.fn + "#" + std::to_string(n) + " fails");
        fake::Reset();
        fake::Interface i;
        i.path = DEVICE;
        fake::Scripted().interfaces = {i};
        std::vector<fake::Call> calls;
        const int answer = Run(call.fn, n, &calls);
        const DWORD expected = GetParam().expected(call.fn, n);
        if (expected == OK) {
            EXPECT_EQ(answer, 0);
            EXPECT_TRUE(set_.empty());
        } else {
            EXPECT_EQ(answer, -1);
            ASSERT_EQ(set_.size(), 1u);
            EXPECT_EQ(set_[0].error, expected);
            EXPECT_EQ(set_[0].after, calls.size()) << "set after the call's last platform call";
        }
        EXPECT_THAT(fake::Injected(), ::testing::Contains(call.fn + "#" + std::to_string(n)));
        ExpectNothingLeft();
    }
}

char g_buffer[128];

const SweepCase kCases[] = {
    {"Open",
     [](const Quorvel &dll, QuorvelSession *s) { return dll.OpenSessionPath(DEVICE.c_str(), s); }, false,
     [](const std::string &fn, int n) -> DWORD {
         if (fn == "CreateFileA")
             return n == 0 ? OK : INJECTED; // the device itself may refuse; its pipes may not
         if (fn == "CreateEventA")
             return INJECTED;
         return OK;
     }},
    {"OpenByNumber", [](const Quorvel &dll, QuorvelSession *s) { return dll.OpenSession(0, s); }, false,
     [](const std::string &fn, int n) -> DWORD {
         if (fn == "SetupDiGetClassDevsA" || fn == "SetupDiGetDeviceInterfaceDetailA")
             return fn == "SetupDiGetClassDevsA" ? INJECTED : DWORD(ERROR_NO_MORE_ITEMS);
         if (fn == "SetupDiEnumDeviceInterfaces")
             return n == 0 ? DWORD(ERROR_NO_MORE_ITEMS) : OK;
         if (fn == "HeapAlloc")
             return ERROR_NO_MORE_ITEMS; // the entry's path cannot be had: it is not in the list
         if (fn == "CreateFileA")
             return n == 0 ? OK : INJECTED;
         if (fn == "CreateEventA")
             return INJECTED;
         return OK;
     }},
    {"Read1",
     [](const Quorvel &dll, QuorvelSession *s) { return dll.ReadSessionPort(*s, 1, g_buffer, 16, 100, nullptr); },
     true, [](const std::string &fn, int) -> DWORD { return fn == "ReadFile" ? INJECTED : OK; }},
    {"Read2",
     [](const Quorvel &dll, QuorvelSession *s) { return dll.ReadSessionPort(*s, 2, g_buffer, 16, 100, nullptr); },
     true,
     [](const std::string &fn, int) -> DWORD {
         if (fn == "HeapAlloc")
             return ERROR_NOT_ENOUGH_MEMORY;
         return fn == "ReadFile" ? INJECTED : OK;
     }},
    {"Write2",
     [](const Quorvel &dll, QuorvelSession *s) { return dll.WriteSessionPort(*s, 2, g_buffer, 16, 100, nullptr); },
     true, [](const std::string &fn, int) -> DWORD { return fn == "WriteFile" ? INJECTED : OK; }},
    // A close always closes: nothing it calls can make it answer -1.
    {"Close",
     [](const Quorvel &dll, QuorvelSession *s) {
         const int answer = dll.CloseSession(*s);
         *s = nullptr;
         return answer;
     },
     true, [](const std::string &, int) -> DWORD { return OK; }},
};

INSTANTIATE_TEST_SUITE_P(Calls, SessionSweepTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SweepCase> &info) { return std::string(info.param.name); });

} // namespace
