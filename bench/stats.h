#pragma once
// Timing and order statistics for the benchmark.
#include <windows.h>

#include <algorithm>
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
