// The write pipes (PIPE01, PIPE03). The instances have no buffer, so the
// host's write completes only once the device has read all of its bytes:
// the device sees them first (a read of no bytes completes once they are
// there, and a peek copies them without taking them), decides, and only
// then takes them, refuses them (a disconnect fails the host's write) or
// leaves them (a stall).
#include <algorithm>

#include "engine.h"
#include "pipe_instance.h"
#include "transfer_log.h"

namespace {

// Most writes are commands of a few bytes: one peek sees all of them.
constexpr DWORD PEEK_SIZE = 4096;

} // namespace

void PipeInstance::ServeWrites()
{
    WatchForWrite();
}

void PipeInstance::WatchForWrite()
{
    watch_.overlapped = OVERLAPPED{};
    if (!Issue(watch_, ReadFile(handle_, scratch_, 0, nullptr, &watch_.overlapped)))
        HostGone();
}

void PipeInstance::OnWriteArrived()
{
    DWORD available = 0;
    std::string data(std::max<DWORD>(available, PEEK_SIZE), '\0');
    DWORD peeked = 0;
    if (!PeekNamedPipe(handle_, &data[0], DWORD(data.size()), &peeked, &available, nullptr)) {
        HostGone();
        return;
    }
    if (available == 0) {
        // The host gave up on its write (a cancel drops its bytes) before
        // the device saw them.
        WatchForWrite();
        return;
    }
    if (peeked < available) {
        data.assign(available, '\0');
        if (!PeekNamedPipe(handle_, &data[0], available, &peeked, nullptr, nullptr)) {
            HostGone();
            return;
        }
    }
    data.resize(peeked);
    wrote_ = true;
    const Decision decision = engine_.Rules().OnWrite(pipe_, data);
    if (decision.action == Action::Refuse) {
        LogTransfer(pipe_, 0, "refused", data);
        engine_.CountTransfer();
        DisconnectNamedPipe(handle_);
        HostGone();
        return;
    }
    if (decision.action == Action::Stall) {
        LogTransfer(pipe_, 0, "stalled", data);
        engine_.CountTransfer();
        Stall();
        return;
    }
    // Accepted here, before its bytes are taken and so before the host's
    // write returns: a reply is queued in the order of the writes.
    LogTransfer(pipe_, 0, "write", data);
    engine_.Accept(decision, data);
    engine_.CountTransfer();
    taking_.assign(data.size(), '\0');
    io_.overlapped = OVERLAPPED{};
    if (!Issue(io_, ReadFile(handle_, &taking_[0], DWORD(taking_.size()), nullptr, &io_.overlapped)))
        OnWriteTaken(false, 0);
}

void PipeInstance::OnWriteTaken(bool ok, DWORD bytes)
{
    if (!ok || bytes != taking_.size()) {
        // A host that cancels a pending write drops its bytes from the pipe.
        LogTransfer(pipe_, 0, "write withdrawn by the host before it was taken", taking_);
        HostGone();
        return;
    }
    // One write an open, as the host writes: its write has completed.
    Done();
}

// Nothing is read, so the host's write pends until the host cancels it or
// closes the pipe. The host never reads a write pipe, so a byte written to
// it stays unread too, and its write fails exactly when the host closes.
void PipeInstance::Stall()
{
    stalled_ = true;
    stalledAt_ = GetTickCount64();
    io_.overlapped = OVERLAPPED{};
    if (!Issue(io_, WriteFile(handle_, "s", 1, nullptr, &io_.overlapped)))
        HostGone();
}
