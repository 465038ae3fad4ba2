// The write pipes (PIPE01, PIPE03): message pipes without buffers, so each
// of the host's writes is one message, and the host's write completes once
// the device has read all of its bytes. A write is accepted, its replies
// queued, only when the read that takes its last byte completes: the
// host's write has completed at that moment, and one the host gave up on is
// never answered.
//
// Each write is looked at before it is taken: a read of no bytes ends once
// a write is there, a peek says its length, and one read of exactly that
// length takes it whole. A write is never taken in parts, because Wine was
// observed (8.0, sessions of 16 MiB writes with a 1 ms time-out) to keep
// the rest of a message whose write the host cancelled once a read had
// taken part of it: the rest then reads like a whole write of its own, or
// like the end of the next one, and was echoed though the host's write had
// failed. A cancel before any byte was read drops the message whole.
//
// A script that may refuse or stall a write has the peek copy it too, so
// the rule decides before it is taken (exactly its bytes), refused (a
// disconnect fails the host's write) or left (a stall).
#include <algorithm>

#include "pipe_host.h"
#include "pipe_instance.h"
#include "transfer_log.h"

void PipeInstance::NextWrite()
{
    if (engine_.Stopping() || state_ == State::Closing)
        return;
    taking_ = std::string();
    Look();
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
    state_ = State::Taking;
    if (buffer_.size() != size)
        std::string(size, '\0').swap(buffer_);
    io_.overlapped = OVERLAPPED{};
    Issue(io_, ReadFile(handle_, &buffer_[0], size, nullptr, &io_.overlapped));
}

void PipeInstance::LogWithdrawn()
{
    if (!taking_.empty())
        Log("write withdrawn by the host after " + std::to_string(taking_.size()) + " of " +
                std::to_string(whole_) + " bytes were taken",
            taking_);
    else if (!peeked_.empty())
        Log("write withdrawn by the host before it was taken", peeked_);
}

void PipeInstance::OnTaken(bool ok, DWORD bytes, DWORD error)
{
    if (!ok && error != ERROR_MORE_DATA) {
        // The host closed, or the unplug cancelled the read: what was seen
        // or taken of the write is the host's failed write, never answered.
        LogWithdrawn();
        taking_ = std::string();
        peeked_ = std::string();
        std::string().swap(buffer_);
        reservation_.Release();
        Close();
        return;
    }
    if (taking_.empty() && bytes == buffer_.size()) {
        buffer_.swap(taking_);
    } else {
        taking_.append(buffer_, 0, bytes);
        std::string().swap(buffer_);
    }
    if (!ok) {
        // Longer than the write seen: the host withdrew that one between
        // the peek and the read, and this is its next. Part of it is taken
        // now, so its rest is taken too (the host's write pends until then).
        if (!peeked_.empty()) {
            Log("write withdrawn by the host before it was taken", peeked_);
            peeked_ = std::string();
            decided_ = false;
        }
        DWORD left = 0;
        PeekNamedPipe(handle_, nullptr, 0, nullptr, nullptr, &left);
        whole_ = DWORD(taking_.size()) + left;
        if (state_ != State::Closing)
            Take(std::max<DWORD>(left, 1));
        return;
    }
    std::string data;
    data.swap(taking_);
    if (data.empty()) {
        // A write of no bytes: nothing for the device to take, as a driver
        // sees none on the bus (a zero-length packet is not sent for it).
        reservation_.Release();
        NextWrite();
        return;
    }
    served_ = true;
    if (decided_ && data != peeked_) {
        // The write that was seen was withdrawn between the peek and the
        // read, and this is the host's next one: taken already, so only the
        // accepting steps of its rule can be played.
        Log("write withdrawn by the host before it was taken", peeked_);
        decided_ = false;
    }
    if (!decided_)
        decision_ = engine_.Rules().OnWrite(pipe_, data);
    decided_ = false;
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
            engine_.WaitForRoom(open_);
            return;
        }
    }
    const DWORD size = left != 0 ? left : available;
    whole_ = size;
    if (!engine_.DecidesFirst(pipe_)) {
        Take(size);
        return;
    }
    std::string data(size, '\0');
    DWORD peeked = 0;
    if (!PeekNamedPipe(handle_, &data[0], DWORD(data.size()), &peeked, nullptr, nullptr)) {
        reservation_.Release();
        Close();
        return;
    }
    data.resize(peeked);
    decision_ = engine_.Rules().OnWrite(pipe_, data);
    decided_ = true;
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
