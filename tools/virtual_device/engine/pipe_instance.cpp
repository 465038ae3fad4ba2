#include "pipe_instance.h"

#include "engine.h"
#include "transfer_log.h"

PipeInstance::PipeInstance(Engine &engine, int pipe, uint64_t serial, HANDLE handle)
    : engine_(engine), pipe_(pipe), serial_(serial), handle_(handle)
{
}

PipeInstance::~PipeInstance()
{
    CloseHandle(handle_);
}

// A call that started its operation, or finished it at once, reports through
// the port either way; one that failed reports nothing and is handled now.
bool PipeInstance::Issue(Operation &op, BOOL started)
{
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return false;
    op.pending = true;
    return true;
}

void PipeInstance::Listen()
{
    for (;;) {
        phase_ = Phase::Listening;
        connect_.overlapped = OVERLAPPED{};
        if (Issue(connect_, ConnectNamedPipe(handle_, &connect_.overlapped)))
            return;
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) {
            // A host opened the instance between its creation and this call.
            OnConnected();
            EndIfDone();
            return;
        }
        if (error != ERROR_NO_DATA) {
            LogEvent(std::string(PipeName(pipe_)) + " cannot listen: error " + std::to_string(error));
            engine_.Retire(this, false);
            return;
        }
        // A host opened it and closed it again before this call: the instance
        // must be disconnected before it can listen again.
        if (pipe_ != CONTROL_PIPE)
            LogEvent(std::string(PipeName(pipe_)) + " closed before it was served");
        DisconnectNamedPipe(handle_);
    }
}

void PipeInstance::Recycle()
{
    DisconnectNamedPipe(handle_);
    connection_ = 0;
    taking_.clear();
    wrote_ = stalled_ = false;
    read_ = Read::Waiting;
    offered_.reset();
    command_.clear();
    reply_.clear();
    Listen();
}

void PipeInstance::OnConnected()
{
    phase_ = Phase::Serving;
    connection_ = engine_.Connected(this);
    if (pipe_ == CONTROL_PIPE)
        ServeControl();
    else if (IsWritePipe(pipe_))
        ServeWrites();
    else
        ServeRead();
}

void PipeInstance::Completed(OVERLAPPED *overlapped, bool ok, DWORD bytes, DWORD error)
{
    Operation &op = overlapped == &connect_.overlapped ? connect_
                    : overlapped == &watch_.overlapped ? watch_
                                                       : io_;
    op.pending = false;
    if (engine_.Stopping()) {
        // Cancelled by the unplug, which said what was open; but an offer
        // that a read took before the cancel is settled as taken.
        if (&op == &io_ && pipe_ != CONTROL_PIPE && !IsWritePipe(pipe_))
            OnOfferEnded(ok);
        return;
    }
    if (&op == &connect_) {
        if (ok) {
            OnConnected();
        } else {
            // No longer listening either way: another instance takes its place.
            connection_ = engine_.Connected(this);
            LogEvent(std::string(PipeName(pipe_)) + " stopped listening: error " + std::to_string(error));
            HostGone();
        }
    } else if (pipe_ == CONTROL_PIPE) {
        if (&op == &io_ && ok && reply_.empty())
            OnCommand(ok, bytes);
        else if (&op == &watch_ || !ok)
            HostGone();
    } else if (IsWritePipe(pipe_)) {
        if (&op == &watch_ && ok)
            OnWriteArrived();
        else if (&op == &io_ && !stalled_)
            OnWriteTaken(ok, bytes);
        else
            HostGone();
    } else {
        if (&op == &io_)
            OnOfferEnded(ok);
        else if (ok)
            WatchForClose(); // the host wrote to a read pipe: that byte is dropped
        else
            HostGone();
    }
    EndIfDone();
}

void PipeInstance::HostGone()
{
    if (phase_ == Phase::HostGone)
        return;
    phase_ = Phase::HostGone;
    // What is still in flight ends now; a write the host's read already
    // took has completed and stays taken.
    if (Busy())
        CancelIoEx(handle_, nullptr);
}

// The host's transfer has completed in full before this: its write was
// read, or its read took the reply; the disconnect changes neither.
void PipeInstance::Done()
{
    HostGone();
}

void PipeInstance::EndIfDone()
{
    if (phase_ != Phase::HostGone || Busy())
        return;
    LogEnding();
    engine_.Retire(this, true);
}

// How the host's open ended, when no line said it as it happened.
void PipeInstance::LogEnding() const
{
    if (pipe_ == CONTROL_PIPE)
        return;
    const std::string how =
        IsWritePipe(pipe_)
            ? (stalled_ ? "stalled write given up by the host after " + std::to_string(GetTickCount64() - stalledAt_) +
                              " ms"
                        : (wrote_ ? "" : "closed without a write"))
            : HowTheReadEnded();
    if (!how.empty())
        LogEvent(std::string(PipeName(pipe_)) + " " + how);
}

void PipeInstance::CancelForUnplug()
{
    if (phase_ == Phase::Serving && pipe_ != CONTROL_PIPE) {
        // A host that closed just before the unplug may not have been seen
        // yet; the pipe's state already says so.
        DWORD available = 0;
        if (!PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr) && GetLastError() == ERROR_BROKEN_PIPE) {
            LogEnding();
        } else if (IsWritePipe(pipe_)) {
            if (stalled_ || !wrote_)
                LogEvent(std::string(PipeName(pipe_)) + (stalled_ ? " stalled write" : " open without a write") +
                         " at the unplug: it fails");
        } else if (read_ != Read::Taken && read_ != Read::NotTaken && read_ != Read::Refused) {
            LogEvent(std::string(PipeName(pipe_)) + " read still open at the unplug: it fails");
        }
    }
    CancelIoEx(handle_, nullptr);
}
