#include "read_queue.h"

#include <algorithm>

namespace {

// A stream's blocks go in pieces of at most this many packets, so that
// reads of 4 KiB (at 64 bytes a packet) take whole pieces.
constexpr size_t OFFER_PACKETS = 64;

} // namespace

void ReadQueue::Push(Block block, bool stream)
{
    // No zero-length packets: a write of no bytes never reached the old
    // device either (it saw no bytes to take).
    if (block->empty())
        return;
    bytes_ += block->size();
    if (stream)
        streamBytes_ += block->size();
    else
        ++replies_;
    Item item;
    item.block = std::move(block);
    item.stream = stream;
    items_.push_back(std::move(item));
}

Offer ReadQueue::MakeOffer()
{
    Offer offer;
    if (items_.empty() || Offering())
        return offer;
    const size_t cap = OFFER_PACKETS * packet_;
    // Each piece: one reply, or a run of stream blocks of at most cap bytes
    // (a reply longer than that goes whole, for a read of its length); the
    // last piece takes whatever else may come, up to cap. The offer ends at
    // the first short packet.
    size_t index = 0, at = items_.front().offset;
    bool ended = false;
    offer.streamOnly = true;
    while (!ended && offer.count < MAX_PIECES && index < items_.size()) {
        const bool last = offer.count == MAX_PIECES - 1;
        std::string &joined = joined_[offer.count];
        joined.clear();
        Piece &piece = offer.pieces[offer.count++];
        size_t firstIndex = index, firstAt = at;
        while (index < items_.size()) {
            const Item &item = items_[index];
            const size_t rest = item.block->size() - at;
            const bool endsShort = item.block->size() % packet_ != 0;
            if (piece.size > 0 && (!last && !item.stream))
                break; // a reply starts a piece of its own
            if (piece.size > 0 && piece.size + rest > cap) {
                // Whole packets of this item up to the bound, in this piece.
                const size_t part = (cap - piece.size) / packet_ * packet_;
                if (part > 0) {
                    offer.streamOnly = offer.streamOnly && item.stream;
                    piece.size += part;
                    at += part;
                }
                ended = last;
                break;
            }
            offer.streamOnly = offer.streamOnly && item.stream;
            piece.size += rest;
            ++index;
            at = index < items_.size() ? items_[index].offset : 0;
            if (endsShort) {
                ended = true;
                break;
            }
            if (!item.stream && !last)
                break; // a reply is a piece of its own
            if (piece.size >= cap) {
                ended = last;
                break;
            }
        }
        // The bytes: in place when the piece lies in one item.
        const Item &first = items_[firstIndex];
        if (first.block->size() - firstAt >= piece.size) {
            piece.block = first.block;
            piece.data = first.block->data() + firstAt;
        } else {
            joined.reserve(piece.size);
            for (size_t i = firstIndex, from = firstAt; joined.size() < piece.size; ++i) {
                const Item &item = items_[i];
                joined.append(*item.block, from, std::min(item.block->size() - from, piece.size - joined.size()));
                from = i + 1 < items_.size() ? items_[i + 1].offset : 0;
            }
            piece.data = joined.data();
        }
        offer.size += piece.size;
    }
    offered_ = offer.size;
    return offer;
}

void ReadQueue::Consume(size_t bytes)
{
    while (!items_.empty() && bytes > 0) {
        Item &item = items_.front();
        const size_t rest = item.block->size() - item.offset;
        const size_t take = std::min(rest, bytes);
        item.offset += take;
        bytes -= take;
        bytes_ -= take;
        if (item.stream)
            streamBytes_ -= take;
        if (item.offset < item.block->size())
            break;
        if (!item.stream)
            --replies_;
        items_.pop_front();
    }
}

unsigned ReadQueue::Settle(size_t taken)
{
    offered_ = 0;
    if (taken > 0) {
        Consume(taken);
        return 0;
    }
    return items_.empty() ? 0 : ++items_.front().notTaken;
}

size_t ReadQueue::Flush()
{
    size_t kept = 0, covered = 0;
    if (Offering()) {
        // Keep the items the offer holds bytes of.
        for (const Item &item : items_) {
            ++kept;
            covered += item.block->size() - item.offset;
            if (covered >= offered_)
                break;
        }
    }
    size_t dropped = 0;
    while (items_.size() > kept) {
        const Item &item = items_.back();
        const size_t rest = item.block->size() - item.offset;
        bytes_ -= rest;
        if (item.stream)
            streamBytes_ -= rest;
        else
            ++dropped, --replies_;
        items_.pop_back();
    }
    return dropped;
}
