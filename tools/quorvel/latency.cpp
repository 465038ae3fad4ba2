#include "latency.h"

#include <algorithm>
#include <cmath>

namespace {

// Nearest rank: the smallest sample with at least fraction of all at or
// below it.
double Rank(const std::vector<double> &sorted, double fraction)
{
    size_t rank = size_t(std::ceil(fraction * double(sorted.size())));
    if (rank < 1)
        rank = 1;
    return sorted[rank - 1];
}

} // namespace

LatencySummary Summarise(std::vector<double> &samplesMs)
{
    LatencySummary s;
    if (samplesMs.empty())
        return s;
    std::sort(samplesMs.begin(), samplesMs.end());
    s.minMs = samplesMs.front();
    s.medianMs = Rank(samplesMs, 0.5);
    s.p99Ms = Rank(samplesMs, 0.99);
    s.maxMs = samplesMs.back();
    return s;
}
