#pragma once
// What the benchmark's parts share: the DLL's exports loaded on the fake
// platform or the real one, timing, paired samples of the library and its
// hand-written baseline, and the figures each part hands to the report.
#include <windows.h>

#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "exports.h"
#include "quorvel.h"
#include "stats.h"

extern const char FAKE_DEVICE[];
extern const char VIRTUAL_DEVICE[];
// The old transfers, then their Ex calls in the same order.
constexpr int PER_CALL_EXPORTS = 8;
extern const char *const kExports[PER_CALL_EXPORTS];

// Every ratio is measured this many times, in interleaved rounds.
constexpr int ROUNDS = 7;

using Exports = QuorvelExports;

// Loads Quorvel.DLL; onFake: its imports redirected to the fake platform.
Exports Load(bool onFake);
long FileSize(HMODULE module);

inline double TimeUs(const std::function<void()> &f)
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

struct ScanFigure {
    int interfaces;
    double usPerInterface;
};

// Each sample times enough scans to probe SCAN_PROBES_PER_SAMPLE interfaces
// (several milliseconds): a single scan of one interface takes a few
// microseconds, close to the timer's own noise and to one context switch.
constexpr int SCAN_PROBES_PER_SAMPLE = 2048;
constexpr int SCAN_SAMPLES_PER_ROUND = 7;
constexpr int kScanSizes[] = {1, 16, 256, 1024};

struct TimeoutFigure {
    DWORD timeout;
    double libMedian, libP99, directMedian, directP99;
};

struct StagingFigure {
    DWORD size;
    double read1, read2;
    double stagingAlone; // a zeroed block of the size taken, filled by a copy, freed
    int failures;
};

struct Results {
    std::vector<PairRounds> onFake, onDevice;
    std::vector<std::vector<double>> scanPerInterface; // per size, one figure per round
    Spread scanGrowth;                                 // per interface at 1024 over at 16
    std::vector<std::pair<std::string, size_t>> heap;
    double eventAlone = 0;
    std::vector<StagingFigure> staging; // the median round's times, all rounds' failures
    std::vector<Spread> stagingRatio;
    std::vector<TimeoutFigure> timeouts;
    long dllFileSize = 0;
};

// Each answers false, having said why, when the platform did not come up.
bool MeasureOnFake(Results *results);
bool MeasureOnDevice(Results *results);
void WriteReport(const Results &results, const std::string &outDir);
