#pragma once
// What waits for the host's reads on one read pipe, in the order the device
// queued it: replies and stream blocks, each sent as packets of the pipe's
// packet size (all full but perhaps the last, a short packet).
//
// A read takes queued packets up to its length and ends early only at a
// short packet, so one offer to a read holds the packets from the front up
// to and including the first short one. The device hands an offer to the
// host in one write: several writes pending at once do coalesce into one
// read under Wine, but cost about 0.2 ms each (64 writes of a packet, read
// as 4 KiB: 12 ms, against 0.4 ms as one write).
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

// Bytes shared without a copy: a script's reply is queued many times over,
// and a delayed one waits in the scheduler.
using Block = std::shared_ptr<const std::string>;

// An offer is written in up to MAX_PIECES writes, all pending at once: a
// read takes from as many as its length reaches, and each write completes
// only once its bytes were all read, so the device knows to the piece what
// a read took even when the host then closes its pipe (see read_pipe.cpp).
// Each further piece costs about 0.2 ms when a read takes it, so pieces
// are cut only where reads are likely to end: between replies, and after
// every OFFER_PACKETS packets of a stream.
constexpr int MAX_PIECES = 4;
// A stream's blocks go in pieces of at most this many packets, so that
// reads of 4 KiB (at 64 bytes a packet) take whole pieces.
constexpr size_t OFFER_PACKETS = 64;
struct Piece {
    Block block; // holds the bytes, when they are one item's
    const char *data = nullptr;
    size_t size = 0;
};
struct Offer {
    Piece pieces[MAX_PIECES];
    int count = 0;
    size_t size = 0;
    bool streamOnly = false; // every byte is a stream's (not logged as a read)
};

class ReadQueue {
public:
    void SetPacketSize(unsigned bytes) { packet_ = bytes; }
    unsigned PacketSize() const { return packet_; }
    // The bytes of stream packets one piece holds.
    size_t OfferBound() const;
    void Push(Block block, bool stream);
    bool Empty() const { return items_.empty(); }
    bool Offering() const { return offered_ > 0; }
    // Queued bytes no offer holds yet.
    size_t Unoffered() const { return bytes_ - offered_; }
    // Whether those bytes wait for more before any read is offered them, a
    // stream running on the pipe (see STREAM_HOLD_US, pacing.h): only whole
    // stream packets, fewer than a piece's worth, the first of them queued
    // less than the bound ago. HoldLeftMs: how long they may still wait
    // (0: not held).
    bool Holds(bool streamRuns) const;
    unsigned HoldLeftMs(bool streamRuns) const;
    // The bytes of stream blocks the pipe may still take, of limit in all:
    // none once it holds MAX_ITEMS items (each is a block of the heap).
    size_t StreamRoom(size_t limit) const;
    // The next offer (nothing may be on offer): see above. With a stream
    // running, a last piece short of a piece's worth stays back while it
    // would be held.
    Offer MakeOffer(bool streamRuns = false);
    // While an offer is out, what was queued since goes behind it as one
    // more piece (a read that comes later takes it too): false when the
    // offer ended at a short packet, has all its pieces, or nothing is new.
    bool Extend(Piece *piece, bool *streamOnly, bool streamRuns = false);
    // The offer ended, taken bytes of it read (whole pieces): they leave
    // the queue, the rest stays first. Answers how many offers the first
    // item left has now gone without, when nothing was taken (else 0).
    unsigned Settle(size_t taken);
    // Drops every item no offer holds a byte of; answers how many. An item
    // on offer stays: its read may be taking it.
    size_t Flush();
    // Replies queued (stream blocks not counted) and all bytes queued.
    size_t Replies() const { return replies_; }
    size_t Bytes() const { return bytes_; }
    size_t StreamBytes() const { return streamBytes_; }

private:
    struct Item {
        Block block;
        size_t offset = 0; // sent so far, whole packets
        unsigned notTaken = 0;
        bool stream = false;
    };
    void Consume(size_t bytes);
    void Pop(bool back);
    bool Hold(size_t unoffered, bool streamRuns, double now) const;
    Piece BuildPiece(size_t &index, size_t &at, bool last, size_t cap, bool *endsShort, bool *streamOnly,
                     std::string &joined);
    std::deque<Item> items_;
    unsigned packet_ = 64;
    size_t offered_ = 0;       // bytes from the front on offer
    int pieces_ = 0;           // of the offer out
    bool endsShort_ = false;   // the offer out ends at a short packet
    size_t replies_ = 0, bytes_ = 0, streamBytes_ = 0;
    size_t shortItems_ = 0;    // stream blocks that end in a short packet
    double heldSince_ = 0;     // when the first byte no offer holds was queued
    std::string joined_[MAX_PIECES]; // pieces that span items, copied together
};
