// The virtual device's pipes as a driver's bulk pipes serve them: a read
// filled from queued packets up to its length and ended early only at a
// short packet, the rest kept for the next read; any number of transfers
// on one open of each pipe (the pipes opened here by path, as a session
// holds them); streams started and stopped by rules; and the faults of a
// device under stress: a write the host saw fail never echoed, bursts of
// opens, memory after large transfers, `flush` and `unplug after N` exact
// with many hosts at once.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <fstream>
#include <sstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end.h"
#include "quorvel.h"

namespace {

const char DEVICE_PATH[] = "\\\\?\\root#quorvel#0001#{77f49320-16ef-11d2-ad51-006097b514dd}";

// One pipe of the device opened by its path and held, overlapped.
class Pipe {
public:
    explicit Pipe(const char *name)
    {
        const std::string path = std::string(DEVICE_PATH) + "\\" + name;
        handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
        error_ = handle_ == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~Pipe()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        CloseHandle(event_);
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
    bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }
    DWORD OpenError() const { return error_; }

    // Answers the bytes moved, or -1 when the transfer failed or did not end
    // within timeout (then it was cancelled, and what it moved meanwhile is
    // still answered).
    long Transfer(bool write, void *data, DWORD size, DWORD timeout)
    {
        OVERLAPPED ov = {};
        ov.hEvent = event_;
        DWORD n = 0;
        const BOOL started = write ? WriteFile(handle_, data, size, nullptr, &ov) : ReadFile(handle_, data, size, nullptr, &ov);
        if (!started && GetLastError() != ERROR_IO_PENDING)
            return -1;
        if (WaitForSingleObject(event_, timeout) != WAIT_OBJECT_0)
            CancelIoEx(handle_, &ov);
        return GetOverlappedResult(handle_, &ov, &n, TRUE) ? long(n) : -1;
    }
    long Write(const std::string &data)
    {
        std::string copy = data;
        return Transfer(true, &copy[0], DWORD(copy.size()), 5000);
    }
    // One read of up to size bytes: what it took.
    std::string Read(DWORD size, DWORD timeout = 5000)
    {
        std::string back(size, '\0');
        const long n = Transfer(false, &back[0], size, timeout);
        back.resize(n < 0 ? 0 : size_t(n));
        return back;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    DWORD error_ = 0;
};

std::string Numbered(char tag, int n, size_t size)
{
    std::string s = Pattern(size, unsigned(n));
    std::snprintf(&s[0], std::min<size_t>(size, 12), "%c%09d", tag, n);
    return s;
}

// The numbers of the log's lines saying what, keyed by their open.
std::map<std::string, int> OpensOf(const std::string &log, const std::string &what)
{
    std::map<std::string, int> opens;
    const std::regex line("[0-9.]+ " + what + " .*\\(open ([0-9]+)\\)");
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line))
            ++opens[m[1]];
    }
    return opens;
}

// A write is accepted as the read that takes its last byte completes, at
// the moment the host's write returns: its reply is queued a moment later,
// on the device's loop. Waits until the device's status shows it queued.
bool StatusShows(const std::string &text)
{
    std::string status;
    for (int i = 0; i < 200; ++i)
        if (RunDeviceCommand("status", &status) == 0 && status.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

// --- Reads filled from queued packets --------------------------------------------

// Three whole packets queued: one read of their length takes all three; a
// shorter read takes its length, and the next reads the rest (the rest of
// a packet included), nothing twice. (Under Wine a read that begins inside
// one of the device's writes ends at that write's end: the rest comes in
// two reads here.)
TEST_F(EndToEnd, QueuedPacketsFillOneReadAndTheRestStaysForTheNext)
{
    ASSERT_TRUE(device.Plug());
    Pipe w("PIPE03"), r("PIPE02");
    ASSERT_TRUE(w.Open() && r.Open()) << w.OpenError() << " " << r.OpenError();
    std::string all;
    for (int i = 0; i < 3; ++i) {
        all += Numbered('a', i, 64);
        ASSERT_EQ(w.Write(Numbered('a', i, 64)), 64);
    }
    ASSERT_TRUE(StatusShows("PIPE02: 3 replies queued"));
    EXPECT_EQ(r.Read(192), all) << "three queued packets in one read";

    all.clear();
    for (int i = 0; i < 3; ++i) {
        all += Numbered('b', i, 64);
        ASSERT_EQ(w.Write(Numbered('b', i, 64)), 64);
    }
    ASSERT_TRUE(StatusShows("PIPE02: 3 replies queued"));
    EXPECT_EQ(r.Read(100), all.substr(0, 100));
    std::string rest;
    for (int i = 0; i < 3 && rest.size() < 92; ++i)
        rest += r.Read(256);
    EXPECT_EQ(rest, all.substr(100)) << "the rest, once";
    EXPECT_EQ(r.Read(256, 100), "") << "nothing repeated";
}

// A short packet ends a read, even a longer one; what follows it waits.
TEST_F(EndToEnd, AShortPacketEndsTheReadAndWhatFollowsWaits)
{
    ASSERT_TRUE(device.Plug());
    Pipe w("PIPE01"), r("PIPE00");
    ASSERT_TRUE(w.Open() && r.Open());
    const std::string a = Numbered('a', 0, 64), b = Numbered('b', 1, 10), c = Numbered('c', 2, 64);
    ASSERT_EQ(w.Write(a), 64);
    ASSERT_EQ(w.Write(b), 10);
    ASSERT_EQ(w.Write(c), 64);
    ASSERT_TRUE(StatusShows("PIPE00: 3 replies queued"));
    EXPECT_EQ(r.Read(256), a + b) << "a whole packet, then the short one that ends the read";
    EXPECT_EQ(r.Read(256), c);
}

// A reply longer than the read is read in parts on one open, never again
// from its start.
TEST_F(EndToEnd, AReplyLongerThanTheReadIsReadInParts)
{
    std::ofstream("long_reply.txt") << "on PIPE01 01 reply PIPE00 text \"" << std::string(150, 'x') << "0123456789"
                                    << std::string(40, 'y') << "\"\n";
    ASSERT_TRUE(device.Plug("--script \"" + FullPathOf("long_reply.txt") + "\""));
    Pipe w("PIPE01"), r("PIPE00");
    ASSERT_TRUE(w.Open() && r.Open());
    const std::string reply = std::string(150, 'x') + "0123456789" + std::string(40, 'y');
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(w.Write("\x01"), 1);
        std::string got;
        for (int part = 0; part < 4 && got.size() < reply.size(); ++part)
            got += r.Read(64);
        EXPECT_EQ(got, reply) << "round " << round;
    }
    EXPECT_EQ(r.Read(64, 100), "") << "nothing repeated";
}

// Through the library's per-call reads (each opens the pipe and closes it):
// a read of one packet takes exactly one of three queued, and the reads
// after it the other two, once each. (A read that is already waiting when
// the device writes may end with the first of several queued replies:
// Wine's byte pipes end a read with what is there.)
TEST_F(EndToEnd, PerCallReadsTakeWholeQueuedRepliesAndLeaveTheRest)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    std::string all;
    for (int i = 0; i < 3; ++i) {
        all += Numbered('p', i, 64);
        unsigned long sent = 0;
        ASSERT_EQ(WritePort2Ex(Numbered('p', i, 64).data(), 64, 2000, &sent), 0);
    }
    std::string back(192, '\0');
    unsigned long got = 0;
    ASSERT_EQ(ReadPort2Ex(&back[0], 64, 2000, &got), 0);
    ASSERT_EQ(got, 64u);
    size_t have = 64;
    while (have < 192 && ReadPort2Ex(&back[have], DWORD(192 - have), 2000, &got) == 0)
        have += got;
    EXPECT_EQ(have, 192u);
    EXPECT_EQ(back, all);
    EXPECT_EQ(ReadPort2Ex(&back[0], 64, 100, &got), -1) << "nothing left, nothing repeated";
}

// --- Many transfers on one open --------------------------------------------------

TEST_F(EndToEnd, ManyTransfersOnOneOpenOfEachPipeInOrder)
{
    const std::string log = FullPathOf("many_per_open.log");
    ASSERT_TRUE(device.Plug("--log \"" + log + "\""));
    {
        Pipe w1("PIPE01"), r0("PIPE00"), w3("PIPE03"), r2("PIPE02");
        ASSERT_TRUE(w1.Open() && r0.Open() && w3.Open() && r2.Open());
        constexpr int kRounds = 200;
        int wrong = 0;
        for (int i = 0; i < kRounds; ++i) {
            const std::string a = Numbered('1', i, 16 + i % 48), b = Numbered('3', i, 64);
            ASSERT_EQ(w1.Write(a), long(a.size())) << i;
            ASSERT_EQ(w3.Write(b), 64) << i;
            wrong += r0.Read(64) != a;
            wrong += r2.Read(64) != b;
        }
        EXPECT_EQ(wrong, 0);
    }
    device.Unplug();
    const std::string text = ReadWholeFile(log);
    for (const char *what : {"PIPE01 write", "PIPE00 read", "PIPE03 write", "PIPE02 read"}) {
        const std::map<std::string, int> opens = OpensOf(text, what);
        ASSERT_EQ(opens.size(), 1u) << what << " came on " << opens.size() << " opens";
        EXPECT_EQ(opens.begin()->second, 200) << what;
    }
}

// --- A stream started and stopped by rules -----------------------------------------

// An instrument: START answers OK and starts numbered 64-byte packets on
// port 2, STOP answers OK and stops them. A small acquisition loop reads
// 4 KiB at a time through the library: every packet once, in order, and
// none once STOP was answered and the queue drained.
TEST_F(EndToEnd, AStreamStartedAndStoppedByRulesIsReadWholeAndInOrder)
{
    std::ofstream("instrument.txt") << "stream data on PIPE02 counter numbered rate 2000 per second\n"
                                       "on PIPE01 text \"START\\n\" reply PIPE00 text \"OK\\n\" start data\n"
                                       "on PIPE01 text \"STOP\\n\" reply PIPE00 text \"OK\\n\" stop data\n";
    ASSERT_TRUE(device.Plug("--script \"" + FullPathOf("instrument.txt") + "\""));
    ASSERT_EQ(USBInit(), 0);
    char ok[3] = {};
    unsigned long n = 0;
    ASSERT_EQ(WritePort1Ex("START\n", 6, 2000, &n), 0);
    ASSERT_EQ(ReadPort1Ex(ok, 3, 2000, &n), 0);
    ASSERT_EQ(std::string(ok, n), "OK\n");

    NumberedPackets packets;
    auto take = [&packets](DWORD timeout) { return packets.Take(timeout); };
    const auto start = std::chrono::steady_clock::now();
    while (MsSince(start) < 1000)
        take(500);
    ASSERT_EQ(WritePort1Ex("STOP\n", 5, 2000, &n), 0);
    ASSERT_EQ(ReadPort1Ex(ok, 3, 2000, &n), 0);
    ASSERT_EQ(std::string(ok, n), "OK\n");
    // What was queued before STOP: at most a second's worth at this rate.
    const auto drain = std::chrono::steady_clock::now();
    while (MsSince(drain) < 3000 && take(200)) {
    }
    const uint32_t afterStop = packets.expected;
    Sleep(300); // a stopped stream sends nothing more however long one waits
    EXPECT_FALSE(take(300)) << "a packet after STOP";
    std::printf("    %u packets in order, %d out of place\n", afterStop, packets.bad);
    EXPECT_EQ(packets.bad, 0);
    EXPECT_GT(afterStop, 1000u) << "at 2,000 a second for a second";
}

// --- Faults under stress ---------------------------------------------------------

// Writes of 1 MiB with time-outs too short for some of them: a write that
// answered -1 with ERROR_TIMEOUT is never echoed, one that answered 0 is
// echoed once.
TEST_F(EndToEnd, AWriteThatTimedOutIsNeverEchoed)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    constexpr int kWrites = 40;
    constexpr DWORD kSize = 1 << 20;
    std::set<int> succeeded;
    int timedOut = 0;
    for (int i = 0; i < kWrites; ++i) {
        const std::string data = Numbered('w', i, kSize);
        unsigned long sent = 0;
        SetLastError(0);
        if (WritePort1Ex(data.data(), kSize, DWORD(1 + i % 8), &sent) == 0) {
            succeeded.insert(i);
        } else {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT)) << i;
            ++timedOut;
        }
    }
    std::set<int> echoed;
    std::string back(kSize, '\0');
    unsigned long got = 0;
    while (ReadPort1Ex(&back[0], kSize, 1000, &got) == 0) {
        int n = -1;
        EXPECT_EQ(got, kSize);
        std::sscanf(back.c_str(), "w%09d", &n);
        EXPECT_TRUE(echoed.insert(n).second) << "block " << n << " echoed twice";
        EXPECT_EQ(back, Numbered('w', n, kSize)) << n;
    }
    std::printf("    %d writes: %zu answered 0, %d timed out, %zu echoed\n", kWrites, succeeded.size(), timedOut,
                echoed.size());
    EXPECT_EQ(echoed, succeeded);
}

// 256 opens at once, from as many threads, all find an instance listening.
TEST_F(EndToEnd, ABurstOf256OpensIsAccepted)
{
    ASSERT_TRUE(device.Plug());
    // The device makes most of its spare instances after it plugged in: its
    // status says how many listen; the burst comes once that stops growing.
    int listening = -1, same = 0;
    for (int i = 0; i < 200 && same < 3; ++i) {
        std::string status;
        RunDeviceCommand("status", &status);
        std::smatch m;
        const int now = std::regex_search(status, m, std::regex("PIPE01 ([0-9]+)")) ? std::stoi(m[1]) : -1;
        same = now == listening ? same + 1 : 0;
        listening = now;
    }
    std::printf("    %d instances of PIPE01 listening\n", listening);
    constexpr int kOpens = 256;
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> ready{0}, busy{0}, other{0};
    std::vector<std::thread> threads;
    std::vector<HANDLE> handles(kOpens, INVALID_HANDLE_VALUE);
    for (int i = 0; i < kOpens; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            WaitForSingleObject(go, INFINITE);
            const std::string path = std::string(DEVICE_PATH) + "\\PIPE01";
            handles[size_t(i)] = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (handles[size_t(i)] == INVALID_HANDLE_VALUE)
                ++(GetLastError() == ERROR_PIPE_BUSY ? busy : other);
        });
    while (ready < kOpens)
        Sleep(1);
    SetEvent(go);
    for (std::thread &t : threads)
        t.join();
    for (HANDLE h : handles)
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    CloseHandle(go);
    EXPECT_EQ(busy.load(), 0) << "opens refused with ERROR_PIPE_BUSY";
    EXPECT_EQ(other.load(), 0) << "opens failed otherwise";
}

// After large transfers the device's memory is back near where it was: no
// instance keeps a buffer as large as its largest write.
TEST_F(EndToEnd, MemoryIsBackToItsBaselineAfterLargeTransfers)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    auto privateBytes = [&] {
        PROCESS_MEMORY_COUNTERS_EX pmc = {};
        pmc.cb = sizeof pmc;
        GetProcessMemoryInfo(device.Process(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&pmc), sizeof pmc);
        // Wine leaves PrivateUsage 0; PagefileUsage is the committed private memory.
        return size_t(pmc.PagefileUsage);
    };
    constexpr DWORD kSize = 16 << 20;
    std::string data = Pattern(kSize, 7), back(kSize, '\0');
    // One round first: the heap's own first growth is not the device's.
    ASSERT_EQ(WritePort1(data.data(), kSize, 0), 0);
    ASSERT_EQ(ReadPort1(&back[0], kSize, 10000), 0);
    const size_t baseline = privateBytes();
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(WritePort1(data.data(), kSize, 0), 0) << i;
        ASSERT_EQ(ReadPort1(&back[0], kSize, 10000), 0) << i;
    }
    const size_t after = privateBytes();
    std::printf("    device private bytes: %zu KiB after one 16 MiB round trip, %zu KiB after 12 more\n",
                baseline / 1024, after / 1024);
    EXPECT_LT(after, baseline + (32u << 20)) << "each instance kept a write's buffer";
}

// 'unplug after N transfers' with many threads at once: exactly N
// transfers, and each the host saw succeed is one the log shows.
TEST_F(EndToEnd, UnplugAfterNTransfersIsExactUnderConcurrency)
{
    constexpr int kLimit = 1000, kThreads = 32;
    std::ofstream("unplug_exact.txt") << "unplug after " << kLimit << " transfers\n";
    const std::string log = FullPathOf("unplug_exact.log");
    ASSERT_TRUE(device.Plug("--script \"" + FullPathOf("unplug_exact.txt") + "\" --log \"" + log + "\""));
    ASSERT_EQ(USBInit(), 0);
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string data = Numbered('u', t * 1000 + i, 16);
                char back[16];
                unsigned long n = 0;
                const bool wrote = WritePort1Ex(data.data(), 16, 2000, &n) == 0;
                succeeded += wrote;
                const bool read = ReadPort1Ex(back, 16, 300, &n) == 0;
                succeeded += read;
                if (!wrote && !read)
                    return;
            }
        });
    for (std::thread &t : threads)
        t.join();
    ASSERT_TRUE(LogShows(log, "unplugged: the script's 'unplug after 1000 transfers'"));
    device.Unplug();
    const std::string text = ReadWholeFile(log);
    const size_t writes = LinesWith(text, "PIPE01 write 16 "), reads = LinesWith(text, "PIPE00 read 16 "),
                 notTaken = LinesWith(text, "PIPE00 not taken");
    std::printf("    %d succeeded; the log: %zu writes, %zu reads, %zu not taken\n", succeeded.load(), writes, reads,
                notTaken);
    EXPECT_EQ(writes + reads + notTaken, size_t(kLimit));
    EXPECT_EQ(size_t(succeeded.load()), writes + reads);
}

// `flush` under load: a reader takes replies while three writers queue
// them faster than it reads, and a flush once a backlog stands drops some.
// Every reply was either read once or counted by the flush, never both.
TEST_F(EndToEnd, FlushCountsExactlyWhatNoReadTakes)
{
    ASSERT_TRUE(device.Plug());
    ASSERT_EQ(USBInit(), 0);
    // The writers go on until a flush has dropped something (or each has
    // written its most): on a loaded machine a fixed number of writes can be
    // over before a backlog is seen and flushed.
    constexpr int kWriters = 3, kMostEach = 3000;
    std::atomic<int> writersLeft{kWriters};
    std::atomic<bool> flushedSome{false};
    std::atomic<int> written{0};
    std::map<std::string, int> taken;
    std::thread reader([&] {
        int quiet = 0;
        while (writersLeft > 0 || quiet < 3) {
            char back[16];
            unsigned long n = 0;
            if (ReadPort1Ex(back, 16, 20, &n) == 0 && n == 16) {
                ++taken[std::string(back, 16)];
                quiet = 0;
            } else {
                quiet += writersLeft > 0 ? 0 : 1;
            }
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kMostEach && !flushedSome; ++i) {
                EXPECT_EQ(WritePort1(Numbered('f', w * 10000 + i, 16).data(), 16, 0), 0);
                ++written;
            }
            --writersLeft;
        });
    // The reader may take the backlog status saw before the flush comes: a
    // flush that drops nothing is tried again while the writers still write.
    int flushed = 0;
    while (flushed == 0 && writersLeft > 0) {
        std::string status;
        RunDeviceCommand("status", &status);
        std::smatch m;
        if (std::regex_search(status, m, std::regex("PIPE00: ([0-9]+) repl")) && std::stoi(m[1]) >= 10) {
            std::string output;
            int dropped = -1;
            EXPECT_EQ(RunDeviceCommand("flush", &output), 0) << output;
            EXPECT_EQ(std::sscanf(output.c_str(), "flushed %d replies", &dropped), 1) << output;
            flushed += dropped > 0 ? dropped : 0;
        }
    }
    flushedSome = true;
    for (std::thread &t : writers)
        t.join();
    reader.join();
    int twice = 0;
    for (const auto &entry : taken)
        twice += entry.second > 1;
    std::printf("    %d written: %zu read, %d flushed\n", int(written), taken.size(), flushed);
    EXPECT_GT(flushed, 0) << "no backlog to flush";
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(int(taken.size()) + flushed, int(written));
}
