// Sessions, the device list and WaitForDevice on Wine's real SetupAPI and
// named pipes: against the virtual device, and against the benchmark's
// minimal named-pipe server of the device's shape (any number of transfers
// per open), which also stands for a second device reached by its path.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end.h"
#include "minimal_server.h"
#include "quorvel.h"

namespace {

constexpr unsigned long LONG_WAIT_MS = 10000; // a time-out no test here waits out

// Joins the caller's word and the process id, so servers within one test run differ by word
// ("First", "Second") and two runs at the same time don't meet on one pipe name.
std::string ServerName(const char *what)
{
    return std::string("QuorvelE2e") + what + std::to_string(GetCurrentProcessId());
}

// A block written on a port and read back through the same session.
bool RoundTrip(QuorvelSession s, unsigned long port, const std::string &block, std::string *back)
{
    // The whole block is written before the first read, so the other end has to take all of it
    // before any comes back. On false, the failing call's last error is still there for the
    // caller's message.
    unsigned long sent = 0, received = 0;
    if (WriteSessionPort(s, port, block.data(), static_cast<unsigned long>(block.size()), LONG_WAIT_MS, &sent) != 0)
        return false;
    // Sized up front because the reads write straight into the string's own storage.
    back->assign(block.size(), '\0');
    unsigned long total = 0;
    // A read may hand over less than was asked for, so the loop gathers the pieces, each at its
    // place. For a 100-byte block whose first read gives 64, the second asks for 36 at offset 64;
    // asking for just the rest keeps it from writing past the end.
    while (total < block.size()) {
        if (ReadSessionPort(s, port, &(*back)[total], static_cast<unsigned long>(block.size() - total), LONG_WAIT_MS,
                            &received) != 0)
            return false;
        total += received;
    }
    return true;
}

// Both sessions use port 1 with blocks of different patterns, so a transfer that went to the other
// device would show as the wrong bytes.
TEST(Sessions, TwoSessionsOnTwoDevicesEachTalkToTheirOwn)
{
    MinimalServer first, second;
    ASSERT_TRUE(first.Start(ServerName("First")));
    ASSERT_TRUE(second.Start(ServerName("Second")));
    QuorvelSession a = nullptr, b = nullptr;
    ASSERT_EQ(OpenSessionPath(first.Path().c_str(), &a), 0) << GetLastError();
    ASSERT_EQ(OpenSessionPath(second.Path().c_str(), &b), 0) << GetLastError();
    unsigned long sent = 0, received = 0;
    const std::string toA = Pattern(100, 1), toB = Pattern(100, 2);
    ASSERT_EQ(WriteSessionPort(a, 1, toA.data(), 100, LONG_WAIT_MS, &sent), 0);
    ASSERT_EQ(WriteSessionPort(b, 1, toB.data(), 100, LONG_WAIT_MS, &sent), 0);
    // One buffer serves both reads. A single read may return fewer than 100 bytes, so the checks
    // compare the first received bytes and not the whole string, whose tail can be left from
    // before.
    std::string back(100, '\0');
    // Both blocks are under way before either is read, and the second device is read first, the
    // reverse of the writing order.
    ASSERT_EQ(ReadSessionPort(b, 1, &back[0], 100, LONG_WAIT_MS, &received), 0);
    EXPECT_EQ(back.substr(0, received), toB.substr(0, received)) << "the second device's own block";
    ASSERT_EQ(ReadSessionPort(a, 1, &back[0], 100, LONG_WAIT_MS, &received), 0);
    EXPECT_EQ(back.substr(0, received), toA.substr(0, received));
    EXPECT_EQ(CloseSession(a), 0);
    EXPECT_EQ(CloseSession(b), 0);
}

// Which of two held instances of a pipe a server hands a block to is the
// server's choice, so the two sessions take turns: one is closed before the
// other transfers.
TEST(Sessions, TwoSessionsOnOneDeviceEachHoldPipesOfTheirOwn)
{
    MinimalServer server;
    ASSERT_TRUE(server.Start(ServerName("Shared")));
    QuorvelSession a = nullptr, b = nullptr;
    ASSERT_EQ(OpenSessionPath(server.Path().c_str(), &a), 0);
    ASSERT_EQ(OpenSessionPath(server.Path().c_str(), &b), 0);
    EXPECT_NE(a, b);
    // Closing a must end its hold on the pipes without touching b's, which the round trip on b
    // then shows.
    EXPECT_EQ(CloseSession(a), 0);
    const std::string block = Pattern(64, 3);
    std::string back;
    ASSERT_TRUE(RoundTrip(b, 2, block, &back)) << "closing one leaves the other: " << GetLastError();
    EXPECT_EQ(back, block);
    char buffer[8];
    // The handle a is used after its close on purpose: the value must be known as no longer a
    // session's. The time-out of 0 keeps this check from waiting.
    EXPECT_EQ(ReadSessionPort(a, 1, buffer, 8, 0, nullptr), -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(CloseSession(b), 0);
}

TEST(Sessions, ThreadsOnDifferentPipesRunAtOnce)
{
    MinimalServer server;
    ASSERT_TRUE(server.Start(ServerName("Threads")));
    QuorvelSession s = nullptr;
    ASSERT_EQ(OpenSessionPath(server.Path().c_str(), &s), 0);
    std::atomic<int> mismatches{0}, failures{0};
    // Runs on two threads at once, so the counters are atomic, while block and back are each
    // thread's own. A failed transfer and a wrong block are counted apart, because the first says
    // nothing about the order of the data.
    auto run = [&](unsigned long port, size_t size) {
        for (unsigned i = 0; i < 200; ++i) {
            const std::string block = Pattern(size, i + 10 * unsigned(port));
            std::string back;
            if (!RoundTrip(s, port, block, &back))
                ++failures;
            else if (back != block)
                ++mismatches;
        }
    };
    // The sizes differ as well as the patterns: a block of port 2 (128 bytes) can't pass for one
    // of port 1 (100 bytes). Both threads are joined before the session closes, since they hold it
    // by reference.
    std::thread one(run, 1ul, 100), two(run, 2ul, 128);
    one.join();
    two.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0) << "each port's blocks came back on that port, in order";
    EXPECT_EQ(CloseSession(s), 0);
}

// The read has no time-out, so the close is what has to end it. Were it not to, the join would
// hang and the test would never reach its checks.
TEST(Sessions, CloseEndsAReadThatWaitsWithoutLimit)
{
    MinimalServer server;
    ASSERT_TRUE(server.Start(ServerName("Close")));
    QuorvelSession s = nullptr;
    ASSERT_EQ(OpenSessionPath(server.Path().c_str(), &s), 0);
    HANDLE reading = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int answer = 1;
    DWORD reason = 0;
    std::thread reader([&] {
        char buffer[16];
        // Set just before the read, as nothing can be signalled from inside the blocking call. The
        // main thread thus learns that the read is about to start, not that it is pending.
        SetEvent(reading);
        answer = ReadSessionPort(s, 1, buffer, sizeof buffer, QUORVEL_INFINITE, nullptr);
        // The last error is kept per thread, so it has to be taken here on the reader's thread.
        // The main thread looks at it after the join.
        reason = GetLastError();
    });
    ASSERT_EQ(WaitForSingleObject(reading, LONG_WAIT_MS), WAIT_OBJECT_0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CloseSession(s), 0);
    reader.join();
    EXPECT_LT(MsSince(start), 5000.0) << "the close ended the read";
    EXPECT_EQ(answer, -1);
    // The close may come before the read has started (then the handle is
    // already no session's) or while it is pending (then it is cancelled).
    EXPECT_TRUE(reason == ERROR_OPERATION_ABORTED || reason == ERROR_INVALID_HANDLE) << reason;
    CloseHandle(reading);
}

TEST(Sessions, TheDeviceGoingAwayEndsPendingReadsAndEveryTransferAfter)
{
    MinimalServer server;
    ASSERT_TRUE(server.Start(ServerName("Gone")));
    QuorvelSession s = nullptr;
    ASSERT_EQ(OpenSessionPath(server.Path().c_str(), &s), 0);
    // Starts at 1, which is neither success (0) nor failure (-1), so an answer that was never
    // written can't pass for either.
    int answers[2] = {1, 1};
    DWORD reasons[2] = {0, 0};
    const auto start = std::chrono::steady_clock::now();
    std::thread readers[2];
    // The lambda takes i by value, because the loop changes it while the threads run. Reader 0
    // reads port 1 and reader 1 reads port 2, each writing to its own array slot, so no lock is
    // needed.
    for (int i = 0; i < 2; ++i)
        readers[i] = std::thread([&, i] {
            char buffer[64];
            answers[i] = ReadSessionPort(s, unsigned(i + 1), buffer, sizeof buffer, LONG_WAIT_MS, nullptr);
            reasons[i] = GetLastError();
        });
    // Nothing waits for the readers to begin, so a read may start before or after the stop. The
    // checks below hold for both: they ask for a failure with some reason other than a time-out.
    server.Stop();
    for (std::thread &r : readers)
        r.join();
    // Half of LONG_WAIT_MS is 5000 ms, so a read that lasted until its 10,000 ms time-out would
    // fail here.
    EXPECT_LT(MsSince(start), LONG_WAIT_MS / 2.0) << "the reads ended as the device went, not at their time-out";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(answers[i], -1) << "port " << i + 1;
        EXPECT_NE(reasons[i], 0u);
        EXPECT_NE(reasons[i], DWORD(ERROR_TIMEOUT));
    }
    char buffer[8] = {};
    EXPECT_EQ(WriteSessionPort(s, 1, buffer, 8, LONG_WAIT_MS, nullptr), -1);
    EXPECT_NE(GetLastError(), DWORD(ERROR_TIMEOUT));
    EXPECT_EQ(ReadSessionPort(s, 2, buffer, 8, LONG_WAIT_MS, nullptr), -1);
    // The session outlives its device: its handle still has to be closed, and the close succeeds.
    EXPECT_EQ(CloseSession(s), 0);
}

TEST(Sessions, AHandleThatIsNoSessionsIsRefused)
{
    char buffer[8];
    // The address of a local array is a non-null pointer that no open handed out, so the refusal
    // has to come from knowing the open sessions and not from a null check.
    QuorvelSession bogus = reinterpret_cast<QuorvelSession>(buffer);
    EXPECT_EQ(ReadSessionPort(bogus, 1, buffer, 8, 0, nullptr), -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(CloseSession(nullptr), -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(EndToEnd, DeviceListNumbersTheInterfacesAsUSBInitTriesThem)
{
    // The checks below expect two interfaces from this plug-in: entry 0, which is listed but does
    // not open, and entry 1, which does.
    ASSERT_TRUE(device.Plug("--unopenable"));
    char path[256];
    unsigned long openError = 0;
    // Listing an entry succeeds even if the device can't be opened; the reason goes to openError,
    // and 0 there means that it opens.
    ASSERT_EQ(GetDevicePath(0, path, sizeof path, &openError), 0) << GetLastError();
    EXPECT_NE(std::string(path).find("#0000#"), std::string::npos) << path;
    EXPECT_NE(openError, 0u) << "the unopenable one comes first";
    ASSERT_EQ(GetDevicePath(1, path, sizeof path, &openError), 0);
    EXPECT_NE(std::string(path).find("#0001#"), std::string::npos) << path;
    EXPECT_EQ(openError, 0u);
    // One past the last entry fails with ERROR_NO_MORE_ITEMS, which is how a caller counting up
    // from 0 finds the end of the list.
    EXPECT_EQ(GetDevicePath(2, path, sizeof path, &openError), -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));

    QuorvelSession s = nullptr;
    // OpenSession takes the same index as GetDevicePath, so the entry listed as openable is the
    // one opened here.
    ASSERT_EQ(OpenSession(1, &s), 0) << GetLastError();
    const std::string block = Pattern(40, 5);
    std::string back;
    EXPECT_TRUE(RoundTrip(s, 1, block, &back)) << GetLastError();
    EXPECT_EQ(back, block);
    EXPECT_EQ(CloseSession(s), 0);
    // Until this call s holds the value of the session just closed, so the null check after it
    // shows that a failed open clears the caller's handle.
    EXPECT_EQ(OpenSession(0, &s), -1) << "entry 0 does not open";
    EXPECT_EQ(s, nullptr);
}

TEST_F(EndToEnd, WaitForDeviceReturnsSoonAfterTheDeviceIsPluggedIn)
{
    // A session on another device transfers all the while.
    MinimalServer other;
    ASSERT_TRUE(other.Start(ServerName("Other")));
    QuorvelSession s = nullptr;
    ASSERT_EQ(OpenSessionPath(other.Path().c_str(), &s), 0);
    std::atomic<bool> waiting{true};
    std::atomic<int> otherFailures{0};
    std::thread traffic([&] {
        std::string back;
        // The pattern changes with i, so a block left over from an earlier round counts as a
        // failure too.
        for (unsigned i = 0; waiting; ++i)
            if (!RoundTrip(s, 1, Pattern(32, i), &back) || back != Pattern(32, i))
                ++otherFailures;
    });

    int answer = 1;
    // A value other than the expected 0, so the check on index shows that the wait really wrote
    // it.
    unsigned long index = 99;
    std::chrono::steady_clock::time_point returned;
    std::thread waiter([&] {
        answer = WaitForDevice(30000, &index);
        returned = std::chrono::steady_clock::now();
    });
    ASSERT_TRUE(device.Plug());
    const auto plugged = std::chrono::steady_clock::now();
    waiter.join();
    // Cleared after the waiter has returned, so that the traffic covers the whole wait; the
    // traffic thread then finishes its round and leaves the loop.
    waiting = false;
    traffic.join();
    EXPECT_EQ(answer, 0) << GetLastError();
    EXPECT_EQ(index, 0ul);
    // The wait may return before Plug does, which makes this negative. That still passes, as just
    // a late return is wrong.
    const double afterPlugMs = std::chrono::duration<double, std::milli>(returned - plugged).count();
    EXPECT_LT(afterPlugMs, 5000.0);
    EXPECT_EQ(otherFailures.load(), 0) << "the wait did not disturb the other device's session";
    EXPECT_EQ(CloseSession(s), 0);
}

TEST_F(EndToEnd, ASessionOnTheVirtualDeviceServesManyRoundTripsOnBothPorts)
{
    ASSERT_TRUE(device.Plug());
    QuorvelSession s = nullptr;
    ASSERT_EQ(OpenSession(0, &s), 0) << GetLastError();
    int failures = 0, mismatches = 0;
    for (unsigned i = 0; i < 300; ++i) {
        // Two rounds in three go to port 1 with 64 to 113 bytes, the third to port 2 with 128. So
        // i = 0 sends 64 bytes on port 1, i = 1 sends 65, and i = 2 sends 128 on port 2.
        const unsigned long port = i % 3 == 2 ? 2 : 1;
        const std::string block = Pattern(port == 2 ? 128 : 64 + i % 50, i);
        std::string back;
        if (!RoundTrip(s, port, block, &back))
            ++failures;
        else if (back != block)
            ++mismatches;
    }
    const std::string large = Pattern(65536, 7);
    std::string back;
    EXPECT_TRUE(RoundTrip(s, 1, large, &back)) << GetLastError();
    // Compared as a bool so that a failure prints true or false instead of two strings of 64 KiB.
    EXPECT_EQ(back == large, true) << "a 64 KiB block comes back whole";
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(CloseSession(s), 0);
}

// The device hands a read pipe's data to one of its opens, not to the read
// that is pending (a named-pipe server cannot see a client's read), so two
// sessions that hold the same pipe take turns: the first is closed before
// the second transfers. Threads on the ports of one session run at once.
TEST_F(EndToEnd, TwoSessionsOnTheVirtualDeviceAndThreadsOnOnesPorts)
{
    ASSERT_TRUE(device.Plug());
    QuorvelSession a = nullptr, b = nullptr;
    ASSERT_EQ(OpenSession(0, &a), 0) << GetLastError();
    ASSERT_EQ(OpenSession(0, &b), 0) << GetLastError();
    std::string back;
    EXPECT_EQ(CloseSession(a), 0);
    std::atomic<int> failures{0}, mismatches{0};
    // Writes to the shared string back, so it may run on one thread at a time; the thread on port
    // 1 has its own loop and its own back2 for that reason. The patterns start at 2000 here and at
    // 1000 there, so the 150 rounds of each never share a number.
    auto run = [&](unsigned long port) {
        for (unsigned i = 0; i < 150; ++i) {
            const std::string block = Pattern(port == 2 ? 64 : 40, i + 1000 * unsigned(port));
            if (!RoundTrip(b, port, block, &back))
                ++failures;
            else if (back != block)
                ++mismatches;
        }
    };
    std::string back2;
    std::thread one([&] {
        for (unsigned i = 0; i < 150; ++i) {
            const std::string block = Pattern(40, i + 1000);
            if (!RoundTrip(b, 1, block, &back2))
                ++failures;
            else if (back2 != block)
                ++mismatches;
        }
    });
    // Port 2 runs on the main thread while the other thread is on port 1, both through the one
    // session b.
    run(2);
    one.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0) << "each port's blocks came back on that port, in order";
    EXPECT_EQ(CloseSession(b), 0);
}

TEST_F(EndToEnd, AnUnplugUnderPendingSessionReadsEndsThemWithItsReason)
{
    // A second leaves room for the opens on a loaded machine: the reads
    // are pending when the device goes.
    const std::string script = "session_unplug_" + std::to_string(GetCurrentProcessId()) + ".txt";
    std::ofstream(script) << "unplug after 1000 ms\n";
    char full[MAX_PATH];
    // A full path does not depend on the current directory of the process that opens the script.
    GetFullPathNameA(script.c_str(), MAX_PATH, full, nullptr);
    ASSERT_TRUE(device.Plug("--script \"" + std::string(full) + "\""));
    QuorvelSession s = nullptr;
    ASSERT_EQ(OpenSession(0, &s), 0) << GetLastError();
    int answers[2] = {1, 1};
    DWORD reasons[2] = {0, 0};
    const auto start = std::chrono::steady_clock::now();
    std::thread readers[2];
    for (int i = 0; i < 2; ++i)
        readers[i] = std::thread([&, i] {
            char buffer[64];
            // The time-out of 20 s lies beyond the 15 s limit checked below, and the unplug comes
            // after about 1 s, so the time taken tells which of them ended the read.
            answers[i] = ReadSessionPort(s, unsigned(i + 1), buffer, sizeof buffer, 20000, nullptr);
            reasons[i] = GetLastError();
        });
    for (std::thread &r : readers)
        r.join();
    const double took = MsSince(start);
    std::printf("    unplugged under two session reads: answered %d and %d after %.1f ms, errors %lu and %lu\n",
                answers[0], answers[1], took, static_cast<unsigned long>(reasons[0]),
                static_cast<unsigned long>(reasons[1]));
    EXPECT_LT(took, 15000.0) << "the reads ended with the device, not with their time-out";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(answers[i], -1);
        // Stricter than the test with the minimal server, which takes any reason but a time-out:
        // here the exact code is part of what is checked.
        EXPECT_EQ(reasons[i], DWORD(ERROR_BROKEN_PIPE)) << "port " << i + 1 << ", as Wine's pipes end it";
    }
    char buffer[8] = {};
    EXPECT_EQ(WriteSessionPort(s, 1, buffer, 8, 1000, nullptr), -1) << "every transfer after it fails too";
    EXPECT_NE(GetLastError(), DWORD(ERROR_TIMEOUT));
    EXPECT_EQ(CloseSession(s), 0);
    DeleteFileA(script.c_str());
}

TEST_F(EndToEnd, CloseEndsAPendingSessionReadOnTheVirtualDevice)
{
    // No data may reach port 2 in this test: a read that got some would answer 0, and the check
    // for -1 would fail.
    ASSERT_TRUE(device.Plug("--silent"));
    QuorvelSession s = nullptr;
    ASSERT_EQ(OpenSession(0, &s), 0) << GetLastError();
    HANDLE reading = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int answer = 1;
    DWORD reason = 0;
    std::thread reader([&] {
        char buffer[16];
        SetEvent(reading);
        answer = ReadSessionPort(s, 2, buffer, sizeof buffer, QUORVEL_INFINITE, nullptr);
        reason = GetLastError();
    });
    ASSERT_EQ(WaitForSingleObject(reading, LONG_WAIT_MS), WAIT_OBJECT_0);
    EXPECT_EQ(CloseSession(s), 0);
    reader.join();
    EXPECT_EQ(answer, -1);
    EXPECT_TRUE(reason == ERROR_OPERATION_ABORTED || reason == ERROR_INVALID_HANDLE) << reason;
    CloseHandle(reading);
}

// Each plug-in while a wait is pending ends the wait soon, well before its
// time-out (the last scan at the time-out would find the device too), the
// first where the interface class has no registry key yet (as in a prefix
// where no device was ever plugged in): the wait then watches the key of
// all classes, under which the device's registration makes it.
TEST_F(EndToEnd, WaitForDeviceSeesEachPlugInWhileItWaits)
{
    const char *classKey = "System\\CurrentControlSet\\Control\\DeviceClasses\\"
                           "{77f49320-16ef-11d2-ad51-006097b514dd}";
    // The order of the passes matters: the first deletes the class's key, and its plug-in makes
    // the key that the second pass expects to find.
    for (int plugIn = 0; plugIn < 2; ++plugIn) {
        SCOPED_TRACE(plugIn == 0 ? "the class has no key" : "the class's key is there");
        if (plugIn == 0) {
            // Removes the key with all its subkeys, before the waiter starts. A key that was never
            // there is as good as one removed, hence the second result accepted.
            const LONG removed = RegDeleteTreeA(HKEY_LOCAL_MACHINE, classKey);
            ASSERT_TRUE(removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND) << removed;
        }
        int answer = 1;
        DWORD reason = 0;
        unsigned long index = 99;
        std::chrono::steady_clock::time_point returned;
        std::thread waiter([&] {
            answer = WaitForDevice(15000, &index);
            reason = GetLastError();
            returned = std::chrono::steady_clock::now();
        });
        // The result is kept and asserted after the join. A failed ASSERT returns from the test at
        // once, and destroying a std::thread that is not yet joined ends the whole process.
        const bool plugged = device.Plug();
        const auto pluggedAt = std::chrono::steady_clock::now();
        waiter.join();
        ASSERT_TRUE(plugged);
        EXPECT_EQ(answer, 0) << reason;
        EXPECT_EQ(index, 0ul);
        const double afterPlugMs = std::chrono::duration<double, std::milli>(returned - pluggedAt).count();
        EXPECT_LT(afterPlugMs, 5000.0) << "seen at its time-out only";
        // Without this the second pass would start with the device present, and its wait could
        // return without having seen a plug-in.
        device.Unplug();
    }
}

TEST_F(EndToEnd, WaitForDeviceTimesOutWithoutADevice)
{
    const auto start = std::chrono::steady_clock::now();
    // The index pointer may be null for a caller who just wants to know whether a device came.
    EXPECT_EQ(WaitForDevice(300, nullptr), -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
    // The 10 ms below the 300 asked for leave room for small differences between the wait's timer
    // and the steady clock.
    EXPECT_GE(MsSince(start), 290.0);
}

} // namespace
