// What a read pipe offers, and when: queueing, a stream's linger, one offer
// at a time to the open in line longest, and what became of it.
#include "engine.h"

#include "pacing.h"
#include "pipe_instance.h"
#include "transfer_log.h"

namespace {

std::string Ordinal(unsigned n)
{
    const unsigned tens = n % 100, ones = n % 10;
    const char *suffix = tens >= 11 && tens <= 13 ? "th" : ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th";
    return std::to_string(n) + suffix;
}

} // namespace

DWORD Engine::Linger()
{
    DWORD wait = INFINITE;
    for (int pipe = 0; pipe < CONTROL_PIPE; pipe += 2) {
        const DWORD left = reads_[pipe].queue.HoldLeftMs(streams_.RunsOn(pipe));
        if (left > 0)
            wait = std::min(wait, left);
        else if (reads_[pipe].queue.Unoffered() > 0)
            reads_[pipe].changed = true;
    }
    return wait;
}

bool Engine::Queue(int pipe, Block block, bool stream, uint64_t blocks)
{
    if (stopping_)
        return false;
    if (stream && reads_[pipe].queue.StreamBytes() + block->size() > STREAM_BACKLOG_BYTES) {
        reads_[pipe].account.Capped(block->size(), blocks);
        return false;
    }
    if (!block->empty())
        reads_[pipe].account.Queued(block->size(), stream, blocks);
    reads_[pipe].queue.Push(std::move(block), stream);
    reads_[pipe].changed = true;
    return true;
}

// What is queued and not held goes to the reads: a new offer, or more
// pieces behind the one out (a read that comes later takes them too).
void Engine::ServePipe(int pipe)
{
    ReadQueue &queue = reads_[pipe].queue;
    if (!queue.Offering()) {
        Pump(pipe);
        return;
    }
    const auto holder = opens_.find(reads_[pipe].holder);
    if (holder == opens_.end() || holder->second->Now() != PipeInstance::State::Offering)
        return;
    Piece piece;
    bool streamOnly = true;
    while (queue.Extend(&piece, &streamOnly, streams_.RunsOn(pipe))) {
        PipeEvent more = PipeEvent::Of(PipeEvent::Kind::MorePiece);
        more.offer.pieces[0] = piece;
        more.streamOnly = streamOnly;
        outgoing_.emplace_back(holder->second, std::move(more));
    }
}

// One offer at a time a pipe, to the open that has waited longest: data
// leaves in order, and an offer not taken is first again for the next read.
void Engine::Pump(int pipe)
{
    ReadQueue &queue = reads_[pipe].queue;
    std::deque<uint64_t> &line = reads_[pipe].line;
    if (queue.Holds(streams_.RunsOn(pipe)))
        return; // a stream's packets wait for more (see STREAM_HOLD_US)
    while (!stopping_ && !queue.Offering() && !queue.Empty() && !line.empty()) {
        const auto found = opens_.find(line.front());
        if (found == opens_.end() || found->second->Now() != PipeInstance::State::InLine) {
            line.pop_front();
            continue;
        }
        Reservation reservation = budget_.Reserve();
        if (!reservation)
            return;
        line.pop_front();
        reads_[pipe].holder = found->first;
        PipeEvent offer = PipeEvent::Of(PipeEvent::Kind::Offer);
        offer.offer = queue.MakeOffer(streams_.RunsOn(pipe));
        offer.reservation = std::move(reservation);
        outgoing_.emplace_back(found->second, std::move(offer));
    }
}

void Engine::SettleOffer(HostRequest &settled)
{
    const int pipe = settled.pipe;
    const Offer &offer = settled.offer;
    const size_t taken = settled.taken;
    Reservation &reservation = settled.reservation;
    const unsigned notTaken = reads_[pipe].queue.Settle(taken);
    reads_[pipe].account.Taken(taken);
    if (stopping_)
        reads_[pipe].account.OnOfferAtTheUnplug(offer.size - taken);
    if (taken > 0 && !offer.streamOnly && TransferLogOpen()) {
        std::string bytes;
        bytes.reserve(taken);
        for (int i = 0; i < offer.count && bytes.size() < taken; ++i)
            bytes.append(offer.pieces[i].data, offer.pieces[i].size);
        LogTransfer(pipe, settled.open, "read", bytes);
    } else if (taken == 0 && settled.served) {
        // The device offers an open the next data as soon as its last read
        // took an offer (it cannot see whether another read follows); when
        // the host closed instead, no read was made, and this is no transfer.
        reservation.Release();
        reads_[pipe].changed = true;
        return;
    } else if (taken == 0 && !stopping_) {
        LogTransfer(pipe, settled.open,
                    notTaken <= 1 ? std::string("not taken") : "not taken (" + Ordinal(notTaken) + " time)",
                    std::string(offer.pieces[0].data, offer.pieces[0].size));
    }
    // Counted either way, as a read the host made.
    reservation.Count();
    reads_[pipe].changed = true;
}
