#pragma once
// A log's stream lines gathered into each stream's data over time, and the
// stretches in which it queued no block: stopped, or running with every
// block dropped (its reader gone).
#include <string>
#include <vector>

#include "exchange_log.h"

class StreamTracks {
public:
    // A line's text after "PIPEnn stream ": "data started", "data stopped by a
    // rule: 10 blocks, 640 bytes", "data: 19 blocks (1216 bytes) in 100 ms,
    // 0 dropped". False when it is none of those.
    bool Read(int pipe, const std::string &text, double ms);
    // Runs the log does not see stop end at the unplug.
    void Unplugged(double ms);
    // Every stream, runs still open ended at endMs, with its gaps.
    std::vector<StreamTrack> Finish(double endMs);

private:
    struct Working {
        StreamTrack track;
        bool running = false;
        double runMs = 0, lastMs = 0;      // the run's start, its last progress line
        uint64_t blocks = 0, bytes = 0;    // what the run's progress lines counted
        bool progressed = false;           // the run had a progress line
    };
    Working &Of(int pipe, const std::string &name);
    void EndRun(Working &w, double ms, uint64_t blocks, uint64_t bytes);
    std::vector<Working> streams_;
};
