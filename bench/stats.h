#pragma once
// Timing and order statistics for the benchmark.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

inline double NowUs()
{
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1e6 * double(now.QuadPart) / double(freq.QuadPart);
}

// The p-th quantile (0..1) by nearest rank; 0 for no samples.
inline double Quantile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    size_t rank = size_t(p * double(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

inline double Median(const std::vector<double> &samples)
{
    return Quantile(samples, 0.5);
}

// One ratio measured in several rounds: its median, lowest and highest. On a
// loaded machine a single round can land on either side of 1 by a few per
// cent; the spread says how far one round is to be trusted.
struct Spread {
    std::vector<double> rounds;
    double Mid() const { return Median(rounds); }
    double Low() const { return rounds.empty() ? 0 : *std::min_element(rounds.begin(), rounds.end()); }
    double High() const { return rounds.empty() ? 0 : *std::max_element(rounds.begin(), rounds.end()); }
    // Whether every round lies within [low, high].
    bool Within(double low, double high) const { return !rounds.empty() && Low() >= low && High() <= high; }
};

// The figures file beside a report (its .md name with .tsv), from which
// bench/performance_doc.py makes docs/performance.md and
// bench/compare_runs.py compares two runs: one line a figure, its name, the
// median, lowest and highest round, and the number of rounds, tab-separated.
inline FILE *OpenFigures(const std::string &reportPath)
{
    const size_t dot = reportPath.rfind(".md");
    if (dot == std::string::npos || dot + 3 != reportPath.size())
        return nullptr;
    return std::fopen((reportPath.substr(0, dot) + ".tsv").c_str(), "w");
}

// The figure is mid, the spread's rounds beside it.
inline void WriteFigure(FILE *figures, const std::string &name, double mid, const Spread &spread)
{
    if (figures == nullptr || spread.rounds.empty())
        return;
    std::fprintf(figures, "%s\t%.4f\t%.4f\t%.4f\t%zu\n", name.c_str(), mid, spread.Low(), spread.High(),
                 spread.rounds.size());
}

inline void WriteFigure(FILE *figures, const std::string &name, const Spread &spread)
{
    WriteFigure(figures, name, spread.Mid(), spread);
}

// "1.02 (0.95-1.10)": the median round, the lowest and the highest.
inline std::string FmtSpread(const Spread &s)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", s.Mid(), s.Low(), s.High());
    return text;
}
