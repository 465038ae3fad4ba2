// Measures what users of Quorvel.DLL care about, each figure beside a
// baseline taken in the same run: the library's cost per call against the
// fake platform and against the virtual device (beside the same platform
// calls made by hand), time-out precision, ReadPort2's staging, the scan's
// growth with the number of interfaces, and memory. Prints a table and
// writes results.md and the data files for the plot into the folder given.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "iat.h"
#include "platform_api.h"
#include "quorvel.h"
#include "stats.h"
#include "virtual_device.h"

namespace {

const char FAKE_DEVICE[] = "\\\\?\\usb#vid_1234&pid_0001#5&1a2b3c&0&1#{77f49320-16ef-11d2-ad51-006097b514dd}";
const char VIRTUAL_DEVICE[] = "\\\\?\\root#quorvel#0001#{77f49320-16ef-11d2-ad51-006097b514dd}";

struct Exports {
    HMODULE module = nullptr;
    decltype(&::ReadPort1) ReadPort1;
    decltype(&::ReadPort2) ReadPort2;
    decltype(&::WritePort1) WritePort1;
    decltype(&::WritePort2) WritePort2;
    decltype(&::USBInit) USBInit;
};

template <typename F>
void Get(HMODULE m, const char *name, F &f)
{
    f = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}

Exports Load(bool onFake)
{
    Exports e;
    e.module = LoadLibraryA("Quorvel.DLL");
    if (e.module == nullptr) {
        std::fprintf(stderr, "cannot load Quorvel.DLL\n");
        ExitProcess(1);
    }
    if (onFake)
        RedirectImports(e.module, fake::Replacements());
    Get(e.module, "ReadPort1", e.ReadPort1);
    Get(e.module, "ReadPort2", e.ReadPort2);
    Get(e.module, "WritePort1", e.WritePort1);
    Get(e.module, "WritePort2", e.WritePort2);
    Get(e.module, "USBInit", e.USBInit);
    return e;
}

double TimeUs(const std::function<void()> &f)
{
    const double t0 = NowUs();
    f();
    return NowUs() - t0;
}

struct Pair {
    std::vector<double> lib, direct;
    int failures = 0;
    double Ratio() const { return Median(lib) / Median(direct); }
};

std::string Fmt(const char *format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "1.003 (0.981-1.020)": the median round and the lowest and highest.
std::string FmtSpread(const Spread &r)
{
    return Fmt("%.3f", r.Mid()) + " (" + Fmt("%.3f", r.Low()) + "-" + Fmt("%.3f", r.High()) + ")";
}

// Several rounds of one kind of measurement, each round's medians kept
// apart so that each ratio gets one figure per round; the samples of all
// rounds are pooled for the medians in microseconds.
struct PairRounds {
    Pair pooled;
    Spread ratio;
    void Add(const Pair &round)
    {
        pooled.lib.insert(pooled.lib.end(), round.lib.begin(), round.lib.end());
        pooled.direct.insert(pooled.direct.end(), round.direct.begin(), round.direct.end());
        pooled.failures += round.failures;
        ratio.rounds.push_back(round.Ratio());
    }
};

struct Report {
    std::ostringstream md;
    std::vector<std::string> targets;
    void Line(const std::string &s)
    {
        std::printf("%s\n", s.c_str());
        md << s << "\n";
    }
    void Target(const std::string &what, bool met, const std::string &figure)
    {
        targets.push_back(std::string(met ? "| met | " : "| **missed** | ") + what + " | " + figure + " |");
    }
};

const char *const kExports[] = {"ReadPort1", "ReadPort2", "WritePort1", "WritePort2"};

// Every ratio is measured this many times, in interleaved rounds.
constexpr int ROUNDS = 7;

// --- The library's own cost, on the fake platform --------------------------

void Script()
{
    fake::Interface i;
    i.path = FAKE_DEVICE;
    fake::Scripted().interfaces = {i};
}

std::vector<Pair> PerCallOnFake(const Exports &e, int iterations)
{
    const PlatformApi api = FakePlatform();
    std::vector<Pair> pairs(4);
    char buffer[256] = {};
    const char data[16] = "0123456789abcde";
    std::vector<std::function<int()>> lib = {
        [&] { return e.ReadPort1(buffer, 100, 1000); }, [&] { return e.ReadPort2(buffer, 100, 1000); },
        [&] { return e.WritePort1(data, 16, 0); }, [&] { return e.WritePort2(data, 16, 0); }};
    std::vector<std::function<int()>> direct = {
        [&] { return DirectRead(api, FAKE_DEVICE, "PIPE00", buffer, 100, 1000, false); },
        [&] { return DirectRead(api, FAKE_DEVICE, "PIPE02", buffer, 100, 1000, true); },
        [&] { return DirectWrite(api, FAKE_DEVICE, "PIPE01", data, 16); },
        [&] { return DirectWrite(api, FAKE_DEVICE, "PIPE03", data, 16); }};
    for (int i = 0; i < iterations; ++i) {
        if (i % 100 == 0) {
            fake::Reset(); // keeps the call log short; the DLL keeps its path
            Script();
        }
        for (size_t x = 0; x < 4; ++x) {
            int a = 0, b = 0;
            const bool libFirst = i % 2 == 0;
            if (libFirst)
                pairs[x].lib.push_back(TimeUs([&] { a = lib[x](); }));
            pairs[x].direct.push_back(TimeUs([&] { b = direct[x](); }));
            if (!libFirst)
                pairs[x].lib.push_back(TimeUs([&] { a = lib[x](); }));
            pairs[x].failures += (a != 0) + (b != 0);
        }
    }
    return pairs;
}

struct ScanFigure {
    int interfaces;
    double usPerInterface;
};

// Each sample times enough scans to probe SCAN_PROBES_PER_SAMPLE interfaces
// (several milliseconds): a single scan of one interface takes a few
// microseconds, close to the timer's own noise and to one context switch.
constexpr int SCAN_PROBES_PER_SAMPLE = 2048;
constexpr int SCAN_SAMPLES_PER_ROUND = 7;
const int kScanSizes[] = {1, 16, 256, 1024};

// One sample: the cost per interface of scans over n interfaces, the last
// one opening.
double ScanSample(const Exports &e, int n)
{
    std::vector<fake::Interface> list(n);
    fake::Reset(); // the fake logs every call: a fresh log per sample
    for (int i = 0; i < n; ++i) {
        list[i].path = std::string(FAKE_DEVICE) + "#" + std::to_string(i);
        if (i + 1 < n)
            fake::Scripted().openErrors[list[i].path] = ERROR_SHARING_VIOLATION;
    }
    fake::Scripted().interfaces = list;
    const int scans = SCAN_PROBES_PER_SAMPLE / n > 0 ? SCAN_PROBES_PER_SAMPLE / n : 1;
    int failed = 0;
    const double us = TimeUs([&] {
        for (int k = 0; k < scans; ++k)
            failed += e.USBInit() != 0;
    });
    if (failed != 0)
        std::fprintf(stderr, "USBInit over %d interfaces failed %d times\n", n, failed);
    return us / scans / n;
}

// One round: the median cost per interface at each size. The sizes take
// turns sample by sample, so that a change of load within the round reaches
// all of them alike.
std::vector<ScanFigure> ScanRound(const Exports &e)
{
    std::vector<std::vector<double>> samples(std::size(kScanSizes));
    for (int r = 0; r < SCAN_SAMPLES_PER_ROUND; ++r)
        for (size_t i = 0; i < std::size(kScanSizes); ++i)
            samples[i].push_back(ScanSample(e, kScanSizes[i]));
    std::vector<ScanFigure> out;
    for (size_t i = 0; i < std::size(kScanSizes); ++i)
        out.push_back({kScanSizes[i], Median(samples[i])});
    fake::Reset();
    return out;
}

// Heap bytes one call takes, read off the fake's log.
std::vector<std::pair<std::string, size_t>> HeapPerCall(const Exports &e)
{
    std::vector<std::pair<std::string, size_t>> out;
    char buffer[256];
    const char data[16] = "0123456789abcde";
    std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"USBInit (one interface)", [&] { e.USBInit(); }},
        {"ReadPort1 (100 bytes)", [&] { e.ReadPort1(buffer, 100, 1000); }},
        {"ReadPort2 (100 bytes)", [&] { e.ReadPort2(buffer, 100, 1000); }},
        {"WritePort1 (16 bytes)", [&] { e.WritePort1(data, 16, 0); }},
        {"WritePort2 (16 bytes)", [&] { e.WritePort2(data, 16, 0); }}};
    for (auto &c : calls) {
        fake::Reset();
        Script();
        c.second();
        size_t bytes = 0;
        for (const fake::Call &call : fake::CallsTo("HeapAlloc"))
            bytes += call.args[2];
        out.push_back({c.first, bytes});
    }
    fake::Reset();
    return out;
}

// --- Against the virtual device --------------------------------------------

std::vector<Pair> PerCallOnDevice(const Exports &e, int iterations)
{
    const PlatformApi api = RealPlatform();
    std::vector<Pair> pairs(4);
    const char data[17] = "0123456789abcdef";
    char back[64];
    // Each read takes the block its write left; the pipes alternate, since
    // Wine refuses back-to-back opens of one pipe within a tick.
    for (int i = 0; i < iterations; ++i) {
        const bool libFirst = i % 2 == 0;
        for (int round = 0; round < 2; ++round) {
            const bool lib = (round == 0) == libFirst;
            for (int port = 0; port < 2; ++port) {
                Pair &w = pairs[2 + port];
                Pair &r = pairs[port];
                const char *wpipe = port == 0 ? "PIPE01" : "PIPE03";
                const char *rpipe = port == 0 ? "PIPE00" : "PIPE02";
                int a = 0, b = 0;
                const double tw = TimeUs([&] {
                    a = lib ? (port == 0 ? e.WritePort1(data, 16, 0) : e.WritePort2(data, 16, 0))
                            : DirectWrite(api, VIRTUAL_DEVICE, wpipe, data, 16);
                });
                const double tr = TimeUs([&] {
                    b = lib ? (port == 0 ? e.ReadPort1(back, 16, 2000) : e.ReadPort2(back, 16, 2000))
                            : DirectRead(api, VIRTUAL_DEVICE, rpipe, back, 16, 2000, port == 1);
                });
                (lib ? w.lib : w.direct).push_back(tw);
                (lib ? r.lib : r.direct).push_back(tr);
                w.failures += a != 0;
                r.failures += b != 0;
            }
        }
    }
    return pairs;
}

struct TimeoutFigure {
    DWORD timeout;
    double libMedian, libP99, directMedian, directP99;
};

std::vector<TimeoutFigure> TimeoutPrecision(const Exports &e)
{
    const PlatformApi api = RealPlatform();
    std::vector<TimeoutFigure> out;
    char buffer[16];
    for (DWORD t : {1u, 10u, 50u, 100u, 500u}) {
        // At least 100 samples up to 100 ms, so that the 99th percentile is
        // not simply the one worst wake-up.
        const int reps = t >= 500 ? 20 : t >= 50 ? 100 : 300;
        std::vector<double> lib, direct;
        for (int i = 0; i < reps * 3 && (lib.size() < size_t(reps) || direct.size() < size_t(reps)); ++i) {
            const bool useLib = i % 2 == 0;
            const double us = TimeUs([&] {
                if (useLib)
                    e.ReadPort1(buffer, sizeof buffer, t);
                else
                    DirectRead(api, VIRTUAL_DEVICE, "PIPE00", buffer, sizeof buffer, t, false);
            });
            // An open refused by Wine ends at once, well before the time-out.
            if (us >= 1000.0 * t - 500.0)
                (useLib ? lib : direct).push_back(us / 1000.0 - t);
            Sleep(5);
        }
        out.push_back({t, Median(lib), Quantile(lib, 0.99), Median(direct), Quantile(direct, 0.99)});
    }
    return out;
}

struct StagingFigure {
    DWORD size;
    double read1, read2;
    double stagingAlone; // a zeroed block of the size taken, filled by a copy, freed
    int failures;
};

double StagingAlone(DWORD size, int reps)
{
    std::vector<char> source(size, 's');
    std::vector<double> samples;
    for (int i = 0; i < reps; ++i) {
        samples.push_back(TimeUs([&] {
            void *block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
            std::memcpy(block, source.data(), size);
            HeapFree(GetProcessHeap(), 0, block);
        }));
    }
    return Median(samples);
}

// One round at each size: ReadPort1 and ReadPort2 alternating, each after
// the write that feeds it.
std::vector<StagingFigure> StagingRound(const Exports &e, int reps, int repsAt1MiB)
{
    std::vector<StagingFigure> out;
    for (DWORD size : {64u, 4096u, 65536u, 1048576u}) {
        const int n = size >= 1048576 ? repsAt1MiB : reps;
        std::vector<char> data(size, 'q'), back(size);
        std::vector<double> r1, r2;
        int failures = 0;
        auto read1 = [&] {
            failures += e.WritePort1(data.data(), size, 0) != 0;
            int a = 0;
            r1.push_back(TimeUs([&] { a = e.ReadPort1(back.data(), size, 5000); }));
            failures += a != 0;
        };
        auto read2 = [&] {
            failures += e.WritePort2(data.data(), size, 0) != 0;
            int b = 0;
            r2.push_back(TimeUs([&] { b = e.ReadPort2(back.data(), size, 5000); }));
            failures += b != 0;
        };
        for (int i = 0; i < n; ++i) {
            if (i % 2 == 0) {
                read1();
                read2();
            } else {
                read2();
                read1();
            }
        }
        out.push_back({size, Median(r1), Median(r2), 0, failures});
    }
    return out;
}

// What the fake platform's read costs beyond its write: the library's read
// makes a real event (CreateEventA), the fake completes the read by setting
// it (SetEvent), and the library closes it; each is a round trip to the
// wineserver. The fake's files and writes never leave the process.
double RealEventAlone(int reps)
{
    std::vector<double> samples;
    for (int i = 0; i < reps; ++i) {
        samples.push_back(TimeUs([] {
            HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            SetEvent(event);
            CloseHandle(event);
        }));
    }
    return Median(samples);
}

long FileSize(HMODULE module)
{
    char path[MAX_PATH];
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (GetModuleFileNameA(module, path, MAX_PATH) == 0 || !GetFileAttributesExA(path, GetFileExInfoStandard, &info))
        return -1;
    return long(info.nFileSizeLow);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string outDir = argc > 1 ? argv[1] : ".";
    Report report;

    // On the fake platform.
    Exports fakeDll = Load(true);
    Script();
    if (fakeDll.USBInit() != 0) {
        std::fprintf(stderr, "USBInit on the fake platform failed\n");
        return 1;
    }
    // Rounds interleave the kinds of measurement, so that a change of load
    // during the run reaches all of them, and each ratio has one figure per round.
    std::printf("measuring on the fake platform, %d rounds...\n", ROUNDS);
    std::vector<PairRounds> onFake(4);
    std::vector<std::vector<double>> scanPerInterface(std::size(kScanSizes));
    Spread scanGrowth;
    for (int round = 0; round < ROUNDS; ++round) {
        Script();
        const std::vector<Pair> calls = PerCallOnFake(fakeDll, 500);
        for (int x = 0; x < 4; ++x)
            onFake[x].Add(calls[x]);
        const std::vector<ScanFigure> scan = ScanRound(fakeDll);
        for (size_t i = 0; i < scan.size(); ++i)
            scanPerInterface[i].push_back(scan[i].usPerInterface);
        scanGrowth.rounds.push_back(scan.back().usPerInterface / scan[1].usPerInterface);
    }
    Script();
    const std::vector<std::pair<std::string, size_t>> heap = HeapPerCall(fakeDll);
    FreeLibrary(fakeDll.module);
    const double eventAlone = RealEventAlone(2000);

    // On the virtual device.
    Exports dll = Load(false);
    VirtualDevice device;
    std::printf("measuring against the virtual device, %d rounds...\n", ROUNDS);
    if (!device.Plug() || dll.USBInit() != 0) {
        std::fprintf(stderr, "the virtual device did not come up\n");
        return 1;
    }
    std::vector<PairRounds> onDevice(4);
    std::vector<std::vector<StagingFigure>> stagingRounds;
    for (int round = 0; round < ROUNDS; ++round) {
        const std::vector<Pair> calls = PerCallOnDevice(dll, 300);
        for (int x = 0; x < 4; ++x)
            onDevice[x].Add(calls[x]);
        stagingRounds.push_back(StagingRound(dll, 100, 12));
    }
    // Per size: the median round's times, every round's ratio, all failures.
    std::vector<StagingFigure> staging = stagingRounds[0];
    std::vector<Spread> stagingRatio(staging.size());
    for (size_t i = 0; i < staging.size(); ++i) {
        std::vector<double> r1, r2;
        staging[i].failures = 0;
        for (const std::vector<StagingFigure> &round : stagingRounds) {
            r1.push_back(round[i].read1);
            r2.push_back(round[i].read2);
            stagingRatio[i].rounds.push_back(round[i].read2 / round[i].read1);
            staging[i].failures += round[i].failures;
        }
        staging[i].read1 = Median(r1);
        staging[i].read2 = Median(r2);
        staging[i].stagingAlone = StagingAlone(staging[i].size, staging[i].size >= 1048576 ? 40 : 200);
    }
    device.Unplug();
    std::printf("measuring time-outs on a silent device...\n\n");
    if (!device.Plug("--silent") || dll.USBInit() != 0) {
        std::fprintf(stderr, "the silent virtual device did not come up\n");
        return 1;
    }
    const std::vector<TimeoutFigure> timeouts = TimeoutPrecision(dll);
    device.Unplug();

    // The report.
    report.Line("## Per-call cost: the library beside the same platform calls made by hand");
    report.Line("");
    report.Line("Medians in microseconds over all rounds, library and hand-written sequence interleaved; each ratio");
    report.Line("is the median of " + std::to_string(ROUNDS) + " rounds' ratios, with the lowest and highest round.");
    report.Line("");
    report.Line("| Export | fake: library | fake: direct | fake: ratio (spread) | device: library | device: direct | device: ratio (spread) | failed calls |");
    report.Line("|---|---|---|---|---|---|---|---|");
    std::ofstream percall(outDir + "/percall.dat");
    percall << "# export fake_lib fake_direct device_lib device_direct\n";
    for (int x = 0; x < 4; ++x) {
        const Pair &f = onFake[x].pooled, &d = onDevice[x].pooled;
        report.Line(std::string("| ") + kExports[x] + " | " + Fmt("%.2f", Median(f.lib)) + " | " +
                    Fmt("%.2f", Median(f.direct)) + " | " + FmtSpread(onFake[x].ratio) + " | " +
                    Fmt("%.1f", Median(d.lib)) + " | " + Fmt("%.1f", Median(d.direct)) + " | " +
                    FmtSpread(onDevice[x].ratio) + " | " + std::to_string(f.failures + d.failures) + " |");
        percall << kExports[x] << " " << Median(f.lib) << " " << Median(f.direct) << " " << Median(d.lib) << " "
                << Median(d.direct) << "\n";
        report.Target(std::string(kExports[x]) + " library / direct on the fake, median round at most 1.10",
                      onFake[x].ratio.Mid() <= 1.10, FmtSpread(onFake[x].ratio));
        report.Target(std::string(kExports[x]) + " library / direct on the virtual device, median round at most 1.02",
                      onDevice[x].ratio.Mid() <= 1.02, FmtSpread(onDevice[x].ratio));
    }
    report.Line("");
    report.Line("Why a read on the fake platform costs more than a write: the fake keeps files and writes inside the");
    report.Line("process, but a read's event is a real one, created, set when the fake completes the read, and");
    report.Line("closed, each a round trip to the wineserver. Those three calls alone, with no read: " +
                Fmt("%.2f", eventAlone) + " us.");
    report.Line("");
    report.Line("## Time-out precision: ReadPort1 on a silent pipe beside a direct read with the same wait and cancel");
    report.Line("");
    report.Line("Overshoot past the time-out, in milliseconds.");
    report.Line("");
    report.Line("| Time-out (ms) | library median | library p99 | direct median | direct p99 |");
    report.Line("|---|---|---|---|---|");
    std::ofstream to(outDir + "/timeouts.dat");
    to << "# timeout lib_median lib_p99 direct_median direct_p99\n";
    for (const TimeoutFigure &t : timeouts) {
        report.Line("| " + std::to_string(t.timeout) + " | " + Fmt("%.2f", t.libMedian) + " | " + Fmt("%.2f", t.libP99) +
                    " | " + Fmt("%.2f", t.directMedian) + " | " + Fmt("%.2f", t.directP99) + " |");
        to << t.timeout << " " << t.libMedian << " " << t.libP99 << " " << t.directMedian << " " << t.directP99 << "\n";
        const double dm = t.libMedian - t.directMedian, dp = t.libP99 - t.directP99;
        report.Target("time-out " + std::to_string(t.timeout) + " ms: overshoot within 1 ms of direct (median, p99)",
                      dm <= 1.0 && dp <= 1.0, Fmt("%+.2f", dm) + " / " + Fmt("%+.2f", dp) + " ms");
    }

    report.Line("");
    report.Line("## Staging cost: ReadPort2 beside ReadPort1 (virtual device, loopback)");
    report.Line("");
    report.Line("Times are the median round's median; the ratio is the median of the rounds' ratios, with the lowest");
    report.Line("and highest round. The last column times the staging alone: a zeroed heap block of the size taken,");
    report.Line("filled by a copy and freed, with no transfer.");
    report.Line("");
    report.Line("| Size | ReadPort1 (us) | ReadPort2 (us) | ReadPort2 / ReadPort1 (spread) | failed calls | staging alone (us) |");
    report.Line("|---|---|---|---|---|---|");
    for (size_t i = 0; i < staging.size(); ++i) {
        const StagingFigure &s = staging[i];
        report.Line("| " + std::to_string(s.size) + " B | " + Fmt("%.1f", s.read1) + " | " + Fmt("%.1f", s.read2) +
                    " | " + FmtSpread(stagingRatio[i]) + " | " + std::to_string(s.failures) + " | " +
                    Fmt("%.1f", s.stagingAlone) + " |");
        if (s.size == 65536)
            report.Target("ReadPort2 / ReadPort1 at 64 KiB, median round at most 1.05", stagingRatio[i].Mid() <= 1.05,
                          FmtSpread(stagingRatio[i]));
    }

    report.Line("");
    report.Line("## Scan scaling: USBInit on the fake platform, the last interface opening");
    report.Line("");
    report.Line("Each sample times scans over " + std::to_string(SCAN_PROBES_PER_SAMPLE) +
                " interfaces in all (one scan of 1024, 2048 scans of 1); the figure is the median round's.");
    report.Line("");
    report.Line("| Interfaces | time per interface (us), median round | lowest round | highest round |");
    report.Line("|---|---|---|---|");
    std::ofstream sc(outDir + "/scan.dat");
    sc << "# interfaces us_per_interface\n";
    for (size_t i = 0; i < scanPerInterface.size(); ++i) {
        Spread perInterface{scanPerInterface[i]};
        report.Line("| " + std::to_string(kScanSizes[i]) + " | " + Fmt("%.2f", perInterface.Mid()) + " | " +
                    Fmt("%.2f", perInterface.Low()) + " | " + Fmt("%.2f", perInterface.High()) + " |");
        sc << kScanSizes[i] << " " << perInterface.Mid() << "\n";
    }
    report.Line("");
    report.Line("Cost per interface at 1024 over that at 16, per round: " + FmtSpread(scanGrowth) + ".");
    report.Target("scan cost per interface flat from 16 to 1024 (every round within 25%)", scanGrowth.Within(0.75, 1.25),
                  FmtSpread(scanGrowth));

    report.Line("");
    report.Line("## Memory");
    report.Line("");
    report.Line("| What | Bytes |");
    report.Line("|---|---|");
    report.Line("| Quorvel.DLL file size | " + std::to_string(FileSize(dll.module)) + " |");
    for (auto &h : heap)
        report.Line("| heap taken by one " + h.first + " | " + std::to_string(h.second) + " |");

    report.Line("");
    report.Line("## Targets");
    report.Line("");
    report.Line("| | Target | Figure |");
    report.Line("|---|---|---|");
    for (const std::string &t : report.targets)
        report.Line(t);

    std::ofstream(outDir + "/results.md") << "# Quorvel benchmark\n\n" << report.md.str();
    return 0;
}
