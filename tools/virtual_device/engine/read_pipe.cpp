// The read pipes (PIPE00, PIPE02). The instances have no buffer, so the
// device's write of a reply completes only once a read has taken all of it,
// and fails when the host closes first. Wine reports a reply that a shorter
// read took part of the same way as one no read took (the write fails,
// nothing written): such a reply stays first and comes again, whole, and
// the log shows each time it was not taken.
#include "engine.h"
#include "pipe_instance.h"
#include "transfer_log.h"

void PipeInstance::ServeRead()
{
    switch (engine_.Rules().OnRead(pipe_)) {
    case Action::Refuse:
        // Disconnected at once: the host's read fails.
        read_ = Read::Refused;
        LogEvent(std::string(PipeName(pipe_)) + " read refused");
        engine_.CountTransfer();
        DisconnectNamedPipe(handle_);
        HostGone();
        return;
    case Action::Ignore:
        read_ = Read::Ignored;
        WatchForClose();
        return;
    default:
        read_ = engine_.Settings().replyDelayMs > 0 ? Read::Delaying : Read::Waiting;
        engine_.AwaitReply(this);
        // Offered a reply at once, the offer's end says how the read ended;
        // otherwise only a watch sees the host give up.
        if (read_ == Read::Waiting || read_ == Read::Delaying)
            WatchForClose();
    }
}

// The host never writes to a read pipe: a read of one byte pends until it
// closes.
void PipeInstance::WatchForClose()
{
    watch_.overlapped = OVERLAPPED{};
    if (!Issue(watch_, ReadFile(handle_, scratch_, 1, nullptr, &watch_.overlapped)))
        HostGone();
}

void PipeInstance::DelayOver()
{
    if (phase_ == Phase::Serving && read_ == Read::Delaying)
        read_ = Read::Waiting;
}

bool PipeInstance::Offer(const Block &block)
{
    if (phase_ != Phase::Serving || read_ != Read::Waiting)
        return false;
    offered_ = block;
    io_.overlapped = OVERLAPPED{};
    if (!Issue(io_, WriteFile(handle_, block->data(), DWORD(block->size()), nullptr, &io_.overlapped))) {
        offered_.reset();
        HostGone();
        return false;
    }
    read_ = Read::Offering;
    return true;
}

void PipeInstance::OnOfferEnded(bool ok)
{
    read_ = ok ? Read::Taken : Read::NotTaken;
    const Block block = std::move(offered_);
    engine_.Settled(pipe_, ok, block);
    // One reply an open, as the host reads: taken, the host's read has
    // completed with its bytes; not taken, the host has gone.
    Done();
}

std::string PipeInstance::HowTheReadEnded() const
{
    switch (read_) {
    case Read::Delaying:
        return "closed within the reply delay";
    case Read::Waiting: {
        const size_t queued = engine_.Queued(pipe_);
        if (queued == 0)
            return "closed with nothing queued";
        return "closed before its turn, " + std::to_string(queued) + " queued";
    }
    case Read::Ignored:
        return "read ignored";
    default:
        return ""; // taken, not taken and refused were logged as they happened
    }
}
