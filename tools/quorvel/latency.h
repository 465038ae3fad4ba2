#pragma once
// Round-trip times of a loop run, and the figures its report gives.
#include <vector>

struct LatencySummary {
    double minMs = 0, medianMs = 0, p99Ms = 0, maxMs = 0;
};

// Nearest-rank figures of the samples (milliseconds); all 0 when there are
// none. Sorts the samples.
LatencySummary Summarise(std::vector<double> &samplesMs);
