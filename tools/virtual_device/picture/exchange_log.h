#pragma once
// A device log read back as what happened when: the transfers of each pipe,
// each stream's data over time and the stretches it sent none, the plug-ins
// and unplugs with their reasons, and what was dropped. What `picture` draws.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// What a pipe's line says happened; the order is the order of a lane's rows.
enum class MarkKind { Write, Read, Refused, Stalled, NotTaken, Withdrawn, Ignored, Closed, Other };
constexpr int MARK_KINDS = 9;
const char *MarkKindName(MarkKind kind);

struct Mark {
    double ms = 0;
    int pipe = 0;
    MarkKind kind = MarkKind::Other;
    uint64_t length = 0; // a transfer's bytes; 0 for what moved none
    std::string text;    // the line after its time: what hover shows
};

// One progress line, or what a stop said beyond the last one: blocks queued
// for the reads from fromMs to toMs.
struct StreamData {
    double fromMs = 0, toMs = 0;
    uint64_t blocks = 0, bytes = 0, dropped = 0;
};

struct StreamGap {
    double fromMs = 0, toMs = 0;
};

struct StreamTrack {
    int pipe = 0;
    std::string name;
    std::vector<StreamData> data;
    std::vector<StreamGap> gaps; // stretches of at least GAP_MIN_MS with no block queued
    double firstMs = -1, lastMs = -1; // its first start and its last stop (or the log's end)
    uint64_t dropped = 0;             // as its stops and progress lines count them
};

// Two progress lines missing in a row: shorter stretches are the loop's jitter.
constexpr double GAP_MIN_MS = 200;

struct PlugEvent {
    double ms = 0;
    bool unplug = false;
    std::string reason; // the line after its time
};

struct Exchange {
    std::vector<Mark> marks;
    std::vector<StreamTrack> streams;
    std::vector<PlugEvent> plugs;
    std::vector<std::string> dropped; // the lines that say what was dropped, as written
    double endMs = 0;
    size_t lines = 0;
};

// Reads a device log. False, with the reason and the line's number, when the
// text is not one (a line that does not start with a time, or no line at all).
bool ReadExchange(std::istream &in, Exchange *exchange, std::string *error);
