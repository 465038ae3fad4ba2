// The write pipes (PIPE01, PIPE03): message pipes without buffers, so each
// of the host's writes is one message, and the host's write completes once
// the device has read all of its bytes (Wine: a read shorter than the
// message ends with ERROR_MORE_DATA and the host's write pends until the
// rest is read). A write is accepted, its replies queued, only when the
// read that takes its last byte completes: the host's write has completed
// at that moment, and one the host gave up on (a cancel drops the message,
// or what is left of it) is never answered.
//
// A script that may refuse or stall a write makes the pipe look first: a
// read of no bytes ends once a write is there, a peek copies it without
// taking it, the rule decides, and only then is it taken (exactly its
// bytes), refused (a disconnect fails the host's write) or left (a stall).
#include <algorithm>

#include "engine.h"
#include "pipe_instance.h"
#include "transfer_log.h"

namespace {

// Most writes are commands of a few bytes: one read takes them. A longer
// write's rest is taken by a second read of exactly its size (a peek says
// how much of the message is left), and the buffer goes with the write: an
// instance keeps none as large as its largest.
constexpr DWORD TAKE_SIZE = 4096;

} // namespace

void PipeInstance::NextWrite()
{
    if (engine_.Stopping() || state_ == State::Closing)
        return;
    taking_ = std::string();
    if (engine_.LooksFirst(pipe_)) {
        Look();
        return;
    }
    state_ = State::Taking;
    Take(TAKE_SIZE);
}

void PipeInstance::Resume()
{
    if (state_ != State::Waiting)
        return;
    if (!IsWritePipe(pipe_)) {
        ServeReads();
        return;
    }
    // The write seen is looked at again: its host may have given up on it.
    state_ = State::Looking;
    OnLooked();
}

void PipeInstance::Take(DWORD size)
{
    if (buffer_.size() != size)
        std::string(size, '\0').swap(buffer_);
    io_.overlapped = OVERLAPPED{};
    Issue(io_, ReadFile(handle_, &buffer_[0], size, nullptr, &io_.overlapped));
}

void PipeInstance::OnTaken(bool ok, DWORD bytes, DWORD error)
{
    if (!ok && error != ERROR_MORE_DATA) {
        // The host closed, or the unplug cancelled the read. Part of a long
        // write taken already is the host's failed write: never answered.
        if (!taking_.empty() || !peeked_.empty())
            Log("write withdrawn by the host before it was taken", peeked_.empty() ? taking_ : peeked_);
        taking_ = std::string();
        buffer_ = std::string();
        reservation_.Release();
        Close();
        return;
    }
    if (rest_ != 0 && (!ok || bytes != rest_)) {
        // Not the rest of the long write being taken: the host gave up on
        // that one (a cancel drops what was left of it), and this is its
        // next write, from its start.
        Log("write withdrawn by the host before it was taken", taking_);
        taking_.clear();
    }
    rest_ = 0;
    taking_.append(buffer_, 0, bytes);
    if (!ok) {
        // The rest of this write, exactly: a read of it that ends with more
        // still to come, or with fewer bytes, has met another write.
        DWORD left = 0;
        PeekNamedPipe(handle_, nullptr, 0, nullptr, nullptr, &left);
        if (state_ != State::Closing && left != 0) {
            rest_ = left;
            Take(left);
        } else if (state_ != State::Closing) {
            Take(DWORD(std::max<size_t>(TAKE_SIZE, taking_.size())));
        }
        return;
    }
    std::string data;
    data.swap(taking_);
    std::string().swap(buffer_);
    if (data.empty() && state_ != State::Looking) {
        // A write of no bytes: nothing for the device to take, as a driver
        // sees none on the bus (a zero-length packet is not sent for it).
        // Wine completes such a write of the host's at once, read or not.
        reservation_.Release();
        NextWrite();
        return;
    }
    served_ = true;
    if (state_ == State::Looking && data != peeked_) {
        // The write that was seen was withdrawn between the peek and the
        // read, and this is the host's next one: taken already, so only the
        // accepting steps of its rule can be played.
        Log("write withdrawn by the host before it was taken", peeked_);
        decision_ = engine_.Rules().OnWrite(pipe_, data);
    } else if (state_ != State::Looking) {
        decision_ = engine_.Rules().OnWrite(pipe_, data);
    }
    peeked_ = std::string();
    Accept(data, decision_);
    // A loopback's step holds the write's bytes: not kept past it.
    decision_ = Decision();
    NextWrite();
}

void PipeInstance::Accept(const std::string &data, Decision &decision)
{
    Log("write", data);
    engine_.Accept(decision);
    reservation_.Count();
}

void PipeInstance::Look()
{
    state_ = State::Looking;
    watch_.overlapped = OVERLAPPED{};
    Issue(watch_, ReadFile(handle_, scratch_, 0, nullptr, &watch_.overlapped));
}

void PipeInstance::OnLooked()
{
    DWORD available = 0, left = 0;
    if (!PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, &left)) {
        reservation_.Release();
        Close();
        return;
    }
    if (available == 0) {
        // The host gave up on its write (a cancel drops its bytes) before
        // the device saw them.
        reservation_.Release();
        Look();
        return;
    }
    // A write is there: it is a transfer once the count has room for it.
    // Until then it stays untaken, and its host's write pends.
    if (!reservation_) {
        reservation_ = engine_.Reserve();
        if (!reservation_) {
            state_ = State::Waiting;
            engine_.WaitForRoom(this);
            return;
        }
    }
    std::string data(left != 0 ? left : available, '\0');
    DWORD peeked = 0;
    if (!PeekNamedPipe(handle_, &data[0], DWORD(data.size()), &peeked, nullptr, nullptr)) {
        reservation_.Release();
        Close();
        return;
    }
    data.resize(peeked);
    decision_ = engine_.Rules().OnWrite(pipe_, data);
    const Action only = decision_.steps.size() == 1 ? decision_.steps[0].action : Action::Reply;
    if (only == Action::Refuse) {
        served_ = true;
        Log("refused", data);
        reservation_.Count();
        // The host's write fails, and with it this open.
        DisconnectNamedPipe(handle_);
        Close();
        return;
    }
    if (only == Action::Stall) {
        served_ = true;
        Log("stalled", data);
        reservation_.Count();
        // Nothing is read, so the host's write pends until the host cancels
        // it or closes the pipe. The host never reads a write pipe, so a
        // byte written to it stays unread too, and that write fails exactly
        // when the host closes. (A cancel is not seen: the open stays
        // stalled until the host closes it.)
        state_ = State::Stalled;
        stalledAt_ = GetTickCount64();
        io_.overlapped = OVERLAPPED{};
        Issue(io_, WriteFile(handle_, "s", 1, nullptr, &io_.overlapped));
        return;
    }
    peeked_ = data;
    Take(DWORD(data.size()));
}
