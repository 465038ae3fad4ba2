// The read pipes (PIPE00, PIPE02): byte pipes without buffers, so the
// device's write of an offer completes only once reads have taken all of
// it. What Wine was observed to do (8.0, both architectures):
// - A read shorter than the offer takes its length; the rest stays in the
//   pipe for the host's next read on the same open, and the device's write
//   pends until that read.
// - When the host closes with part of an offer unread, the write fails with
//   ERROR_BROKEN_PIPE and 0 bytes, exactly as when no read took any of it:
//   the device cannot tell how much a read took (the server end's
//   FilePipeLocalInformation says nothing of it either). So an offer goes
//   in pieces, one write each (read_queue.h): each piece's write completes
//   only when all of it was read, and the pieces a read took are known. A
//   piece the host took part of before closing is kept whole, first for
//   the next read: nothing is lost, but a read that ends inside a piece
//   and then closes its pipe gets those bytes again on the next open.
// - A read takes what is there when it arrives and ends (a byte pipe does
//   not wait to fill a read), so an offer holds every packet it may take.
// - The device sees no read before it takes bytes: an open in line is
//   offered the next data whether or not its host is reading just then.
#include "pipe_host.h"
#include "pipe_instance.h"
#include "transfer_log.h"

void PipeInstance::ServeReads()
{
    switch (engine_.Rules().OnRead(pipe_)) {
    case Action::Refuse: {
        Reservation reservation = engine_.Reserve();
        if (!reservation) {
            state_ = State::Waiting;
            engine_.WaitForRoom(open_);
            return;
        }
        // Disconnected at once: the host's read fails.
        served_ = true;
        LogEvent(std::string(PipeName(pipe_)) + " read refused  (open " + std::to_string(open_) + ")");
        reservation.Count();
        DisconnectNamedPipe(handle_);
        Close();
        return;
    }
    case Action::Ignore:
        state_ = State::Ignored;
        Watch();
        return;
    default:
        if (engine_.Settings().replyDelayMs > 0) {
            state_ = State::Delaying;
            engine_.AfterDelay(open_);
            Watch();
            return;
        }
        JoinLine();
    }
}

// In line for the next offer, which the loop makes before it waits again.
// The watch shows the host's close, whether an offer is out by then or not.
void PipeInstance::JoinLine()
{
    state_ = State::InLine;
    engine_.JoinLine(pipe_, open_);
    if (!watch_.pending)
        Watch();
}

// The host never writes to a read pipe: a read of one byte pends until it
// closes.
void PipeInstance::Watch()
{
    watch_.overlapped = OVERLAPPED{};
    Issue(watch_, ReadFile(handle_, scratch_, 1, nullptr, &watch_.overlapped));
}

namespace {

// The device learns what a read took only piece by piece, so a piece that
// joins several replies (only ever an offer's last) would, read in part by
// a host that then closes, be offered whole again to the next open: the
// replies its reads took delivered twice, to two sessions (seen in a load
// of sessions that each read 64-byte replies one at a time and closed).
// Such a piece is not written; its bytes stay first for the next offer. A
// stream's pieces are all of one stream and go as they are.
bool JoinsReplies(const Piece &piece, bool streamOnly)
{
    return piece.block == nullptr && !streamOnly;
}

} // namespace

void PipeInstance::SendOffer(const ::Offer &offer, Reservation reservation)
{
    state_ = State::Offering;
    reservation_ = std::move(reservation);
    offer_ = offer;
    if (offer_.count > 1 && JoinsReplies(offer_.pieces[offer_.count - 1], offer_.streamOnly)) {
        --offer_.count;
        offer_.size -= offer_.pieces[offer_.count].size;
        offer_.pieces[offer_.count] = Piece();
    }
    piecesOut_ = offer_.count;
    for (int i = 0; i < offer_.count; ++i) {
        Operation &op = i == 0 ? io_ : pieces_[i - 1];
        pieceTaken_[i] = false;
        op.overlapped = OVERLAPPED{};
        Issue(op, WriteFile(handle_, offer_.pieces[i].data, DWORD(offer_.pieces[i].size), nullptr, &op.overlapped));
    }
}

void PipeInstance::AddPiece(const Piece &piece, bool streamOnly)
{
    if (JoinsReplies(piece, streamOnly))
        return;
    offer_.streamOnly = offer_.streamOnly && streamOnly;
    const int i = offer_.count++;
    offer_.pieces[i] = piece;
    offer_.size += piece.size;
    ++piecesOut_;
    pieceTaken_[i] = false;
    Operation &op = pieces_[i - 1];
    op.overlapped = OVERLAPPED{};
    Issue(op, WriteFile(handle_, piece.data, DWORD(piece.size), nullptr, &op.overlapped));
}

// A piece's write completes once reads took all of it; one whose host
// closed first fails, and so do the pieces after it.
void PipeInstance::OnPiece(int piece, bool ok)
{
    pieceTaken_[piece] = ok;
    if (!ok)
        Close();
    if (--piecesOut_ > 0)
        return;
    size_t taken = 0;
    for (int i = 0; i < offer_.count && pieceTaken_[i]; ++i)
        taken += offer_.pieces[i].size;
    const ::Offer offer = offer_;
    offer_ = ::Offer();
    if (taken > 0)
        served_ = true;
    engine_.Settled(pipe_, open_, served_, offer, taken, std::move(reservation_));
    // Not during the unplug: a watch issued after its cancel pends until the
    // host closes, and a host reading on held the unplug for its drain's 5 s.
    if (taken == offer.size && state_ == State::Offering && !engine_.Stopping())
        JoinLine();
}

std::string PipeInstance::HowTheReadEnded() const
{
    if (served_)
        return ""; // its reads were logged as they happened
    switch (before_) {
    case State::Delaying:
        return "closed within the reply delay";
    case State::InLine: {
        const size_t queued = engine_.Queued(pipe_);
        if (queued == 0)
            return "closed with nothing queued";
        return "closed before its turn, " + std::to_string(queued) + " queued";
    }
    case State::Ignored:
        return "read ignored";
    default:
        return ""; // not taken and refused were logged as they happened
    }
}
