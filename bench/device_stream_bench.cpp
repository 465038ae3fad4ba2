// The virtual device's streams at rate, in one run:
// 1. a numbered 64-byte stream at 19,000 packets a second read 4 KiB at a
//    time by a session: packets a read (median, p10, p90), gaps, and the CPU
//    of the device, of this program and of the prefix's wineserver beside
//    the stream's rate;
// 2. a numbered 512-byte stream (512-byte packets) at 104,000 blocks a
//    second read 64 KiB at a time by a session, three plug-ins in a row:
//    MB/s and gaps;
// 3. the most a raw reader gets of a 64-byte stream at the language's
//    highest rate, beside the same reader on a pipe written in the device's
//    pieces (piece_pipe.h).
// Figures are printed beside their reference, never asserted; with
// --figures they go to a figures file too (stats.h), for the goals of
// bench/performance_doc.py.
// Usage: quorvel_device_stream_bench [--short] [--section N] [--wineserver-pid N] [--clk-tck N]
//        [--figures FILE.tsv]
// (scripts/bench-streams.sh passes the pid and tick of the prefix's server).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "piece_pipe.h"
#include "quorvel.h"
#include "read_queue.h"
#include "stats.h"
#include "virtual_device.h"

namespace {

struct Options {
    bool quick = false;
    unsigned long wineserver = 0; // its Linux pid; 0: not measured
    double clockTick = 100;       // /proc's ticks a second
    int section = 0;              // 0: all
    FILE *figures = nullptr;      // the figures file, if asked for
};

// CPU seconds of a Linux process, from /proc/PID/stat through Wine's Z:
// drive (GetProcessTimes of another process was seen answering this
// process's own times under Wine); -1 when it cannot be read.
double LinuxCpuSeconds(const std::string &pid, const Options &options)
{
    if (pid.empty())
        return -1;
    std::ifstream in("Z:\\proc\\" + pid + "\\stat");
    std::string stat;
    std::getline(in, stat);
    // utime and stime are the 14th and 15th fields of the line, the 12th
    // and 13th after the command's closing parenthesis.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12)
            ticks += std::strtod(field.c_str(), nullptr);
    return ticks / options.clockTick;
}

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The Linux pid of the program of this prefix whose command line names
// program (an .exe), or "". Not /proc/self: Wine's server opens the files
// of its clients, so that names the wineserver.
std::string LinuxPid(const std::string &program)
{
    char prefix[MAX_PATH] = {};
    GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH);
    const std::string mine = std::string("WINEPREFIX=") + prefix + '\0';
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA("Z:\\proc\\*", &found);
    std::string pid;
    for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileA(find, &found)) {
        const std::string name = found.cFileName;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string dir = "Z:\\proc\\" + name + "\\";
        if (ReadAll(dir + "cmdline").find(program) != std::string::npos &&
            ReadAll(dir + "environ").find(mine) != std::string::npos)
            pid = name;
    }
    if (find != INVALID_HANDLE_VALUE)
        FindClose(find);
    return pid;
}

struct Cpu {
    double device = -1, program = -1, server = -1;
};

Cpu CpuNow(const std::string &device, const Options &options)
{
    Cpu cpu;
    cpu.device = LinuxCpuSeconds(device, options);
    static const std::string self = LinuxPid("quorvel_device_stream_bench.exe");
    cpu.program = LinuxCpuSeconds(self, options);
    cpu.server = options.wineserver != 0 ? LinuxCpuSeconds(std::to_string(options.wineserver), options) : -1;
    return cpu;
}

std::string Share(double before, double after, double seconds)
{
    if (before < 0 || after < 0)
        return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * (after - before) / seconds);
    return text;
}

bool PlugWith(VirtualDevice &device, const std::string &script)
{
    const std::string file = "stream_bench_script.txt";
    std::ofstream(file) << script;
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(file.c_str(), MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH)
        return false;
    return device.Plug("--script \"" + std::string(full, n) + "\"");
}

// What one reader got of a numbered stream.
struct Reading {
    std::vector<double> packetsPerRead;
    uint64_t bytes = 0, reads = 0, failed = 0, gaps = 0, missing = 0;
    double seconds = 0;
};

// Checks each block's number: a gap is a jump forward (blocks the device
// dropped or lost), a number seen before counts as one too.
void CheckNumbers(const char *data, size_t size, unsigned block, bool *started, uint32_t *expected, Reading *r)
{
    for (size_t at = 0; at + 4 <= size; at += block) {
        uint32_t number;
        std::memcpy(&number, data + at, 4);
        if (*started && number != *expected) {
            ++r->gaps;
            if (number > *expected)
                r->missing += number - *expected;
        }
        *started = true;
        *expected = number + 1;
    }
}

// Reads a numbered stream through a session for seconds.
Reading ReadSession(QuorvelSession session, size_t length, unsigned block, unsigned packet, double seconds)
{
    Reading r;
    std::vector<char> buffer(length);
    bool started = false;
    uint32_t expected = 0;
    const double start = NowUs();
    while (NowUs() - start < seconds * 1e6) {
        unsigned long got = 0;
        ++r.reads;
        if (ReadSessionPort(session, 2, buffer.data(), (unsigned long)length, 1000, &got) != 0) {
            ++r.failed;
            continue;
        }
        r.bytes += got;
        r.packetsPerRead.push_back(double((got + packet - 1) / packet));
        CheckNumbers(buffer.data(), got, block, &started, &expected, &r);
    }
    r.seconds = (NowUs() - start) / 1e6;
    return r;
}

// Reads a pipe by its path with a raw overlapped reader, length at a time.
Reading ReadRaw(const std::string &path, size_t length, unsigned packet, double seconds)
{
    Reading r;
    HANDLE pipe = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<char> buffer(length);
    const double start = NowUs();
    while (pipe != INVALID_HANDLE_VALUE && NowUs() - start < seconds * 1e6) {
        OVERLAPPED ov = {};
        ov.hEvent = event;
        DWORD n = 0;
        ++r.reads;
        if (!ReadFile(pipe, buffer.data(), DWORD(length), nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
            ++r.failed;
            break;
        }
        if (WaitForSingleObject(event, 1000) != WAIT_OBJECT_0)
            CancelIo(pipe);
        if (!GetOverlappedResult(pipe, &ov, &n, TRUE)) {
            ++r.failed;
            continue;
        }
        r.bytes += n;
        r.packetsPerRead.push_back(double((n + packet - 1) / packet));
    }
    r.seconds = (NowUs() - start) / 1e6;
    if (pipe != INVALID_HANDLE_VALUE)
        CloseHandle(pipe);
    CloseHandle(event);
    return r;
}

// A session's reads of a stream the device plays from script: what they
// got, the CPU figures around them, and how long the unplug took after.
struct SessionRun {
    Reading reading;
    Cpu before, after;
    double unplugMs = 0;
    std::string pid;   // the device's, on Linux
    std::string error; // when the device or the session did not open
};

SessionRun RunSession(const std::string &script, size_t length, unsigned block, unsigned packet, double seconds,
                      const Options &options)
{
    SessionRun run;
    VirtualDevice device;
    if (!PlugWith(device, script)) {
        run.error = "the device did not plug in";
        return run;
    }
    QuorvelSession session = nullptr;
    if (OpenSession(0, &session) != 0) {
        run.error = "OpenSession failed: " + std::to_string(GetLastError());
        return run;
    }
    run.pid = LinuxPid("quorvel_device.exe");
    run.before = CpuNow(run.pid, options);
    run.reading = ReadSession(session, length, block, packet, seconds);
    run.after = CpuNow(run.pid, options);
    CloseSession(session);
    const double unplug = NowUs();
    device.Unplug();
    run.unplugMs = (NowUs() - unplug) / 1000;
    return run;
}

void ThinReads(const Options &options)
{
    const double seconds = options.quick ? 5 : 60;
    const double rate = 19000;
    std::printf("## 1. 64-byte packets at 19,000 a second, read 4 KiB at a time by a session, %.0f s\n\n",
                seconds);
    const SessionRun run = RunSession("stream data on PIPE02 counter block 64 rate 19000 per second numbered running\n",
                                      4096, 64, 64, seconds, options);
    if (!run.error.empty()) {
        std::printf("%s\n\n", run.error.c_str());
        return;
    }
    const Reading &r = run.reading;
    std::printf("| figure | measured | reference |\n|---|---|---|\n");
    std::printf("| packets a read, median | %.0f | a driver's read: 64 |\n", Median(r.packetsPerRead));
    std::printf("| packets a read, p10 / p90 | %.0f / %.0f | |\n", Quantile(r.packetsPerRead, 0.1),
                Quantile(r.packetsPerRead, 0.9));
    std::printf("| reads a second | %.0f | %.0f at 64 packets a read |\n", double(r.reads) / r.seconds,
                rate / 64);
    std::printf("| packets a second received | %.0f | the stream's rate: %.0f |\n",
                double(r.bytes) / 64 / r.seconds, rate);
    std::printf("| gaps (blocks missing) | %llu (%llu) | |\n", (unsigned long long)r.gaps,
                (unsigned long long)r.missing);
    std::printf("| reads failed or timed out | %llu | 0 |\n", (unsigned long long)r.failed);
    std::printf("| CPU of a core: device | %s | |\n", Share(run.before.device, run.after.device, r.seconds).c_str());
    WriteFigure(options.figures, "device 19,000/s stream: packets a read, median", Spread{{Median(r.packetsPerRead)}});
    WriteFigure(options.figures, "device 19,000/s stream: gaps and failed reads", Spread{{double(r.gaps + r.failed)}});
    if (run.before.device >= 0 && run.after.device >= 0)
        WriteFigure(options.figures, "device 19,000/s stream: device CPU % of a core",
                    Spread{{100.0 * (run.after.device - run.before.device) / r.seconds}});
    std::printf("| CPU of a core: this program | %s | |\n",
                Share(run.before.program, run.after.program, r.seconds).c_str());
    std::printf("| CPU of a core: wineserver | %s | |\n\n",
                Share(run.before.server, run.after.server, r.seconds).c_str());
    std::printf("(CPU from /proc: the device's pid %s, this program's %s, wineserver's %lu)\n\n", run.pid.c_str(),
                LinuxPid("quorvel_device_stream_bench.exe").c_str(), options.wineserver);
}

void HighSpeed(const Options &options)
{
    const double seconds = options.quick ? 5 : 60;
    std::printf("## 2. 512-byte blocks at 104,000 a second (53.2 MB/s), read 64 KiB at a time, %.0f s, three "
                "plug-ins\n\n| plug-in | MB/s | sent MB/s | gaps (blocks missing) | reads failed | device CPU |\n"
                "|---|---|---|---|---|---|\n",
                seconds);
    // 104,000 blocks of 512 bytes a second.
    constexpr double SENT_MB_PER_S = 53.248;
    Spread received;
    double faults = 0;
    for (int plug = 1; plug <= 3; ++plug) {
        const SessionRun run = RunSession("packet PIPE02 512\n"
                                          "stream data on PIPE02 counter block 512 rate 104000 per second numbered "
                                          "running\n",
                                          65536, 512, 512, seconds, options);
        if (!run.error.empty()) {
            std::printf("| %d | %s | | | | |\n", plug, run.error.c_str());
            continue;
        }
        const Reading &r = run.reading;
        std::printf("| %d | %.1f | 53.2 | %llu (%llu) | %llu | %s (unplugged in %.0f ms) |\n", plug,
                    double(r.bytes) / 1e6 / r.seconds, (unsigned long long)r.gaps, (unsigned long long)r.missing,
                    (unsigned long long)r.failed, Share(run.before.device, run.after.device, r.seconds).c_str(),
                    run.unplugMs);
        received.rounds.push_back(double(r.bytes) / 1e6 / r.seconds / SENT_MB_PER_S);
        faults += double(r.gaps + r.failed);
    }
    std::printf("\n");
    WriteFigure(options.figures, "device 53.2 MB/s stream: received/sent", received);
    WriteFigure(options.figures, "device 53.2 MB/s stream: gaps and failed reads", Spread{{faults}});
}

// One round of the device's 64-byte stream at the language's highest rate,
// read raw: MB/s, and the device's CPU share into *cpu.
double DeviceCeiling(double seconds, const Options &options, std::string *cpu)
{
    VirtualDevice device;
    if (!PlugWith(device, "stream data on PIPE02 counter block 64 rate 1000000 per second numbered running\n"))
        return 0;
    char path[512];
    unsigned long openError = 0;
    if (GetDevicePath(0, path, sizeof path, &openError) != 0)
        return 0;
    const std::string pid = LinuxPid("quorvel_device.exe");
    const Cpu before = CpuNow(pid, options);
    const Reading r = ReadRaw(std::string(path) + "\\PIPE02", 65536, 64, seconds);
    const Cpu after = CpuNow(pid, options);
    *cpu = Share(before.device, after.device, r.seconds);
    return double(r.bytes) / 1e6 / r.seconds;
}

void Ceiling(const Options &options)
{
    const double seconds = options.quick ? 2 : 5;
    const int rounds = options.quick ? 3 : 5; // two runs of 2 rounds had this ratio 47% apart
    const size_t piece = OFFER_PACKETS * 64;
    std::printf("## 3. The most a raw reader gets, 64 KiB reads, %d interleaved rounds of %.0f s\n\n"
                "| round | a pipe written in %zu-byte pieces, %d pending: MB/s | the device's 64-byte stream at "
                "1,000,000 a second: MB/s | device CPU | ratio |\n|---|---|---|---|---|\n",
                rounds, seconds, piece, MAX_PIECES);
    Spread ratio;
    for (int round = 1; round <= rounds; ++round) {
        PiecePipe reference;
        if (!reference.Start("quorvel_stream_bench", piece, MAX_PIECES)) {
            std::printf("| %d | the reference pipe did not start | | | |\n", round);
            continue;
        }
        const Reading r = ReadRaw(reference.Path(), 65536, 64, seconds);
        reference.Stop();
        const double referenceMBs = double(r.bytes) / 1e6 / r.seconds;
        std::string cpu;
        const double mbs = DeviceCeiling(seconds, options, &cpu);
        if (referenceMBs > 0)
            ratio.rounds.push_back(mbs / referenceMBs);
        std::printf("| %d | %.1f | %.1f | %s | %.2f |\n", round, referenceMBs, mbs, cpu.c_str(),
                    referenceMBs > 0 ? mbs / referenceMBs : 0);
    }
    std::printf("\nthe device beside the pipe: median %.2f (lowest %.2f, highest %.2f)\n\n", ratio.Mid(), ratio.Low(),
                ratio.High());
    WriteFigure(options.figures, "device 64-byte stream/pieced pipe, raw reader", ratio);
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--short")
            options.quick = true;
        else if (arg == "--wineserver-pid" && i + 1 < argc)
            options.wineserver = std::strtoul(argv[++i], nullptr, 10);
        else if (arg == "--clk-tck" && i + 1 < argc)
            options.clockTick = std::strtod(argv[++i], nullptr);
        else if (arg == "--section" && i + 1 < argc)
            options.section = std::atoi(argv[++i]);
        else if (arg == "--figures" && i + 1 < argc)
            options.figures = std::fopen(argv[++i], "w");
        else {
            std::fprintf(stderr, "usage: quorvel_device_stream_bench [--short] [--section 1|2|3] [--wineserver-pid N] "
                                 "[--clk-tck N] [--figures FILE.tsv]\n");
            return 2;
        }
    }
    std::printf("# The virtual device's streams (%s)\n\n", options.quick ? "short run" : "full run");
    if (options.section == 0 || options.section == 1)
        ThinReads(options);
    if (options.section == 0 || options.section == 2)
        HighSpeed(options);
    if (options.section == 0 || options.section == 3)
        Ceiling(options);
    if (options.figures != nullptr)
        std::fclose(options.figures);
    return 0;
}
