// The report: tables in Markdown on the console and in results.md, and the
// data files that scripts/bench.sh plots.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bench.h"

namespace {

// format must take exactly one double; text beyond 63 characters would be cut off.
std::string Fmt(const char *format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "1.003 (0.981-1.020)": the median round and the lowest and highest.
std::string FmtSpread3(const Spread &r)
{
    return Fmt("%.3f", r.Mid()) + " (" + Fmt("%.3f", r.Low()) + "-" + Fmt("%.3f", r.High()) + ")";
}

struct Report {
    std::ostringstream md;
    void Line(const std::string &s)
    {
        std::printf("%s\n", s.c_str());
        md << s << "\n";
    }
};

} // namespace

void WriteReport(const Results &results, const std::string &outDir)
{
    Report report;
    const std::vector<PairRounds> &onFake = results.onFake, &onDevice = results.onDevice;
    const std::vector<std::vector<double>> &scanPerInterface = results.scanPerInterface;
    const Spread &scanGrowth = results.scanGrowth;
    const double eventAlone = results.eventAlone;
    const std::vector<StagingFigure> &staging = results.staging;
    const std::vector<Spread> &stagingRatio = results.stagingRatio;
    const std::vector<TimeoutFigure> &timeouts = results.timeouts;
    report.Line("## Per-call cost: the library beside the same platform calls made by hand");
    report.Line("");
    report.Line("Medians in microseconds over all rounds, library and hand-written sequence interleaved; each ratio");
    report.Line("is the median of " + std::to_string(ROUNDS) + " rounds' ratios, with the lowest and highest round.");
    report.Line("");
    report.Line("| Export | fake: library | fake: direct | fake: ratio (spread) | device: library | device: direct | device: ratio (spread) | failed calls |");
    report.Line("|---|---|---|---|---|---|---|---|");
    // The goals these figures are held to are the page's (bench/performance_doc.py).
    FILE *figures = OpenFigures(outDir + "/results.md");
    std::ofstream percall(outDir + "/percall.dat");
    percall << "# export fake_lib fake_direct device_lib device_direct\n";
    for (int x = 0; x < PER_CALL_EXPORTS; ++x) {
        const Pair &f = onFake[x].pooled, &d = onDevice[x].pooled;
        report.Line(std::string("| ") + kExports[x] + " | " + Fmt("%.2f", Median(f.lib)) + " | " +
                    Fmt("%.2f", Median(f.direct)) + " | " + FmtSpread3(onFake[x].ratio) + " | " +
                    Fmt("%.1f", Median(d.lib)) + " | " + Fmt("%.1f", Median(d.direct)) + " | " +
                    FmtSpread3(onDevice[x].ratio) + " | " + std::to_string(f.failures + d.failures) + " |");
        percall << kExports[x] << " " << Median(f.lib) << " " << Median(f.direct) << " " << Median(d.lib) << " "
                << Median(d.direct) << "\n";
        WriteFigure(figures, std::string("fake library/direct ") + kExports[x], onFake[x].ratio);
        WriteFigure(figures, std::string("device library/direct ") + kExports[x], onDevice[x].ratio);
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
        // One figure each: the time-outs are measured in one run of samples.
        WriteFigure(figures, "time-out " + std::to_string(t.timeout) + " ms overshoot library-direct median ms",
                    Spread{{t.libMedian - t.directMedian}});
        WriteFigure(figures, "time-out " + std::to_string(t.timeout) + " ms overshoot library-direct p99 ms",
                    Spread{{t.libP99 - t.directP99}});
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
                    " | " + FmtSpread3(stagingRatio[i]) + " | " + std::to_string(s.failures) + " | " +
                    Fmt("%.1f", s.stagingAlone) + " |");
        WriteFigure(figures, "ReadPort2/ReadPort1 " + std::to_string(s.size) + " B", stagingRatio[i]);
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
    report.Line("Cost per interface at 1024 over that at 16, per round: " + FmtSpread3(scanGrowth) + ".");
    WriteFigure(figures, "scan per interface 1024/16", scanGrowth);

    report.Line("");
    report.Line("## Memory");
    report.Line("");
    report.Line("| What | Bytes |");
    report.Line("|---|---|");
    report.Line("| Quorvel.DLL file size | " + std::to_string(results.dllFileSize) + " |");
    for (auto &h : results.heap)
        report.Line("| heap taken by one " + h.first + " | " + std::to_string(h.second) + " |");

    WriteFigure(figures, "Quorvel.DLL bytes", Spread{{double(results.dllFileSize)}});
    if (figures != nullptr)
        std::fclose(figures);

    std::ofstream(outDir + "/results.md") << "# Quorvel benchmark\n\n" << report.md.str();
}
