// Round trips through a session, through the per-call exports and through a
// raw client that holds its pipes open, all against one minimal named-pipe
// server of the device's shape (minimal_server.cpp), in the same run:
// latency (median, p99) and throughput by block size, and with 1, 4 and 16
// threads. (How soon WaitForDevice returns after a plug-in is
// bench/wait_bench.cpp's, beside the old scan.) Prints a Markdown report;
// its figures are printed, never asserted.
#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iat.h"
#include "minimal_server.h"
#include "quorvel.h"
#include "stats.h"

namespace {

const char SERVER_NAME[] = "QuorvelSessionBench";
// The server USBInit is made to find, and the one the clients of the
// latency runs use.
std::string g_serverPath;

// The DLL's SetupAPI calls, answered so that its one interface is the
// minimal server: USBInit stores the server's path for the per-call
// exports. Everything else the DLL calls is the platform's own.
HDEVINFO WINAPI BenchClassDevs(const GUID *, PCSTR, HWND, DWORD)
{
    return reinterpret_cast<HDEVINFO>(uintptr_t(0x5E7));
}

BOOL WINAPI BenchEnum(HDEVINFO, PSP_DEVINFO_DATA, const GUID *, DWORD index, PSP_DEVICE_INTERFACE_DATA)
{
    if (index == 0)
        return TRUE;
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

BOOL WINAPI BenchDetail(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                        PDWORD required, PSP_DEVINFO_DATA)
{
    const DWORD needed = DWORD(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + g_serverPath.size() + 1);
    if (required != nullptr)
        *required = needed;
    if (detail == nullptr || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, g_serverPath.c_str(), g_serverPath.size() + 1);
    return TRUE;
}

BOOL WINAPI BenchDestroy(HDEVINFO)
{
    return TRUE;
}

struct Dll {
    HMODULE module = nullptr;
    decltype(&::USBInit) USBInit;
    decltype(&::ReadPort1Ex) ReadPort1Ex;
    decltype(&::WritePort1Ex) WritePort1Ex;
    decltype(&::OpenSessionPath) OpenSessionPath;
    decltype(&::ReadSessionPort) ReadSessionPort;
    decltype(&::WriteSessionPort) WriteSessionPort;
    decltype(&::CloseSession) CloseSession;
};

template <typename F>
void Get(HMODULE m, const char *name, F &f)
{
    f = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name)));
    if (f == nullptr) {
        std::fprintf(stderr, "Quorvel.DLL has no %s\n", name);
        ExitProcess(1);
    }
}

// Points the DLL's SetupAPI imports at the stand-ins above.
void ListTheServer(HMODULE module)
{
    const std::map<std::string, void *> setupApi = {
        {"SetupDiGetClassDevsA", reinterpret_cast<void *>(&BenchClassDevs)},
        {"SetupDiEnumDeviceInterfaces", reinterpret_cast<void *>(&BenchEnum)},
        {"SetupDiGetDeviceInterfaceDetailA", reinterpret_cast<void *>(&BenchDetail)},
        {"SetupDiDestroyDeviceInfoList", reinterpret_cast<void *>(&BenchDestroy)}};
    RedirectImports(module, setupApi);
}

Dll Load()
{
    Dll d;
    d.module = LoadLibraryA("Quorvel.DLL");
    if (d.module == nullptr) {
        std::fprintf(stderr, "cannot load the DLL: error %lu\n", GetLastError());
        ExitProcess(1);
    }
    Get(d.module, "USBInit", d.USBInit);
    Get(d.module, "ReadPort1Ex", d.ReadPort1Ex);
    Get(d.module, "WritePort1Ex", d.WritePort1Ex);
    Get(d.module, "OpenSessionPath", d.OpenSessionPath);
    Get(d.module, "ReadSessionPort", d.ReadSessionPort);
    Get(d.module, "WriteSessionPort", d.WriteSessionPort);
    Get(d.module, "CloseSession", d.CloseSession);
    return d;
}

constexpr DWORD TIMEOUT_MS = 5000;

// A client that holds the server's PIPE01 and PIPE00 open, as an
// application without the library would: overlapped, each pipe's event kept,
// every wait bounded.
struct RawClient {
    HANDLE write = INVALID_HANDLE_VALUE, read = INVALID_HANDLE_VALUE;
    HANDLE writeEvent = nullptr, readEvent = nullptr;

    bool Open(const std::string &path)
    {
        write = CreateFileA((path + "\\PIPE01").c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        read = CreateFileA((path + "\\PIPE00").c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        writeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        return write != INVALID_HANDLE_VALUE && read != INVALID_HANDLE_VALUE && writeEvent && readEvent;
    }
    void Close()
    {
        for (HANDLE h : {write, read})
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
        for (HANDLE h : {writeEvent, readEvent})
            if (h != nullptr)
                CloseHandle(h);
    }
    static bool Transfer(HANDLE pipe, HANDLE event, void *buffer, DWORD length, bool reads, DWORD *count)
    {
        OVERLAPPED o = {};
        o.hEvent = event;
        const BOOL done = reads ? ReadFile(pipe, buffer, length, count, &o) : WriteFile(pipe, buffer, length, count, &o);
        if (done)
            return true;
        if (GetLastError() != ERROR_IO_PENDING)
            return false;
        if (WaitForSingleObject(event, TIMEOUT_MS) != WAIT_OBJECT_0) {
            CancelIo(pipe);
            GetOverlappedResult(pipe, &o, count, TRUE);
            return false;
        }
        return GetOverlappedResult(pipe, &o, count, FALSE) != FALSE;
    }
};

enum class Mode { PerCall, Session, Raw };
const char *const kModeNames[] = {"per call (WritePort1Ex, ReadPort1Ex)", "session (WriteSessionPort, ReadSessionPort)",
                                  "raw client, pipes held open"};

// One client of a mode: a round trip writes a block on port 1 and reads it
// back (until all of it came).
struct Client {
    Client(Mode m, const Dll *d, const std::string &server) : mode(m), dll(d), path(server) {}
    Mode mode;
    const Dll *dll;
    std::string path; // the server of a session or a raw client; the per-call exports use USBInit's
    QuorvelSession session = nullptr;
    RawClient raw;

    bool Open()
    {
        if (mode == Mode::Session)
            return dll->OpenSessionPath(path.c_str(), &session) == 0;
        if (mode == Mode::Raw)
            return raw.Open(path);
        return true;
    }
    void Close()
    {
        if (mode == Mode::Session)
            dll->CloseSession(session);
        if (mode == Mode::Raw)
            raw.Close();
    }
    bool Write(const char *data, DWORD length)
    {
        unsigned long sent = 0;
        DWORD count = 0;
        switch (mode) {
        case Mode::PerCall: return dll->WritePort1Ex(data, length, TIMEOUT_MS, &sent) == 0;
        case Mode::Session: return dll->WriteSessionPort(session, 1, data, length, TIMEOUT_MS, &sent) == 0;
        case Mode::Raw:
            return RawClient::Transfer(raw.write, raw.writeEvent, const_cast<char *>(data), length, false, &count);
        }
        return false;
    }
    bool Read(char *buffer, DWORD length, DWORD *got)
    {
        unsigned long received = 0;
        DWORD count = 0;
        bool ok = false;
        switch (mode) {
        case Mode::PerCall: ok = dll->ReadPort1Ex(buffer, length, TIMEOUT_MS, &received) == 0; break;
        case Mode::Session: ok = dll->ReadSessionPort(session, 1, buffer, length, TIMEOUT_MS, &received) == 0; break;
        case Mode::Raw:
            ok = RawClient::Transfer(raw.read, raw.readEvent, buffer, length, true, &count);
            received = count;
            break;
        }
        *got = DWORD(received);
        return ok;
    }
    bool RoundTrip(const char *data, char *back, DWORD length)
    {
        if (!Write(data, length))
            return false;
        DWORD total = 0;
        while (total < length) {
            DWORD got = 0;
            if (!Read(back + total, length - total, &got))
                return false;
            total += got;
        }
        return true;
    }
};

struct Samples {
    std::vector<double> us;
    int failures = 0;
};

const DWORD kSizes[] = {64, 4096, 65536, 1048576};
const char *const kSizeNames[] = {"64 B", "4 KiB", "64 KiB", "1 MiB"};

int SamplesFor(DWORD size)
{
    return size <= 4096 ? 120 : size <= 65536 ? 40 : 6;
}

// Each ratio is taken in every round from that round's medians, and printed
// as the median round with the lowest and highest.
// 21 rounds: two runs of 13 had per call / session 33% apart on x64.
constexpr int LATENCY_ROUNDS = 21;

struct LatencyRatios {
    Spread sessionRaw[4], perCallSession[4];
};

// The three ways take turns sample by sample, each on a server of its own
// (the per-call exports on the one USBInit stored), so that the machine's
// load weighs on all of them alike: on one loopback server a way's held
// pipes would take the others' replies.
void MeasureLatency(const Dll &dll, const std::string (&servers)[3], Samples (&samples)[3][4], LatencyRatios *ratios)
{
    std::vector<char> data(kSizes[3]), back(kSizes[3]);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 131 + 7);
    for (int round = 0; round < LATENCY_ROUNDS; ++round) {
        for (int s = 0; s < 4; ++s) {
            std::vector<Client> clients;
            Samples round[3];
            for (int m = 0; m < 3; ++m)
                clients.emplace_back(Mode(m), &dll, servers[m]);
            bool open[3];
            for (int m = 0; m < 3; ++m) {
                open[m] = clients[m].Open();
                if (!open[m])
                    samples[m][s].failures += SamplesFor(kSizes[s]);
            }
            for (int i = 0; i < SamplesFor(kSizes[s]); ++i) {
                for (int k = 0; k < 3; ++k) {
                    const int m = (i + k) % 3;
                    if (!open[m])
                        continue;
                    const double t0 = NowUs();
                    const bool ok = clients[m].RoundTrip(data.data(), back.data(), kSizes[s]);
                    const double t = NowUs() - t0;
                    if (ok)
                        round[m].us.push_back(t);
                    else
                        ++round[m].failures;
                }
            }
            for (int m = 0; m < 3; ++m) {
                if (open[m])
                    clients[m].Close();
                samples[m][s].us.insert(samples[m][s].us.end(), round[m].us.begin(), round[m].us.end());
                samples[m][s].failures += round[m].failures;
            }
            const double perCall = Median(round[0].us), session = Median(round[1].us), raw = Median(round[2].us);
            if (session > 0 && raw > 0)
                ratios->sessionRaw[s].rounds.push_back(session / raw);
            if (session > 0 && perCall > 0)
                ratios->perCallSession[s].rounds.push_back(perCall / session);
        }
    }
}

struct Throughput {
    double roundTripsPerS = 0;
    double mbPerS = 0;
    int failures = 0;
    double medianUs = 0; // of every thread's round trips that answered 0
    double p99Us = 0;
};

constexpr DWORD THREAD_BLOCK = 4096;
constexpr int THREAD_ROUND_TRIPS = 800; // shared among the threads, a round

// Each thread has a server of its own, as an application with several
// instruments would: on one loopback server the threads would take each
// other's replies. The per-call exports reach only the device USBInit
// stored, so they run on one thread alone.
Throughput MeasureThreads(const Dll &dll, Mode mode, int threads)
{
    Throughput result;
    std::vector<std::unique_ptr<MinimalServer>> servers;
    std::vector<Client> clients;
    for (int t = 0; t < threads; ++t) {
        servers.emplace_back(new MinimalServer);
        if (t == 0 && mode == Mode::PerCall)
            clients.emplace_back(mode, &dll, g_serverPath);
        else if (servers.back()->Start(std::string(SERVER_NAME) + "Thread" + std::to_string(t)))
            clients.emplace_back(mode, &dll, servers.back()->Path());
        else
            return result;
    }
    for (Client &c : clients)
        if (!c.Open())
            ++result.failures;
    std::vector<int> failures(threads, 0);
    const int each = THREAD_ROUND_TRIPS / threads;
    // Each thread times its own round trips into a vector of its own.
    std::vector<std::vector<double>> times(threads);
    const double t0 = NowUs();
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            std::vector<char> data(THREAD_BLOCK, char(t + 1)), back(THREAD_BLOCK);
            times[t].reserve(each);
            for (int i = 0; i < each; ++i) {
                const double start = NowUs();
                if (clients[t].RoundTrip(data.data(), back.data(), THREAD_BLOCK))
                    times[t].push_back(NowUs() - start);
                else
                    ++failures[t];
            }
        });
    }
    for (std::thread &t : running)
        t.join();
    const double seconds = (NowUs() - t0) / 1e6;
    for (Client &c : clients)
        c.Close();
    for (int f : failures)
        result.failures += f;
    std::vector<double> all;
    for (const std::vector<double> &v : times)
        all.insert(all.end(), v.begin(), v.end());
    result.medianUs = Median(all);
    result.p99Us = Quantile(all, 0.99);
    const double done = double(each * threads - result.failures);
    result.roundTripsPerS = done / seconds;
    result.mbPerS = done * THREAD_BLOCK / seconds / 1e6;
    return result;
}

// 9 rounds: two runs of 5 had the 1-thread ratio 36% apart.
constexpr int THREAD_ROUNDS = 9;

void Report(FILE *out, FILE *figures, const Dll &dll, const std::string (&servers)[3])
{
    Samples samples[3][4];
    LatencyRatios ratios;
    MeasureLatency(dll, servers, samples, &ratios);
    std::fprintf(out, "## Round trips on the minimal named-pipe server (write a block on port 1, read it back)\n\n"
                      "Each way on a server of its own, the ways taking turns sample by sample.\n\n");
    std::fprintf(out, "| block | way | median µs | p99 µs | MB/s each way | failures |\n|---|---|---|---|---|---|\n");
    for (int s = 0; s < 4; ++s)
        for (int m = 0; m < 3; ++m) {
            const double median = Median(samples[m][s].us);
            std::fprintf(out, "| %s | %s | %.0f | %.0f | %.1f | %d |\n", kSizeNames[s], kModeNames[m], median,
                         Quantile(samples[m][s].us, 0.99), median > 0 ? kSizes[s] / median : 0.0,
                         samples[m][s].failures);
        }
    std::fprintf(out, "\nRatios of each round's medians, %d rounds: the median round (lowest-highest).\n\n"
                      "| block | session / raw client | per call / session |\n|---|---|---|\n",
                 LATENCY_ROUNDS);
    for (int s = 0; s < 4; ++s) {
        std::fprintf(out, "| %s | %s | %s |\n", kSizeNames[s], FmtSpread(ratios.sessionRaw[s]).c_str(),
                     FmtSpread(ratios.perCallSession[s]).c_str());
        WriteFigure(figures, std::string("session/raw ") + kSizeNames[s], ratios.sessionRaw[s]);
        WriteFigure(figures, std::string("per call/session ") + kSizeNames[s], ratios.perCallSession[s]);
    }

    std::fprintf(out, "\n## %lu-byte round trips from several threads at once, each on a server of its own\n\n"
                      "(the per-call exports reach the one device USBInit stored: one thread only)\n\n",
                 THREAD_BLOCK);
    std::fprintf(out, "%d rounds, the session and the raw client taking turns; the figures of the median "
                      "round of each.\n\n"
                      "| threads | way | round trips/s | MB/s each way | failures | median µs | p99 µs |\n"
                      "|---|---|---|---|---|---|---|\n",
                 THREAD_ROUNDS);
    for (int threads : {1, 4, 16}) {
        std::vector<Throughput> rounds[3];
        Spread sessionRaw;
        for (int r = 0; r < THREAD_ROUNDS; ++r) {
            for (int k = 0; k < 3; ++k) {
                const int m = (r % 2 == 0) ? k : 2 - k;
                if (threads > 1 && Mode(m) == Mode::PerCall)
                    continue;
                rounds[m].push_back(MeasureThreads(dll, Mode(m), threads));
            }
            const double session = rounds[1].back().roundTripsPerS, raw = rounds[2].back().roundTripsPerS;
            if (raw > 0)
                sessionRaw.rounds.push_back(session / raw);
        }
        for (int m = 0; m < 3; ++m) {
            if (rounds[m].empty())
                continue;
            std::vector<Throughput> &all = rounds[m];
            std::sort(all.begin(), all.end(),
                      [](const Throughput &a, const Throughput &b) { return a.roundTripsPerS < b.roundTripsPerS; });
            const Throughput &t = all[all.size() / 2];
            std::fprintf(out, "| %d | %s | %.0f | %.1f | %d | %.0f | %.0f |\n", threads, kModeNames[m],
                         t.roundTripsPerS, t.mbPerS, t.failures, t.medianUs, t.p99Us);
        }
        std::fprintf(out, "| %d | session / raw client, round trips a second | %s | | | | |\n", threads,
                     FmtSpread(sessionRaw).c_str());
        WriteFigure(figures, "threads " + std::to_string(threads) + " session/raw rate", sessionRaw);
    }
}

} // namespace

int main(int argc, char **argv)
{
    MinimalServer server, sessionServer, rawServer;
    if (!server.Start(SERVER_NAME) || !sessionServer.Start(std::string(SERVER_NAME) + "Session") ||
        !rawServer.Start(std::string(SERVER_NAME) + "Raw")) {
        std::fprintf(stderr, "cannot start the minimal servers: error %lu\n", GetLastError());
        return 1;
    }
    g_serverPath = server.Path();
    const std::string servers[3] = {server.Path(), sessionServer.Path(), rawServer.Path()};
    const Dll dll = Load();
    FILE *out = stdout;
    if (argc > 1 && (out = std::fopen(argv[1], "w")) == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    FILE *figures = argc > 1 ? OpenFigures(argv[1]) : nullptr;
    ListTheServer(dll.module);
    dll.USBInit(); // stores the server's path (its probe of the bare path may fail: the pipes are what count)
    std::fprintf(out, "# Sessions, per-call exports and a raw client (%s)\n\n",
                 sizeof(void *) == 8 ? "x64" : "x86");
    Report(out, figures, dll, servers);

    if (figures != nullptr)
        std::fclose(figures);
    if (out != stdout)
        std::fclose(out);
    std::printf("session benchmark done\n");
    return 0;
}
