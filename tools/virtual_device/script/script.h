#pragma once
// A reply script: how the virtual device answers what the host writes, the
// data it sends on its own, and the faults it plays. One statement a line;
// '#' starts a comment. UTF-8 with or without a byte-order mark, LF or CR LF
// line ends; a file name with spaces or '#' is written in double quotes.
//
//   on PIPE01 01 a0 *  reply PIPE00 a0 00 after 20   # a pattern, a delayed reply
//   on PIPE01 any every 3 refuse                      # every 3rd write refused
//   on PIPE03 02       reply PIPE02 file status.bin   # a reply from a file
//   on PIPE03 03       reply PIPE02 file "my replies/#3.bin"
//   on PIPE00 every 2 ignore                          # every 2nd read gets nothing
//   on PIPE01 ff * stall                              # such writes are never taken
//   default ignore                                    # unmatched writes: loopback, ignore or refuse
//   unplug after 10 transfers                         # or: unplug after 500 ms
//   replug after 15 transfers 3 times away 300 ms     # unplugs and plugs in again, fresh
//
// Text, with escapes \n \r \t \\ \" \xNN, mixed with hex where bytes go;
// a quoted word after `text` is text, anywhere else a file name:
//
//   on PIPE01 text "ID?\n" reply PIPE00 text "QRV-1" 0d 0a
//
// Streams: blocks a read pipe sends on its own, started and stopped by the
// rules (in order, with replies) or running from the plug-in:
//
//   packet PIPE02 64                                  # a read pipe's packet size (8..65536)
//   stream data on PIPE02 counter block 64 rate 1000 per second numbered
//   stream beat on PIPE00 pattern text "." every 500 ms count 10 running
//   stream wave on PIPE02 file wave.bin every 1 ms
//   on PIPE01 text "START\n" reply PIPE00 text "OK\n" start data
//   on PIPE01 text "STOP\n" stop data reply PIPE00 text "OK\n"
//
// State: named values, set from a command's bytes or by a rule, put into
// replies; rules that act only in a state; an error queue (see values.h):
//
//   value rate 1000 from 1 to 20000
//   stream data on PIPE02 counter rate rate per second numbered
//   on PIPE01 text "RATE " number rate text "\n" reply PIPE00 text "OK\n"
//   on PIPE01 text "RATE " *   error text "-222,Data out of range" reply PIPE00 text "ERR\n"
//   on PIPE01 text "RATE?\n"   reply PIPE00 value rate text "\n"
//   on PIPE01 text "ERR?\n"    reply PIPE00 oldest error text "\n"
//
// loopback, ignore, refuse and stall stand alone: a rule that says one has
// no other action. A stream is defined above the rules that name it.
#include <cstdint>
#include <string>
#include <vector>

#include "values.h"

// The four pipes, by the number in their names.
constexpr int PIPE_COUNT = 4;
const char *PipeName(int pipe);
// The read pipe a write pipe's loopback answers on: PIPE01 -> PIPE00, PIPE03 -> PIPE02.
int PairedReadPipe(int writePipe);
bool IsWritePipe(int pipe);

// What a write's bytes must look like for a rule to match.
struct Match {
    bool any = true;    // any bytes at all
    std::string bytes;  // otherwise exactly these,
    bool prefix = false; // or these followed by anything
    // With a capture (`number NAME`, `word NAME`): the pattern piece by
    // piece instead of bytes; prefix still means "and anything after".
    std::vector<MatchPiece> pieces;
};
bool Matches(const Match &match, const std::string &data);

// Stall: a write pipe's; the write's bytes are left unread, so the host's
// write stays pending until the host gives up on it. StartStream and
// StopStream start a stream from its first block, and stop it.
// Compose is a reply with values or the oldest error in it, made when the
// rule acts; Set, Add and PushError change the responder's state (the
// engine passes over them).
enum class Action { Reply, Loopback, Ignore, Refuse, Stall, StartStream, StopStream, Compose, Set, Add, PushError };

// One action of a rule.
struct Step {
    Action action = Action::Loopback;
    int replyPipe = 0;    // Reply: PIPE00 or PIPE02
    std::string reply;    // Reply
    unsigned afterMs = 0; // Reply: queued this long after the write arrived
    int stream = -1;      // StartStream, StopStream: index in Script::streams
    StreamSettings with;  // StartStream: what its values said when it started (0: the stream's own)
    std::vector<ReplyPiece> pieces; // Compose
    int value = -1;       // Set, Add: index in Script::values
    Setting setting;      // Set: the number or text; Add: the number
};

// Blocks the device sends on a read pipe on its own.
struct Stream {
    int line = 0;
    std::string name;
    int pipe = 2; // PIPE00 or PIPE02
    enum class Source { Counter, Pattern, File } source = Source::Counter;
    std::string bytes;           // Pattern: one repeat; File: the whole file
    unsigned block = 0;          // bytes a block; 0: the pipe's packet size
    unsigned periodUs = 1000;    // one block every periodUs microseconds (rounded)
    double blocksPerSecond = 1000; // the exact rate, for rates of no whole microseconds
    unsigned count = 0;          // blocks, then it stops; 0: until stopped (or a file's end)
    bool numbered = false;       // each block's first 4 bytes: its number from 0, little-endian
    bool running = false;        // started at plug-in
    // Set from these values (indexes in Script::values, -1: none) at each
    // start; the fields above hold their defaults.
    int rateValue = -1, blockValue = -1, countValue = -1;
};

// Block number index of a stream, from 0: its number first when numbered
// (4 bytes, little-endian), then the source's bytes. A counter runs on
// across the blocks (00 01 .. ff 00 ..); a pattern starts again in each
// block; a file is cut into blocks in order, its last block short, and
// starts again after its last (for a count beyond it).
std::string StreamBlock(const Stream &stream, uint64_t index);
// Blocks first to first + count - 1, appended to out one after another.
void AppendStreamBlocks(const Stream &stream, uint64_t first, uint64_t count, std::string *out);
// The blocks a stream sends before it ends by itself: its count, else a
// file's blocks; 0 for a stream that runs until stopped.
uint64_t StreamBlocks(const Stream &stream);

struct Rule {
    int line = 0;
    int pipe = 0;
    Match match;
    std::vector<Condition> when; // all hold, or the rule does not match
    unsigned every = 1; // acts on every Nth transfer it matches; the others fall through
    std::vector<Step> steps; // in order; Loopback, Ignore, Refuse and Stall stand alone
};

struct Script {
    std::vector<Rule> rules;
    Action fallback = Action::Loopback; // for writes no rule acts on
    unsigned unplugAfterTransfers = 0;  // 0: never
    unsigned unplugAfterMs = 0;         // 0: never
    std::vector<Stream> streams;
    unsigned packetSize[PIPE_COUNT] = {64, 0, 64, 0}; // the read pipes'
    std::vector<Value> values;
    // `replug after MS ms|N transfers TIMES times [away MS ms]`: each of the
    // first TIMES plug-ins ends so, and the device plugs in again awayMs
    // later, with fresh state; the last one ends by `unplug after` or stop.
    unsigned replugAfterMs = 0, replugAfterTransfers = 0; // both 0: no replug
    unsigned replugTimes = 0;
    unsigned replugAwayMs = 0;
};

// Checks a whole script. On the first bad line it answers false and sets
// error to "NAME:LINE: reason" (bytes outside printable ASCII written \xNN);
// script is then left as it was. `file` paths are read relative to dir, and
// read now, so a missing, empty or too large file is a bad line. A statement
// that may come once (default, each unplug) said twice is a bad line.
bool ParseScript(const std::string &text, const std::string &name, const std::string &dir, Script *script,
                 std::string *error);
// The same for a script file; one that cannot be read is "PATH: reason".
bool LoadScript(const std::string &path, Script *script, std::string *error);
