// What a pipe instance does with each event in each state: the table below
// is the instance's state machine. A pair it has no row for cannot happen:
// it is logged, and the open ends (the host sees its transfer fail), so a
// fault in the engine shows in the log instead of as a wedged open.
#include "pipe_host.h"
#include "pipe_instance.h"
#include "transfer_log.h"

using Kind = PipeEvent::Kind;

const PipeInstance::Row PipeInstance::ROWS[] = {
    // A listen ends: the host's open is served by the pipe (Looking, InLine
    // or Delaying, Waiting, Ignored, Control), or the instance closes.
    {State::Listening, Kind::ConnectEnded, &PipeInstance::OnConnectEnded},
    {State::Listening, Kind::Unplug, &PipeInstance::OnUnplug},

    // Write pipes: a write arrived (Taking, Waiting for room, Stalled, or
    // refused), or the host closed.
    {State::Looking, Kind::WatchEnded, &PipeInstance::OnLookEnded},
    {State::Looking, Kind::Unplug, &PipeInstance::OnUnplug},
    // Taken whole (Looking again), its rest to take (Taking), or the host closed.
    {State::Taking, Kind::IoEnded, &PipeInstance::OnTakeEnded},
    {State::Taking, Kind::Unplug, &PipeInstance::OnUnplug},
    // The byte the host never reads: its write fails as the host closes.
    {State::Stalled, Kind::IoEnded, &PipeInstance::CloseOpen},
    {State::Stalled, Kind::Unplug, &PipeInstance::OnUnplug},

    // Either kind: room for the transfer (the write looked at again, or the
    // read's refusal made).
    {State::Waiting, Kind::Room, &PipeInstance::OnRoom},
    {State::Waiting, Kind::Unplug, &PipeInstance::OnUnplug},

    // Read pipes: the watch ends only as the host closes (or writes, and
    // that byte is dropped).
    {State::InLine, Kind::Offer, &PipeInstance::OnOffer},
    {State::InLine, Kind::WatchEnded, &PipeInstance::OnWatchEnded},
    {State::InLine, Kind::Unplug, &PipeInstance::OnUnplug},
    // Taken whole: in line again, last; not taken: kept, first for the next read.
    {State::Offering, Kind::PieceEnded, &PipeInstance::OnPieceEnded},
    {State::Offering, Kind::MorePiece, &PipeInstance::OnMorePiece},
    {State::Offering, Kind::WatchEnded, &PipeInstance::OnWatchEnded},
    {State::Offering, Kind::Unplug, &PipeInstance::OnUnplug},
    {State::Delaying, Kind::DelayOver, &PipeInstance::OnDelayOver},
    {State::Delaying, Kind::WatchEnded, &PipeInstance::OnWatchEnded},
    {State::Delaying, Kind::Unplug, &PipeInstance::OnUnplug},
    {State::Ignored, Kind::WatchEnded, &PipeInstance::OnWatchEnded},
    {State::Ignored, Kind::Unplug, &PipeInstance::OnUnplug},

    // The control pipe: a command read (answered), the answer written, or
    // the host closed.
    {State::Control, Kind::IoEnded, &PipeInstance::OnControlIo},
    {State::Control, Kind::Answer, &PipeInstance::OnAnswer},
    {State::Control, Kind::WatchEnded, &PipeInstance::CloseOpen},
    {State::Control, Kind::Unplug, &PipeInstance::OnUnplug},

    // What was in flight ends: a read that took a write before the cancel
    // still accepts it, a piece read before the close still counts as taken.
    {State::Closing, Kind::IoEnded, &PipeInstance::OnIoWhileClosing},
    {State::Closing, Kind::PieceEnded, &PipeInstance::OnPieceEnded},
    {State::Closing, Kind::WatchEnded, &PipeInstance::AlreadyClosing},
    // The open closed within the reply delay.
    {State::Closing, Kind::DelayOver, &PipeInstance::AlreadyClosing},
    {State::Closing, Kind::Unplug, &PipeInstance::OnUnplug},
};

PipeInstance::Handler PipeInstance::HandlerFor(State state, Kind kind)
{
    for (const Row &row : ROWS)
        if (row.state == state && row.kind == kind)
            return row.handler;
    return &PipeInstance::CannotHappen;
}

bool PipeInstance::Handles(State state, Kind kind)
{
    return HandlerFor(state, kind) != &PipeInstance::CannotHappen;
}

int PipeInstance::Rows(State state, Kind kind)
{
    int rows = 0;
    for (const Row &row : ROWS)
        rows += row.state == state && row.kind == kind;
    return rows;
}

const char *PipeInstance::StateName(State state)
{
    switch (state) {
    case State::Listening: return "listening";
    case State::Taking: return "taking";
    case State::Looking: return "looking";
    case State::Stalled: return "stalled";
    case State::Waiting: return "waiting";
    case State::InLine: return "in line";
    case State::Offering: return "offering";
    case State::Delaying: return "delaying";
    case State::Ignored: return "ignored";
    case State::Control: return "control";
    case State::Closing: return "closing";
    }
    return "?";
}

const char *KindName(Kind kind)
{
    switch (kind) {
    case Kind::ConnectEnded: return "connect ended";
    case Kind::WatchEnded: return "watch ended";
    case Kind::IoEnded: return "transfer ended";
    case Kind::PieceEnded: return "piece ended";
    case Kind::Room: return "room";
    case Kind::DelayOver: return "delay over";
    case Kind::Offer: return "offer";
    case Kind::MorePiece: return "more of the offer";
    case Kind::Answer: return "answer";
    case Kind::Unplug: return "unplug";
    }
    return "?";
}

PipeEvent PipeInstance::Ended(OVERLAPPED *overlapped, bool ok, DWORD bytes, DWORD error)
{
    PipeEvent event;
    int piece = overlapped == &io_.overlapped ? 0 : -1;
    for (int i = 0; i < MAX_PIECES - 1; ++i)
        if (overlapped == &pieces_[i].overlapped)
            piece = i + 1;
    Operation &op = overlapped == &connect_.overlapped ? connect_
                    : overlapped == &watch_.overlapped ? watch_
                    : piece > 0                        ? pieces_[piece - 1]
                                                       : io_;
    op.pending = false;
    if (op.failedAtOnce != 0) {
        ok = false;
        error = op.failedAtOnce;
        bytes = 0;
        op.failedAtOnce = 0;
    }
    event.kind = &op == &connect_                            ? Kind::ConnectEnded
                 : &op == &watch_                            ? Kind::WatchEnded
                 : pipe_ != CONTROL_PIPE && !IsWritePipe(pipe_) ? Kind::PieceEnded
                                                             : Kind::IoEnded;
    event.ok = ok;
    event.bytes = bytes;
    event.error = error;
    event.piece = piece < 0 ? 0 : piece;
    return event;
}

void PipeInstance::Handle(PipeEvent &event)
{
    (this->*HandlerFor(state_, event.kind))(event);
    EndIfDone();
}

void PipeInstance::CannotHappen(PipeEvent &event)
{
    LogEvent(std::string(pipe_ == CONTROL_PIPE ? "control pipe" : PipeName(pipe_)) + " " + KindName(event.kind) +
             " cannot happen " + StateName(state_) + ": the open is closed  (open " + std::to_string(open_) + ")");
    Close();
}

void PipeInstance::OnConnectEnded(PipeEvent &event)
{
    if (event.ok || event.error == ERROR_PIPE_CONNECTED) {
        OnConnected();
        return;
    }
    // No longer listening either way: another instance takes its place.
    engine_.Connected(serial_);
    if (event.error == ERROR_NO_DATA) {
        if (pipe_ != CONTROL_PIPE)
            LogEvent(std::string(PipeName(pipe_)) + " closed before it was served");
    } else if (!engine_.Stopping()) {
        LogEvent(std::string(PipeName(pipe_)) + " stopped listening: error " + std::to_string(event.error));
    }
    state_ = State::Closing;
}

void PipeInstance::OnConnected()
{
    open_ = engine_.Connected(serial_);
    if (engine_.Stopping()) {
        state_ = State::Closing;
        return;
    }
    if (pipe_ == CONTROL_PIPE)
        ServeControl();
    else if (IsWritePipe(pipe_))
        NextWrite();
    else
        ServeReads();
}

void PipeInstance::OnLookEnded(PipeEvent &event)
{
    event.ok || event.error == ERROR_MORE_DATA ? OnLooked() : Close();
}

void PipeInstance::OnTakeEnded(PipeEvent &event)
{
    OnTaken(event.ok, event.bytes, event.error);
}

void PipeInstance::OnIoWhileClosing(PipeEvent &event)
{
    if (IsWritePipe(pipe_) && before_ != State::Stalled)
        OnTaken(event.ok, event.bytes, event.error);
}

void PipeInstance::OnWatchEnded(PipeEvent &event)
{
    if (event.ok)
        Watch(); // the host wrote to a read pipe: that byte is dropped
    else
        Close();
}

void PipeInstance::OnPieceEnded(PipeEvent &event)
{
    OnPiece(event.piece, event.ok);
}

void PipeInstance::OnOffer(PipeEvent &event)
{
    SendOffer(event.offer, std::move(event.reservation));
}

void PipeInstance::OnMorePiece(PipeEvent &event)
{
    AddPiece(event.offer.pieces[0], event.streamOnly);
}

void PipeInstance::OnDelayOver(PipeEvent &)
{
    JoinLine();
}

void PipeInstance::OnRoom(PipeEvent &)
{
    Resume();
}

void PipeInstance::OnControlIo(PipeEvent &event)
{
    if (event.ok && reply_.empty())
        OnCommand(event.ok, event.bytes);
    else if (!event.ok)
        Close();
}

void PipeInstance::OnUnplug(PipeEvent &)
{
    CancelForUnplug();
}

void PipeInstance::CloseOpen(PipeEvent &)
{
    Close();
}

// A cancelled operation reporting its end: the open is closing already.
void PipeInstance::AlreadyClosing(PipeEvent &) {}
