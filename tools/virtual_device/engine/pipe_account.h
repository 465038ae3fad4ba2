#pragma once
// What a read pipe was given to send and what became of it, byte for byte:
// every byte queued is taken by a read or dropped (by the stream cap, by a
// flush, or at the unplug, on offer or still waiting), so that the log's
// last lines prove from the log alone that nothing was lost.
#include <cstddef>
#include <cstdint>
#include <string>

class PipeAccount {
public:
    // A reply or a stream block for the pipe (one the stream cap turned
    // away at once is queued and dropped in the same moment).
    // blocks: how many stream blocks the bytes hold (a reply is one).
    void Queued(size_t bytes, bool stream, uint64_t blocks = 1);
    void Capped(size_t bytes, uint64_t blocks = 1);
    // Stream blocks that fell due while the device was behind the rate:
    // never made, so queued and dropped in the same moment.
    void Late(size_t bytes, uint64_t blocks);
    void Taken(size_t bytes) { taken_ += bytes; }
    void Flushed(size_t bytes) { flushed_ += bytes; }
    // At the unplug: bytes that an offer held and no read took, and then
    // every byte still queued (those included).
    void OnOfferAtTheUnplug(size_t bytes) { onOffer_ += bytes; }
    void LeftAtTheUnplug(size_t bytes) { unplugged_ += bytes; }
    bool Empty() const { return queued_ == 0; }
    // "PIPE02 in all: 8192 bytes queued (128 stream blocks), 4096 taken,
    // 4096 dropped: 4096 at the unplug (1024 of them on offer)"; with
    // stillQueued, while plugged in, the bytes waiting instead of the
    // unplug's.
    std::string Line(const char *pipe, size_t stillQueued) const;

private:
    uint64_t queued_ = 0, replies_ = 0, blocks_ = 0, taken_ = 0;
    uint64_t capped_ = 0, cappedBlocks_ = 0, late_ = 0, lateBlocks_ = 0, flushed_ = 0, onOffer_ = 0, unplugged_ = 0;
};
