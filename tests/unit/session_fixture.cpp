/*
 * Sets up the fake for session tests and runs session calls on their own threads. Open() finds a
 * session's handles in the logged CreateFileA calls, then clears that log so later counts start
 * from zero. Read and Write only start a thread; their results are ready after Join().
 */
#include "session_fixture.h"

#include <chrono>

const char *const kPipes[4] = {"PIPE00", "PIPE01", "PIPE02", "PIPE03"};

void SessionTest::SetUp()
{
    TransferTest::SetUp();
    // Store() reset the fake: list the device again for the calls that scan.
    fake::Interface i;
    i.path = DEVICE;
    fake::Scripted().interfaces = {i};
}

QuorvelSession SessionTest::Open()
{
    QuorvelSession session = nullptr;
    EXPECT_EQ(dll.OpenSessionPath(DEVICE.c_str(), &session), 0);
    for (int i = 0; i < 4; ++i)
        pipe[i] = OpenedHandle(PipePath(kPipes[i]));
    device = OpenedHandle(DEVICE);
    // Must follow the lookups above, which search the log this clears.
    fake::ForgetCalls();
    return session;
}

HANDLE OpenedHandle(const std::string &path)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    // No early exit, so the latest open of a path wins.
    for (const fake::Call &c : fake::CallsTo("CreateFileA"))
        if (c.text == path)
            handle = reinterpret_cast<HANDLE>(c.result);
    return handle;
}

std::string PipePath(const char *pipe)
{
    return DEVICE + "\\" + pipe;
}

void ForgetCalls()
{
    fake::ForgetCalls();
}

uintptr_t SlotOf(QuorvelSession session)
{
    // With 8 slot bits the mask is 0xFF, so handle 0x305 gives slot 5.
    return reinterpret_cast<uintptr_t>(session) & ((uintptr_t(1) << SLOT_BITS) - 1);
}

bool WaitUntil(const std::function<bool()> &condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void Call::Read(const Quorvel &dll, QuorvelSession s, unsigned long port, DWORD length, DWORD timeout)
{
    // The lambda captures this and a reference to dll, so both must outlive the thread.
    thread = std::thread([=, &dll] {
        fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
        answer = dll.ReadSessionPort(s, port, buffer.data(), length, timeout, &count);
        reason = fake::ThreadLastError();
    });
}

void Call::Write(const Quorvel &dll, QuorvelSession s, unsigned long port, DWORD length, DWORD timeout)
{
    // length must stay within the buffer's 128 bytes.
    thread = std::thread([=, &dll] {
        fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
        answer = dll.WriteSessionPort(s, port, buffer.data(), length, timeout, &count);
        reason = fake::ThreadLastError();
    });
}
