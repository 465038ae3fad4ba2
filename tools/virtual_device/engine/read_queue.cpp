#include "read_queue.h"

#include <algorithm>
#include <cmath>

#include "pacing.h"

namespace {

// Items a pipe's queue holds before a stream's blocks are dropped: a
// stream whose blocks end in short packets queues one item a block, and
// Wine's heap slowed to a crawl with tens of thousands of small blocks live.
constexpr size_t MAX_ITEMS = 4096;

} // namespace

size_t ReadQueue::OfferBound() const
{
    return OFFER_PACKETS * packet_;
}

void ReadQueue::Push(Block block, bool stream)
{
    // No zero-length packets: a write of no bytes never reached the old
    // device either (it saw no bytes to take).
    if (block->empty())
        return;
    if (Unoffered() == 0)
        heldSince_ = NowUs();
    if (stream && block->size() % packet_ != 0)
        ++shortItems_;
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

// One piece from items_[index] at offset at on (see MakeOffer): moves index
// and at past it, and says whether it ended at a short packet.
Piece ReadQueue::BuildPiece(size_t &index, size_t &at, bool last, size_t cap, bool *endsShort, bool *streamOnly,
                            std::string &joined)
{
    Piece piece;
    const size_t firstIndex = index, firstAt = at;
    *endsShort = false;
    while (index < items_.size()) {
        const Item &item = items_[index];
        const size_t rest = item.block->size() - at;
        if (piece.size > 0 && !item.stream && !last)
            break; // a reply starts a piece of its own
        if ((piece.size > 0 || item.stream) && piece.size + rest > cap) {
            // Whole packets of this item up to the bound, in this piece (a
            // stream's batch is cut too, at least a packet a piece).
            size_t part = (cap - piece.size) / packet_ * packet_;
            if (part == 0 && piece.size == 0)
                part = std::min(rest, size_t(packet_));
            if (part > 0) {
                *streamOnly = *streamOnly && item.stream;
                piece.size += part;
                at += part;
            }
            break;
        }
        *streamOnly = *streamOnly && item.stream;
        piece.size += rest;
        ++index;
        at = index < items_.size() ? items_[index].offset : 0;
        if (item.block->size() % packet_ != 0) {
            *endsShort = true;
            break;
        }
        if ((!item.stream && !last) || piece.size >= cap)
            break;
    }
    // The bytes: in place when the piece lies in one item.
    const Item &first = items_[firstIndex];
    if (first.block->size() - firstAt >= piece.size) {
        piece.block = first.block;
        piece.data = first.block->data() + firstAt;
        return piece;
    }
    joined.clear();
    joined.reserve(piece.size);
    for (size_t i = firstIndex, from = firstAt; joined.size() < piece.size; ++i) {
        const Item &item = items_[i];
        joined.append(*item.block, from, std::min(item.block->size() - from, piece.size - joined.size()));
        from = i + 1 < items_.size() ? items_[i + 1].offset : 0;
    }
    piece.data = joined.data();
    return piece;
}

bool ReadQueue::Hold(size_t unoffered, bool streamRuns, double now) const
{
    return streamRuns && replies_ == 0 && shortItems_ == 0 && unoffered > 0 && unoffered < OfferBound() &&
           now - heldSince_ < STREAM_HOLD_US;
}

bool ReadQueue::Holds(bool streamRuns) const
{
    return Hold(Unoffered(), streamRuns, NowUs());
}

unsigned ReadQueue::HoldLeftMs(bool streamRuns) const
{
    const double now = NowUs();
    if (!Hold(Unoffered(), streamRuns, now))
        return 0;
    return unsigned(std::ceil((heldSince_ + STREAM_HOLD_US - now) / 1000.0));
}

size_t ReadQueue::StreamRoom(size_t limit) const
{
    if (items_.size() >= MAX_ITEMS || streamBytes_ >= limit)
        return 0;
    return limit - streamBytes_;
}

Offer ReadQueue::MakeOffer(bool streamRuns)
{
    Offer offer;
    if (items_.empty() || Offering())
        return offer;
    // Each piece: one reply, or a run of stream blocks that ends on a
    // multiple of OFFER_PACKETS packets from the offer's start (a reply
    // longer than that goes whole, for a read of its length); the last
    // piece takes whatever else may come, up to that bound. The offer ends
    // at the first short packet.
    const size_t cap = OFFER_PACKETS * packet_;
    const double now = NowUs();
    size_t index = 0, at = items_.front().offset;
    offer.streamOnly = true;
    while (!endsShort_ && offer.count < MAX_PIECES && index < items_.size()) {
        if (offer.count > 0 && Hold(Unoffered() - offer.size, streamRuns, now))
            break; // the rest waits for more, as a read of its length would
        const bool last = offer.count == MAX_PIECES - 1;
        offer.pieces[offer.count] = BuildPiece(index, at, last, cap - offer.size % cap, &endsShort_,
                                               &offer.streamOnly, joined_[offer.count]);
        offer.size += offer.pieces[offer.count++].size;
    }
    offered_ = offer.size;
    pieces_ = offer.count;
    if (Unoffered() > 0)
        heldSince_ = now;
    return offer;
}

bool ReadQueue::Extend(Piece *piece, bool *streamOnly, bool streamRuns)
{
    if (!Offering() || endsShort_ || pieces_ >= MAX_PIECES || Holds(streamRuns))
        return false;
    size_t index = 0, at = 0, skipped = 0;
    for (; index < items_.size(); ++index) {
        const size_t rest = items_[index].block->size() - items_[index].offset;
        if (skipped + rest > offered_) {
            at = items_[index].offset + (offered_ - skipped);
            break;
        }
        skipped += rest;
    }
    if (index >= items_.size())
        return false;
    const size_t cap = OFFER_PACKETS * packet_;
    *streamOnly = true;
    *piece = BuildPiece(index, at, pieces_ == MAX_PIECES - 1, cap - offered_ % cap, &endsShort_, streamOnly,
                        joined_[pieces_]);
    offered_ += piece->size;
    ++pieces_;
    if (Unoffered() > 0)
        heldSince_ = NowUs();
    return true;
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
        Pop(false);
    }
}

unsigned ReadQueue::Settle(size_t taken)
{
    offered_ = 0;
    pieces_ = 0;
    endsShort_ = false;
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
            ++dropped;
        Pop(true);
    }
    return dropped;
}

// The item at the front (or back) leaves, its bytes already counted off.
void ReadQueue::Pop(bool back)
{
    const Item &item = back ? items_.back() : items_.front();
    if (!item.stream)
        --replies_;
    else if (item.block->size() % packet_ != 0)
        --shortItems_;
    if (back)
        items_.pop_back();
    else
        items_.pop_front();
}
