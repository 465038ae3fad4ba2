// The virtual device as an application sees a driver's pipes: replies in
// the order of the writes, every open accepted however many come at once,
// delayed replies that cost no thread, queues that `status` shows and
// `flush` empties, and one device however many `start`s race.
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end.h"
#include "quorvel.h"

namespace {

std::string Block16(const char *format, int a, int b)
{
    char text[17] = {}; // a shorter text is padded with NULs, not with what the stack held
    std::snprintf(text, sizeof text, format, a, b);
    return std::string(text, 16);
}

int Write(int port, const std::string &data)
{
    return port == 1 ? WritePort1(data.data(), DWORD(data.size()), 0) : WritePort2(data.data(), DWORD(data.size()), 0);
}

// The first 16 bytes of the next reply on port, or "" when the read answered -1.
std::string Read16(int port, DWORD timeout)
{
    char back[16] = {};
    const int answer = port == 1 ? ReadPort1(back, 16, timeout) : ReadPort2(back, 16, timeout);
    return answer == 0 ? std::string(back, 16) : std::string();
}

struct PipeStatus {
    int replies = -1;
    int reads = -1;
};

// What `quorvel_device status` says of a read pipe's queue.
PipeStatus StatusOf(const std::string &pipe, std::string *output)
{
    EXPECT_EQ(RunDeviceCommand("status", output), 0) << *output;
    std::smatch m;
    PipeStatus status;
    if (std::regex_search(*output, m, std::regex(pipe + ": (\\d+) repl(y|ies) queued \\(\\d+ bytes\\), (\\d+) reads? waiting"))) {
        status.replies = std::stoi(m[1]);
        status.reads = std::stoi(m[3]);
    }
    return status;
}

TEST_F(EndToEnd, OneThreadsWritesComeBackInTheirOrder)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    constexpr int kRounds = 2000;
    int swapped = 0, failed = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int port = round % 2 + 1;
        const std::string a = Block16("A%07d-%07d", round, port), b = Block16("B%07d-%07d", round, port);
        if (Write(port, a) != 0 || Write(port, b) != 0) {
            ++failed;
            continue;
        }
        const std::string first = Read16(port, 5000), second = Read16(port, 5000);
        if (first == b && second == a)
            ++swapped;
        else if (first != a || second != b)
            ++failed;
    }
    std::printf("    %d pairs: %d swapped, %d failed\n", kRounds, swapped, failed);
    EXPECT_EQ(swapped, 0);
    EXPECT_EQ(failed, 0);
}

TEST_F(EndToEnd, QueuedRepliesReadBackToBackEveryReadAnswersZero)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    constexpr int kBlocks = 3000;
    for (int i = 0; i < kBlocks; ++i)
        ASSERT_EQ(Write(1, Block16("queued %05d %02d", i, 0)), 0) << "write " << i;
    int failed = 0, misordered = 0;
    for (int i = 0; i < kBlocks; ++i) {
        const std::string got = Read16(1, 1000);
        if (got.empty())
            ++failed;
        else if (got != Block16("queued %05d %02d", i, 0))
            ++misordered;
    }
    std::printf("    %d reads back to back: %d answered -1, %d out of order\n", kBlocks, failed, misordered);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(misordered, 0);
}

// More reads open at once on one pipe than the device keeps listening, so
// that it also makes instances as they connect; all wait, none refused.
TEST_F(EndToEnd, ManyReadsPendingOnOnePipeAreAllAnswered)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    constexpr int kReads = 100;
    std::vector<std::string> got(kReads);
    std::vector<std::thread> readers;
    for (int t = 0; t < kReads; ++t)
        readers.emplace_back([t, &got] { got[size_t(t)] = Read16(1, 60000); });
    std::string output;
    PipeStatus status;
    for (int i = 0; i < 600 && (status = StatusOf("PIPE00", &output)).reads < kReads; ++i)
        Sleep(50);
    EXPECT_EQ(status.reads, kReads) << output;
    std::multiset<std::string> sent;
    for (int i = 0; i < kReads; ++i) {
        sent.insert(Block16("pending %04d %03d", i, kReads));
        EXPECT_EQ(Write(1, Block16("pending %04d %03d", i, kReads)), 0) << "write " << i;
    }
    for (std::thread &t : readers)
        t.join();
    const std::multiset<std::string> received(got.begin(), got.end());
    EXPECT_EQ(received, sent) << "every pending read answered 0 with a reply of its own";
}

std::string BesideThisProgram(const std::string &file)
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1) + file;
}

HANDLE StartLoadClient(int index, int threads, int rounds, const std::string &file)
{
    std::string command = "\"" + BesideThisProgram("load_client.exe") + "\" " + std::to_string(index) + " " +
                          std::to_string(threads) + " " + std::to_string(rounds) + " \"" + file + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Threads of several processes at once, each doing round trips with blocks
// of its own: the device refuses none of their opens, and every block comes
// back once, to some read of its port (the replies of a pipe form one queue).
TEST_F(EndToEnd, RoundTripsFromThreadsOfSeveralProcessesAllSucceed)
{
    ASSERT_TRUE(device.Plug());
    constexpr int kProcesses = 2, kThreads = 16, kRounds = 100;
    std::vector<HANDLE> clients;
    std::vector<std::string> files;
    for (int p = 0; p < kProcesses; ++p) {
        files.push_back("load_client_" + std::to_string(p) + ".txt");
        DeleteFileA(files.back().c_str());
        clients.push_back(StartLoadClient(p, kThreads, kRounds, files.back()));
        ASSERT_NE(clients.back(), nullptr);
    }
    for (HANDLE client : clients) {
        EXPECT_EQ(WaitForSingleObject(client, 300000), WAIT_OBJECT_0);
        CloseHandle(client);
    }
    std::map<std::string, int> taken; // "read1 <block>" -> times
    std::vector<std::string> failures;
    int done = 0;
    for (const std::string &file : files) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            if (line == "done")
                ++done;
            else if (line.rfind("read", 0) == 0)
                ++taken[line];
            else
                failures.push_back(line);
        }
        in.close();
        DeleteFileA(file.c_str());
    }
    EXPECT_EQ(done, kProcesses) << "each client ran to its end";
    EXPECT_TRUE(failures.empty()) << failures.size() << " calls answered -1, the first: " << failures.front();
    size_t once = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int t = 0; t < kThreads; ++t)
            for (int r = 0; r < kRounds; ++r) {
                char block[17];
                std::snprintf(block, sizeof block, "p%dt%02dr%05d....", p, t, r);
                once += taken[std::string(t % 2 == 1 ? "read2 " : "read1 ") + block] == 1 ? 1 : 0;
            }
    std::printf("    %d processes x %d threads x %d round trips: %zu blocks read back exactly once, %zu failures\n",
                kProcesses, kThreads, kRounds, once, failures.size());
    EXPECT_EQ(once, size_t(kProcesses * kThreads * kRounds));
}

size_t ThreadsOf(DWORD pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    size_t n = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        n += entry.th32OwnerProcessID == pid ? 1 : 0;
    CloseHandle(snapshot);
    return n;
}

size_t PrivateBytesOf(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(process, &counters, sizeof counters) ? counters.PagefileUsage : 0;
}

// Each delayed reply waits in the device's one scheduler: thousands pending
// hold no thread each, and little memory.
TEST_F(EndToEnd, TenThousandDelayedRepliesPendingHoldNoThreadEach)
{
    std::ofstream("delayed_script.txt") << "on PIPE01 any reply PIPE00 01 02 03 04 after 600000\n";
    char full[MAX_PATH];
    GetFullPathNameA("delayed_script.txt", MAX_PATH, full, nullptr);
    ASSERT_TRUE(device.Plug(std::string("--script \"") + full + "\""));
    ASSERT_EQ(USBInit(), 0);
    const DWORD pid = GetProcessId(device.Process());
    const size_t threadsBefore = ThreadsOf(pid), bytesBefore = PrivateBytesOf(device.Process());
    constexpr int kWrites = 10000;
    int failed = 0;
    for (int i = 0; i < kWrites; ++i)
        failed += Write(1, "cmd") != 0 ? 1 : 0;
    const size_t threadsAfter = ThreadsOf(pid), bytesAfter = PrivateBytesOf(device.Process());
    std::string output;
    EXPECT_EQ(RunDeviceCommand("status", &output), 0) << output;
    std::printf("    %d delayed replies pending: device threads %zu before, %zu after; private bytes %zu before, "
                "%zu after\n",
                kWrites, threadsBefore, threadsAfter, bytesBefore, bytesAfter);
    EXPECT_EQ(failed, 0);
    EXPECT_NE(output.find("delayed replies not yet due: " + std::to_string(kWrites)), std::string::npos) << output;
    EXPECT_GT(threadsBefore, 0u) << "the device's threads were counted";
    EXPECT_LE(threadsAfter, threadsBefore) << "no thread for a delayed reply";
    EXPECT_GT(bytesBefore, 0u) << "the device's memory was read";
    // Its heap entry and little more a reply (the bytes are the rule's, shared).
    EXPECT_LT(bytesAfter, bytesBefore + kWrites * 1024) << "memory grew by more than 1 KiB a pending reply";
    EXPECT_EQ(RunDeviceCommand("flush", &output), 0) << output;
    EXPECT_NE(output.find(std::to_string(kWrites) + " delayed"), std::string::npos) << output;
    DeleteFileA("delayed_script.txt");
}

TEST_F(EndToEnd, StatusListsTheQueuedRepliesAndFlushDropsThem)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Write(1, Block16("stale %02d of %02d", i, 3)), 0);
    ASSERT_EQ(Write(2, "ab"), 0);
    std::string output;
    EXPECT_EQ(RunDeviceCommand("status", &output), 0);
    EXPECT_NE(output.find("PIPE00: 3 replies queued (48 bytes), 0 reads waiting"), std::string::npos) << output;
    EXPECT_NE(output.find("PIPE02: 1 reply queued (64 bytes), 0 reads waiting"), std::string::npos) << output;
    EXPECT_EQ(RunDeviceCommand("flush", &output), 0);
    EXPECT_EQ(output, "flushed 4 replies: PIPE00 3, PIPE02 1, 0 delayed\n");
    EXPECT_EQ(Read16(1, 100), "") << "nothing left for a read";
    EXPECT_EQ(StatusOf("PIPE00", &output).replies, 0) << output;
    ASSERT_EQ(Write(1, Block16("fresh %02d of %02d", 1, 1)), 0);
    EXPECT_EQ(Read16(1, 2000), Block16("fresh %02d of %02d", 1, 1)) << "the device serves on after a flush";
    device.Unplug();
    EXPECT_EQ(RunDeviceCommand("flush", &output), 1);
    EXPECT_NE(output.find("no virtual device is plugged in"), std::string::npos) << output;
}

// A flush drops the delayed replies too: none of them reaches a read made
// after it, though the read waits past the time they were due.
TEST_F(EndToEnd, FlushedDelayedRepliesNeverArrive)
{
    constexpr DWORD kDelayMs = 3000;
    std::ofstream("flush_delayed.txt") << "on PIPE01 any reply PIPE00 0f 1a 5e 0d after " << kDelayMs << "\n";
    char full[MAX_PATH];
    GetFullPathNameA("flush_delayed.txt", MAX_PATH, full, nullptr);
    ASSERT_TRUE(device.Plug(std::string("--script \"") + full + "\""));
    ASSERT_EQ(USBInit(), 0);
    const DWORD written = GetTickCount();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Write(1, "cmd"), 0);
    std::string output;
    EXPECT_EQ(RunDeviceCommand("flush", &output), 0) << output;
    EXPECT_EQ(output, "flushed 3 replies: PIPE00 0, PIPE02 0, 3 delayed\n") << "the flush came before they were due";
    const DWORD elapsed = GetTickCount() - written;
    const DWORD pastDue = (elapsed < kDelayMs ? kDelayMs - elapsed : 0) + 1000;
    char back[16] = {};
    EXPECT_EQ(ReadPort1(back, 16, pastDue), -1) << "a flushed reply arrived within " << pastDue << " ms of the flush";
    EXPECT_EQ(StatusOf("PIPE00", &output).replies, 0) << output;
    DeleteFileA("flush_delayed.txt");
}

TEST_F(EndToEnd, OfSeveralStartsAtOnceExactlyOnePlugsIn)
{
    const char *options[] = {"", "--silent", "--delay 5", "--unopenable"};
    for (int round = 0; round < 3; ++round) {
        std::vector<std::string> outputs(4);
        std::vector<int> codes(4, -1);
        std::vector<std::thread> starts;
        for (int i = 0; i < 4; ++i)
            starts.emplace_back([i, &options, &outputs, &codes] {
                codes[size_t(i)] = RunDeviceCommand(std::string("start ") + options[i], &outputs[size_t(i)]);
            });
        for (std::thread &t : starts)
            t.join();
        int winners = 0;
        std::string winner;
        for (int i = 0; i < 4; ++i) {
            if (codes[size_t(i)] == 0) {
                ++winners;
                winner = outputs[size_t(i)];
                continue;
            }
            EXPECT_EQ(codes[size_t(i)], 1) << outputs[size_t(i)];
            EXPECT_EQ(outputs[size_t(i)], "quorvel_device: a virtual device is already plugged in\n")
                << "start " << options[i];
        }
        EXPECT_EQ(winners, 1) << "round " << round;
        std::string status;
        EXPECT_EQ(RunDeviceCommand("status", &status), 0);
        const std::string banner = winner.substr(0, winner.find('\n'));
        EXPECT_EQ(status.substr(0, status.find('\n')), banner) << "status names the device that won";
        EXPECT_EQ(RunDeviceCommand("stop", &status), 0) << status;
    }
}

} // namespace
