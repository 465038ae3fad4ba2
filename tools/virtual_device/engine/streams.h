#pragma once
// The script's streams: blocks the device sends on a read pipe on its own.
// No thread a stream: the engine's loop asks, each time round, for the
// blocks due by the elapsed time, and queues them in one batch, so rates
// far above the loop's 1 ms wake-ups come out right on average. A batch of
// whole packets is one block of bytes (one allocation a turn, not one a
// packet: at 100,000 blocks a second Wine's heap, handed a block a packet,
// spent the loop's whole time in RtlAllocateHeap and the device wedged).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "read_queue.h"
#include "script.h"

// Where a stream's blocks go: the room its pipe has left, the queue (blocks
// is how many of the stream's blocks the bytes hold), and the account of
// the blocks dropped before they reached it.
struct StreamSink {
    std::function<size_t(int pipe)> room;
    std::function<bool(int pipe, Block block, uint64_t blocks)> queue;
    std::function<void(int pipe, uint64_t blocks, uint64_t bytes, bool late)> dropped;
};

class Streams {
public:
    // The streams of script, each block of the pipe's packet size unless
    // the stream says its own.
    explicit Streams(const Script &script);
    // Runs stream i from its first block again, at the rate, block size and
    // count with says (each 0: the stream's own, as the script defines it).
    void Start(int i, const StreamSettings &with = StreamSettings());
    void Stop(int i, const std::string &why);
    void StopAll(const std::string &why);
    // Hands the blocks due by now to sink.queue, as few blocks of bytes as
    // their packets allow; answers the ms the loop may wait before the next
    // is due (INFINITE when none runs). Blocks past sink.room's bytes are
    // dropped unbuilt, counted as an overrun (as are those queue refuses,
    // answering false) and told to sink.dropped; so are blocks due beyond
    // STREAM_TURN_BYTES (pacing.h), as late.
    DWORD Produce(const StreamSink &sink);
    // Whether a stream runs on pipe (more of its blocks are coming).
    bool RunsOn(int pipe) const;

private:
    struct Running {
        Stream defined;    // block resolved
        Stream stream;     // as it runs now: defined, with what its start said
        uint64_t total = 0; // blocks it sends before it ends by itself; 0: none
        bool on = false;
        double startUs = 0;
        unsigned packet = 64; // the pipe's
        bool batched = false; // its blocks all whole packets: a turn's go as one block of bytes
        uint64_t sent = 0, bytes = 0, dropped = 0, late = 0;
    };
    void End(Running &r, const std::string &why);
    void Make(Running &r, uint64_t due, const StreamSink &sink);
    std::vector<Running> streams_;
};
