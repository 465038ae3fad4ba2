// The session stream beside its limit: a raw client of the benchmark's own
// that keeps the same reads pending with overlapped I/O on the same pipe,
// and beside the one-read ReadSessionPort loop. Port 2 of a source that
// fills it as fast as it can: the flood server (flood_server.cpp), and the
// virtual device's stream at its highest rate. For 64 B and 512 B packets,
// reads of 4 KiB and 64 KiB, 1, 2, 4 and 8 reads pending: throughput and
// the reading thread's CPU per MB, each the median of interleaved rounds.
// Prints a Markdown report; its figures are printed, never asserted.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "flood_server.h"
#include "quorvel.h"
#include "stats.h"
#include "virtual_device.h"

namespace {

// Each way reads for ROUND_S a round, in ROUNDS rounds. Many short rounds:
// on a machine others use, a round that a burst of load hits moves the
// median of nine less than that of five longer ones (two runs with five of
// 0.2 s had a fifth of their stream ratios more than 10% apart; two with
// nine of 0.12 s still had some 24% apart, their rounds 0.5 to 1.7: 12
// rounds). A round's CPU is a few of GetThreadTimes' 10 ms ticks, hence
// CPU is pooled.
constexpr double ROUND_S = 0.12;
constexpr int ROUNDS = 12;
constexpr DWORD TIMEOUT_MS = 2000;
const DWORD kPackets[] = {64, 512};
const DWORD kLengths[] = {4096, 65536};
const DWORD kDepths[] = {1, 2, 4, 8};
constexpr size_t DEPTHS = sizeof kDepths / sizeof kDepths[0];
constexpr size_t DEPTH4 = 2; // kDepths[DEPTH4] == 4: the depth the loop is compared at

// A source of the table: its title, and the key its figures are named by.
struct Source {
    const char *title;
    const char *key;
};
// The flood server's bytes of packets a WriteFile when it writes many.
constexpr DWORD FLOOD_WRITE_BYTES = 65536;

struct Figure {
    double mbPerS = 0;
    double cpuMsPerMb = 0;
};

double ThreadCpuMs()
{
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    auto ms = [](FILETIME t) { return double((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4; };
    return ms(kernel) + ms(user);
}

// Reads for one round with next(), which answers the bytes of one read
// (or -1 on failure): the round's throughput and CPU per MB.
template <typename Next>
Figure Measure(Next next)
{
    double bytes = 0;
    const double cpu0 = ThreadCpuMs();
    const double start = NowUs();
    while (NowUs() - start < ROUND_S * 1e6) {
        const long got = next();
        if (got < 0)
            break;
        bytes += double(got);
    }
    const double seconds = (NowUs() - start) / 1e6;
    const double mb = bytes / 1e6;
    return {mb / seconds, mb > 0 ? (ThreadCpuMs() - cpu0) / mb : 0};
}

// The raw client: the pipe opened for overlapped I/O, depth reads pending,
// each waited for in order and issued again.
Figure Raw(const std::string &path, DWORD length, DWORD depth)
{
    const HANDLE pipe = CreateFileA((path + "\\PIPE02").c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                    nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
        return {};
    std::vector<OVERLAPPED> records(depth);
    std::vector<std::vector<char>> blocks(depth, std::vector<char>(length));
    auto issue = [&](DWORD i) {
        const HANDLE event = records[i].hEvent;
        records[i] = OVERLAPPED{};
        records[i].hEvent = event;
        return ReadFile(pipe, blocks[i].data(), length, nullptr, &records[i]) || GetLastError() == ERROR_IO_PENDING;
    };
    bool ok = true;
    for (DWORD i = 0; i < depth; ++i) {
        records[i].hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ok = ok && issue(i);
    }
    DWORD head = 0;
    const Figure f = !ok ? Figure{} : Measure([&]() -> long {
        DWORD got = 0;
        if (!GetOverlappedResult(pipe, &records[head], &got, TRUE) || !issue(head))
            return -1;
        head = (head + 1) % depth;
        return long(got);
    });
    CancelIoEx(pipe, nullptr);
    for (DWORD i = 0; i < depth; ++i) {
        DWORD got = 0;
        GetOverlappedResult(pipe, &records[i], &got, TRUE);
        CloseHandle(records[i].hEvent);
    }
    CloseHandle(pipe);
    return f;
}

Figure Stream(const std::string &path, DWORD length, DWORD depth)
{
    QuorvelSession session = nullptr;
    if (OpenSessionPath(path.c_str(), &session) != 0)
        return {};
    std::vector<char> block(length);
    Figure f;
    if (StartSessionStream(session, 2, length, depth) == 0) {
        f = Measure([&]() -> long {
            unsigned long got = 0;
            return ReadSessionStream(session, 2, block.data(), length, TIMEOUT_MS, &got) == 0 ? long(got) : -1;
        });
        unsigned long left = 0;
        StopSessionStream(session, 2, &left);
        StopSessionStream(session, 2, &left);
    }
    CloseSession(session);
    return f;
}

Figure OneRead(const std::string &path, DWORD length)
{
    QuorvelSession session = nullptr;
    if (OpenSessionPath(path.c_str(), &session) != 0)
        return {};
    std::vector<char> block(length);
    const Figure f = Measure([&]() -> long {
        unsigned long got = 0;
        return ReadSessionPort(session, 2, block.data(), length, TIMEOUT_MS, &got) == 0 ? long(got) : -1;
    });
    CloseSession(session);
    return f;
}

// The CPU per MB of all rounds together: GetThreadTimes counts in 10 ms
// ticks, two or three a round, so one round's figure is a few ticks' worth.
// 0 when all rounds together took fewer than MIN_CPU_MS: a figure of a few
// ticks would be noise (a slow source read 64 KiB at a time leaves the
// reader all but idle).
constexpr double MIN_CPU_MS = 200;
double PooledCpuMsPerMb(const std::vector<Figure> &rounds)
{
    double cpu = 0, mb = 0;
    for (const Figure &f : rounds) {
        cpu += f.cpuMsPerMb * f.mbPerS * ROUND_S;
        mb += f.mbPerS * ROUND_S;
    }
    return mb > 0 && cpu >= MIN_CPU_MS ? cpu / mb : 0;
}

Figure MedianOf(const std::vector<Figure> &rounds)
{
    std::vector<double> rate, cpu;
    for (const Figure &f : rounds) {
        rate.push_back(f.mbPerS);
        cpu.push_back(f.cpuMsPerMb);
    }
    return {Median(rate), Median(cpu)};
}

// a / b, or nothing for the spread when b is 0 (a way that did not read).
void AddRatio(Spread *spread, double a, double b)
{
    if (b > 0 && a > 0)
        spread->rounds.push_back(a / b);
}

// Waits until a session on the source opens and reads (at most 10 s): a
// source just started may not be listening yet, and a first client's
// failure would stand in the table as a figure of 0.
bool Ready(const std::string &path, DWORD *reason)
{
    for (int tries = 0; tries < 100; ++tries) {
        QuorvelSession session = nullptr;
        if (OpenSessionPath(path.c_str(), &session) == 0) {
            char block[4096];
            unsigned long got = 0;
            const bool read = ReadSessionPort(session, 2, block, sizeof block, 100, &got) == 0;
            *reason = GetLastError();
            CloseSession(session);
            if (read)
                return true;
        } else {
            *reason = GetLastError();
        }
        Sleep(100);
    }
    return false;
}

// The figures of one read length in every round: the one-read loop, and at
// each depth the raw client and the stream.
struct LengthRounds {
    std::vector<Figure> loop, raw[DEPTHS], stream[DEPTHS];
    Spread streamRaw[DEPTHS], streamLoopRate[DEPTHS], loopStreamCpu[DEPTHS];
    Spread rawDeepRate; // the raw client at depth 4 over depth 1: how far the source outruns one read
};

// One round: the loop, then each depth's raw client and stream, which take
// turns in which goes first, so that a change of load weighs on both alike.
void Round(const std::string &path, DWORD length, int round, LengthRounds *r)
{
    const Figure loop = OneRead(path, length);
    r->loop.push_back(loop);
    Figure raw[DEPTHS];
    for (size_t d = 0; d < DEPTHS; ++d) {
        Figure stream;
        if (round % 2 == 0) {
            raw[d] = Raw(path, length, kDepths[d]);
            stream = Stream(path, length, kDepths[d]);
        } else {
            stream = Stream(path, length, kDepths[d]);
            raw[d] = Raw(path, length, kDepths[d]);
        }
        r->raw[d].push_back(raw[d]);
        r->stream[d].push_back(stream);
        AddRatio(&r->streamRaw[d], stream.mbPerS, raw[d].mbPerS);
        AddRatio(&r->streamLoopRate[d], stream.mbPerS, loop.mbPerS);
        AddRatio(&r->loopStreamCpu[d], loop.cpuMsPerMb, stream.cpuMsPerMb);
    }
    AddRatio(&r->rawDeepRate, raw[DEPTH4].mbPerS, raw[0].mbPerS);
}

// One source's table: each read length in interleaved rounds.
void Table(FILE *out, FILE *figures, const Source &source, const std::string &path, DWORD packet)
{
    std::fprintf(out, "\n### %s, %lu-byte packets\n\n", source.title, packet);
    DWORD reason = 0;
    if (!Ready(path, &reason)) {
        std::fprintf(out, "no session on %s read within 10 s (last error %lu)\n", path.c_str(), reason);
        return;
    }
    std::fprintf(out, "| read | depth | raw MB/s | stream MB/s | stream / raw | raw CPU ms/MB | stream CPU ms/MB | "
                      "stream / one-read loop (MB/s) | one-read loop CPU ms/MB / stream's |\n");
    std::fprintf(out, "|---|---|---|---|---|---|---|---|---|\n");
    for (DWORD length : kLengths) {
        LengthRounds r;
        for (int round = 0; round < ROUNDS; ++round)
            Round(path, length, round, &r);
        const Figure loop = MedianOf(r.loop);
        std::fprintf(out, "| %lu KiB | one read (ReadSessionPort) | | %.1f | | | %.1f | | |\n", length / 1024,
                     loop.mbPerS, loop.cpuMsPerMb);
        const std::string point = std::string(source.key) + " " + std::to_string(packet) + " B " +
                                  std::to_string(length / 1024) + " KiB";
        for (size_t d = 0; d < DEPTHS; ++d) {
            const Figure raw = MedianOf(r.raw[d]), stream = MedianOf(r.stream[d]);
            std::fprintf(out, "| %lu KiB | %lu | %.1f | %.1f | %s | %.1f | %.1f | %s | %s |\n", length / 1024,
                         kDepths[d], raw.mbPerS, stream.mbPerS, FmtSpread(r.streamRaw[d]).c_str(), raw.cpuMsPerMb,
                         stream.cpuMsPerMb, FmtSpread(r.streamLoopRate[d]).c_str(),
                         FmtSpread(r.loopStreamCpu[d]).c_str());
            const std::string depth = " depth " + std::to_string(kDepths[d]);
            WriteFigure(figures, "stream/raw " + point + depth, r.streamRaw[d]);
            if (d == DEPTH4) {
                WriteFigure(figures, "stream/loop rate " + point + depth, r.streamLoopRate[d]);
                const double stream = PooledCpuMsPerMb(r.stream[d]), loop = PooledCpuMsPerMb(r.loop);
                if (stream > 0 && loop > 0)
                    WriteFigure(figures, "loop/stream CPU per MB " + point + depth, loop / stream,
                                r.loopStreamCpu[d]);
            }
        }
        WriteFigure(figures, "raw depth 4/depth 1 rate " + point, r.rawDeepRate);
        std::fprintf(out, "| %lu KiB | raw depth 4 / depth 1 (MB/s) | %s | | | | | | |\n", length / 1024,
                     FmtSpread(r.rawDeepRate).c_str());
        std::fflush(out);
    }
}

// The virtual device streaming numbered packets at its highest rate, found
// through the DLL's device list.
// The script goes to a file of the temporary folder, which the caller
// removes after the unplug (in the current folder it had ended up in the
// repository).
bool PlugStreaming(VirtualDevice &device, DWORD packet, const std::string &script, std::string *path)
{
    // 64-byte packets asked for faster than the device makes them; 512-byte
    // ones at 20,000 a second (10 MB/s): asked for at 125,000 a second the
    // device (as of this writing) spun at a full core and served no read
    // within 10 s, and did not unplug.
    const DWORD rate = packet <= 64 ? 1000000 : 20000;
    std::ofstream(script) << "packet PIPE02 " << packet << "\nstream data on PIPE02 counter numbered rate " << rate
                          << " per second running\n";
    char full[MAX_PATH];
    GetFullPathNameA(script.c_str(), MAX_PATH, full, nullptr);
    if (!device.Plug(std::string("--script \"") + full + "\""))
        return false;
    char found[256];
    if (GetDevicePath(0, found, sizeof found, nullptr) != 0)
        return false;
    *path = found;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    FILE *out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
    if (out == nullptr)
        return 2;
    FILE *figures = argc > 1 ? OpenFigures(argv[1]) : nullptr;
    std::fprintf(out, "# Session streams beside a raw client with the same reads pending\n\n"
                      "Port 2, %d interleaved rounds of %.2f s a way (the one-read loop, then at each depth the raw "
                      "client and the stream, which take turns going first). Throughput and CPU are the median "
                      "round's; each ratio is the median of the rounds' ratios (lowest-highest). CPU is the "
                      "reading thread's (GetThreadTimes, in 10 ms ticks: a round's CPU figure is a few ticks; the "
                      "figures file gives the CPU ratio at depth 4 as all rounds' CPU over all rounds' bytes).\n",
                 ROUNDS, ROUND_S);
    const Source floods[] = {{"Flood server, one packet a write", "flood"},
                             {"Flood server, 64 KiB of packets a write", "flood 64 KiB writes"}};
    for (const Source &source : floods)
        for (DWORD packet : kPackets) {
            FloodServer server;
            const DWORD perWrite = &source == &floods[0] ? 1 : FLOOD_WRITE_BYTES / packet;
            if (!server.Start("QuorvelStreamBench" + std::to_string(packet) + "x" + std::to_string(perWrite) + "_" +
                                  std::to_string(GetCurrentProcessId()),
                              packet, perWrite)) {
                std::fprintf(out, "\nthe flood server did not start\n");
                continue;
            }
            Table(out, figures, source, server.Path(), packet);
            server.Stop();
        }
    const Source deviceSource = {"Virtual device", "device"};
    for (DWORD packet : kPackets) {
        char folder[MAX_PATH], script[MAX_PATH];
        if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "qsb", 0, script) == 0) {
            std::fprintf(out, "\nno temporary file for the device's script (error %lu)\n", GetLastError());
            continue;
        }
        {
            VirtualDevice device;
            std::string path;
            if (PlugStreaming(device, packet, script, &path))
                Table(out, figures, deviceSource, path, packet);
            else
                std::fprintf(out, "\nthe virtual device did not plug in\n");
            device.Unplug();
        }
        DeleteFileA(script);
    }
    if (figures != nullptr)
        std::fclose(figures);
    if (out != stdout)
        std::fclose(out);
    return 0;
}
