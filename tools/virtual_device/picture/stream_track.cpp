/*
 * Builds a timeline for each stream from log lines fed in one at a time. Read adds spans of blocks
 * to the stream's track and keeps the current run's counts, which EndRun compares with the stop's
 * totals and then clears. Unplugged closes the runs still open, and Finish does the same at the
 * log's end before it derives the gaps, so it comes after the last Read.
 */
#include "stream_track.h"

#include <algorithm>
#include <cstdio>

namespace {

// Walks the spans that sent blocks in order of their start and keeps the furthest end reached.
// Spans with only drops are left out, so they count as gaps. Time before firstMs or after lastMs
// is not looked at.
void FindGaps(StreamTrack *track)
{
    std::vector<StreamData> covered;
    for (const StreamData &d : track->data)
        if (d.blocks > 0)
            covered.push_back(d);
    std::sort(covered.begin(), covered.end(),
              [](const StreamData &a, const StreamData &b) { return a.fromMs < b.fromMs; });
    double reached = track->firstMs;
    for (const StreamData &d : covered) {
        if (d.fromMs - reached >= GAP_MIN_MS)
            track->gaps.push_back({reached, d.fromMs});
        // A span may end before an earlier one does, so the end reached must never move back.
        reached = std::max(reached, d.toMs);
    }
    if (track->lastMs - reached >= GAP_MIN_MS)
        track->gaps.push_back({reached, track->lastMs});
}

} // namespace

// Finds the stream by pipe and name, or adds it. The reference holds only until the next stream is
// added, which may move the vector's elements.
StreamTracks::Working &StreamTracks::Of(int pipe, const std::string &name)
{
    for (Working &w : streams_)
        if (w.track.pipe == pipe && w.track.name == name)
            return w;
    streams_.emplace_back();
    streams_.back().track.pipe = pipe;
    streams_.back().track.name = name;
    return streams_.back();
}

bool StreamTracks::Read(int pipe, const std::string &text, double ms)
{
    char name[128];
    unsigned long long blocks = 0, bytes = 0, dropped = 0;
    double spanMs = 0;
    int used = 0;
    // %n is not counted among the five conversions; it gives the length matched, so a line with
    // anything after "dropped" is not taken as progress. Read at 500 ms, "in 100 ms" covers 400 to
    // 500.
    if (std::sscanf(text.c_str(), "%127[^: ]: %llu blocks (%llu bytes) in %lf ms, %llu dropped%n", name, &blocks,
                    &bytes, &spanMs, &dropped, &used) == 5 &&
        size_t(used) == text.size()) {
        Working &w = Of(pipe, name);
        if (!w.running) { // a log that starts in the middle of a run
            w.running = true;
            w.runMs = ms - spanMs;
            if (w.track.firstMs < 0)
                w.track.firstMs = w.runMs;
        }
        w.track.data.push_back({ms - spanMs, ms, blocks, bytes, dropped});
        w.track.dropped += dropped;
        w.blocks += blocks;
        w.bytes += bytes;
        w.lastMs = ms;
        w.progressed = true;
        return true;
    }
    const size_t space = text.find(' ');
    if (space == std::string::npos)
        return false;
    const std::string streamName = text.substr(0, space), after = text.substr(space + 1);
    if (after == "started") {
        Working &w = Of(pipe, streamName);
        if (w.running) // "restarted" was not logged: a log cut short
            EndRun(w, ms, w.blocks, w.bytes);
        w.running = true;
        w.runMs = w.lastMs = ms;
        w.blocks = w.bytes = 0;
        w.progressed = false;
        if (w.track.firstMs < 0)
            w.track.firstMs = ms;
        return true;
    }
    if (after.compare(0, 8, "stopped ") != 0)
        return false;
    const size_t colon = after.find(": ");
    if (colon == std::string::npos ||
        std::sscanf(after.c_str() + colon + 2, "%llu blocks, %llu bytes", &blocks, &bytes) != 2)
        return false;
    // The search starts at " bytes" to pass the comma between blocks and bytes. Without a further
    // ", " dropped stays 0.
    const size_t droppedAt = after.find(", ", after.find(" bytes", colon));
    if (droppedAt != std::string::npos)
        dropped = std::strtoull(after.c_str() + droppedAt + 2, nullptr, 10);
    Working &w = Of(pipe, streamName);
    // A stop with no run open is taken as a run of zero length at ms, so its blocks are still
    // recorded.
    if (!w.running) {
        w.runMs = w.lastMs = ms;
        if (w.track.firstMs < 0)
            w.track.firstMs = ms;
    }
    // The progress lines count the run's drops as they happen; a log
    // without them has only the stop's count.
    if (!w.progressed)
        w.track.dropped += dropped;
    EndRun(w, ms, blocks, bytes);
    return true;
}

// After progress lines counting 19 blocks up to 500 ms, a stop at 560 ms with 25 adds 6 blocks
// over 500 to 560. Callers without a stop line pass the run's own counts, which adds no span and
// only closes the run.
void StreamTracks::EndRun(Working &w, double ms, uint64_t blocks, uint64_t bytes)
{
    // What the stop counts beyond the progress lines came after the last of
    // them; a run with none (a log from before they were written) is
    // covered whole when it sent anything.
    if (blocks > w.blocks)
        w.track.data.push_back({w.progressed ? w.lastMs : w.runMs, ms, blocks - w.blocks,
                                bytes > w.bytes ? bytes - w.bytes : 0, 0});
    w.running = false;
    w.blocks = w.bytes = 0;
    w.progressed = false;
    w.track.lastMs = std::max(w.track.lastMs, ms);
}

void StreamTracks::Unplugged(double ms)
{
    for (Working &w : streams_)
        if (w.running)
            EndRun(w, ms, w.blocks, w.bytes);
}

std::vector<StreamTrack> StreamTracks::Finish(double endMs)
{
    std::vector<StreamTrack> tracks;
    for (Working &w : streams_) {
        if (w.running)
            EndRun(w, endMs, w.blocks, w.bytes);
        // FindGaps appends to the track, so a second Finish would list the gaps twice.
        FindGaps(&w.track);
        tracks.push_back(w.track);
    }
    return tracks;
}
