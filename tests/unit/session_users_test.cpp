// A session whose count of calls in it is full answers ERROR_BUSY, not
// ERROR_INVALID_HANDLE: the handle is good. The count is filled through the
// test build that exports it (no number of threads could fill it here);
// the session calls are that build's own, on its own table.
#include <windows.h>

#include "library.h"
#include "transfer_fixture.h"

namespace {

// The count's capacity: a call more than this many in one session is refused.
constexpr int USERS_HELD = 0x3FFF;

template <typename F>
F Export(HMODULE module, const char *name)
{
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

TEST(SessionUsersTest, AFullCountOfCallsAnswersBusyAndTheHandleStaysGood)
{
    fake::Reset();
    HMODULE module = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadRedirected("QuorvelInternals.dll", &module));
    auto enter = Export<void *(WINAPI *)(QuorvelSession, DWORD *)>(module, "ExportedEnterSession");
    auto leave = Export<void(WINAPI *)(void *)>(module, "ExportedLeaveSession");
    auto open = Export<decltype(&OpenSessionPath)>(module, "OpenSessionPath");
    auto read = Export<decltype(&ReadSessionPort)>(module, "ReadSessionPort");
    auto close = Export<decltype(&CloseSession)>(module, "CloseSession");
    ASSERT_TRUE(enter && leave && open && read && close);

    QuorvelSession session = nullptr;
    ASSERT_EQ(open(DEVICE.c_str(), &session), 0);
    void *entered = nullptr;
    for (int i = 0; i < USERS_HELD; ++i) {
        DWORD refusal = 0;
        entered = enter(session, &refusal);
        ASSERT_NE(entered, nullptr) << i << " calls in, refused with " << refusal;
    }
    DWORD refusal = 0;
    EXPECT_EQ(enter(session, &refusal), nullptr) << "the count is full";
    EXPECT_EQ(refusal, DWORD(ERROR_BUSY));

    char buffer[16];
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(read(session, 1, buffer, sizeof buffer, 100, nullptr), -1);
    EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_BUSY));
    EXPECT_TRUE(fake::CallsTo("ReadFile").empty());

    leave(entered);
    EXPECT_EQ(read(session, 1, buffer, sizeof buffer, 100, nullptr), 0) << "one call fewer: room again";
    for (int i = 1; i < USERS_HELD; ++i)
        leave(entered);
    EXPECT_EQ(close(session), 0);
    ExpectNothingLeft();
    FreeLibrary(module);
}

} // namespace
