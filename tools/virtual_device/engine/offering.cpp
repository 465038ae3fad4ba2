// What a read pipe offers, and when: queueing, a stream's linger, one offer
// at a time to the open in line longest, and what became of it.
#include "engine.h"

#include "pipe_instance.h"
#include "transfer_log.h"

namespace {

// A stream whose blocks nobody reads stops queueing them past this many
// bytes on its pipe (a driver's buffer overflows too): the rest are counted
// as dropped, and the device's memory stays bounded.
constexpr size_t STREAM_BACKLOG_BYTES = 16 << 20;

// A driver's read of whole packets waits for more until its length (or a
// short packet); Wine's pipe ends a read with what is there when the device
// writes. So a running stream's whole packets wait this long after the
// first of them before they are offered (unless a piece's worth is there,
// or the stream ends), and a read longer than one packet takes several.
constexpr ULONGLONG STREAM_LINGER_MS = 2;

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
    const ULONGLONG now = GetTickCount64();
    for (int pipe = 0; pipe < CONTROL_PIPE; pipe += 2) {
        if (lingerUntil_[pipe] == 0)
            continue;
        if (now >= lingerUntil_[pipe] || !streams_.RunsOn(pipe)) {
            lingerUntil_[pipe] = 0;
            Pump(pipe);
            continue;
        }
        wait = std::min(wait, DWORD(lingerUntil_[pipe] - now));
    }
    return wait;
}

bool Engine::Queue(int pipe, Block block, bool stream)
{
    if (stopping_)
        return false;
    if (stream && queues_[pipe].StreamBytes() + block->size() > STREAM_BACKLOG_BYTES) {
        accounts_[pipe].Capped(block->size());
        return false;
    }
    if (!block->empty())
        accounts_[pipe].Queued(block->size(), stream);
    ReadQueue &queue = queues_[pipe];
    const bool whole = block->size() % queue.PacketSize() == 0;
    queue.Push(std::move(block), stream);
    if (queue.Offering()) {
        const auto holder = opens_.find(holder_[pipe]);
        Piece piece;
        bool streamOnly = true;
        if (holder != opens_.end() && holder->second->Now() == PipeInstance::State::Offering &&
            queue.Extend(&piece, &streamOnly))
            holder->second->AddPiece(piece, streamOnly);
        return true;
    }
    if (stream && whole && queue.StreamBytes() == queue.Bytes() && queue.Bytes() < queue.OfferBound() &&
        streams_.RunsOn(pipe)) {
        if (lingerUntil_[pipe] == 0)
            lingerUntil_[pipe] = GetTickCount64() + STREAM_LINGER_MS;
        return true;
    }
    lingerUntil_[pipe] = 0;
    Pump(pipe);
    return true;
}

// One offer at a time a pipe, to the open that has waited longest: data
// leaves in order, and an offer not taken is first again for the next read.
void Engine::Pump(int pipe)
{
    ReadQueue &queue = queues_[pipe];
    std::deque<uint64_t> &line = line_[pipe];
    if (lingerUntil_[pipe] != 0)
        return; // a stream's packets wait for more (see STREAM_LINGER_MS)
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
        holder_[pipe] = found->first;
        found->second->Offer(queue.MakeOffer(), std::move(reservation));
    }
}

void Engine::Settled(PipeInstance *instance, const Offer &offer, size_t taken, Reservation reservation)
{
    const int pipe = instance->Pipe();
    const unsigned notTaken = queues_[pipe].Settle(taken);
    accounts_[pipe].Taken(taken);
    if (stopping_)
        accounts_[pipe].OnOfferAtTheUnplug(offer.size - taken);
    if (taken > 0 && !offer.streamOnly && TransferLogOpen()) {
        std::string bytes;
        bytes.reserve(taken);
        for (int i = 0; i < offer.count && bytes.size() < taken; ++i)
            bytes.append(offer.pieces[i].data, offer.pieces[i].size);
        LogTransfer(pipe, instance->Open(), "read", bytes);
    } else if (taken == 0 && instance->Served()) {
        // The device offers an open the next data as soon as its last read
        // took an offer (it cannot see whether another read follows); when
        // the host closed instead, no read was made, and this is no transfer.
        reservation.Release();
        Pump(pipe);
        return;
    } else if (taken == 0 && !stopping_) {
        LogTransfer(pipe, instance->Open(),
                    notTaken <= 1 ? std::string("not taken") : "not taken (" + Ordinal(notTaken) + " time)",
                    std::string(offer.pieces[0].data, offer.pieces[0].size));
    }
    // Counted either way, as a read the host made.
    reservation.Count();
    Pump(pipe);
}
