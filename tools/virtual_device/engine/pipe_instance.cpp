#include "pipe_instance.h"

#include "pipe_host.h"
#include "transfer_log.h"

PipeInstance::PipeInstance(PipeHost &engine, int pipe, uint64_t serial, HANDLE handle)
    : engine_(engine), pipe_(pipe), serial_(serial), handle_(handle)
{
}

PipeInstance::~PipeInstance()
{
    CloseHandle(handle_);
}

// A call that started its operation, or finished it at once, reports through
// the port either way (under Wine a read that ends at once with
// ERROR_MORE_DATA has completed and queued its packet too); one that failed
// at once is posted there with its error, so that it is handled like any
// other ending, through Handle.
void PipeInstance::Issue(Operation &op, BOOL started)
{
    op.pending = true;
    op.failedAtOnce = 0;
    const DWORD error = started ? 0 : GetLastError();
    if (started || error == ERROR_IO_PENDING || error == ERROR_MORE_DATA)
        return;
    op.failedAtOnce = error == 0 ? ERROR_GEN_FAILURE : error;
    engine_.Post(serial_, &op.overlapped);
}

bool PipeInstance::Busy() const
{
    bool busy = connect_.pending || watch_.pending || io_.pending;
    for (const Operation &op : pieces_)
        busy = busy || op.pending;
    return busy;
}

void PipeInstance::Listen()
{
    state_ = State::Listening;
    open_ = 0;
    served_ = false;
    reservation_ = Reservation();
    before_ = State::Listening;
    stalledAt_ = 0;
    taking_ = std::string();
    buffer_ = std::string();
    peeked_ = std::string();
    whole_ = 0;
    decided_ = false;
    offer_ = ::Offer();
    command_.clear();
    reply_.clear();
    connect_.overlapped = OVERLAPPED{};
    // ERROR_PIPE_CONNECTED (a host opened the instance between its creation
    // and this call) and ERROR_NO_DATA (one opened it and closed it again)
    // come back through the port too.
    Issue(connect_, ConnectNamedPipe(handle_, &connect_.overlapped));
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

// The host's open is over, or the device ends it: what is still in flight
// ends now. A transfer that completed before the cancel took effect still
// reports its outcome (a read that took a write, a write a read took).
void PipeInstance::Close()
{
    if (state_ == State::Closing)
        return;
    if (state_ == State::Waiting)
        engine_.StopWaiting(open_);
    engine_.LeaveLine(pipe_, open_);
    before_ = state_;
    state_ = State::Closing;
    if (Busy())
        CancelIoEx(handle_, nullptr);
}

void PipeInstance::EndIfDone()
{
    if (state_ != State::Closing || Busy() || engine_.Stopping())
        return;
    LogEnding();
    engine_.Retire(serial_);
}

void PipeInstance::Log(const std::string &what, const std::string &bytes) const
{
    LogTransfer(pipe_, open_, what, bytes);
}

// How the host's open ended, when no line said it as it happened.
void PipeInstance::LogEnding()
{
    if (pipe_ == CONTROL_PIPE || open_ == 0)
        return;
    std::string how;
    if (IsWritePipe(pipe_)) {
        if (before_ == State::Stalled)
            how = "stalled write given up by the host after " + std::to_string(GetTickCount64() - stalledAt_) + " ms";
        else if (!served_)
            how = "closed without a write";
    } else {
        how = HowTheReadEnded();
    }
    if (!how.empty())
        LogEvent(std::string(PipeName(pipe_)) + " " + how + "  (open " + std::to_string(open_) + ")");
}

void PipeInstance::CancelForUnplug()
{
    if (state_ != State::Listening && state_ != State::Closing && pipe_ != CONTROL_PIPE) {
        // A host that closed just before the unplug may not have been seen
        // yet; the pipe's state already says so.
        DWORD available = 0;
        const std::string name = PipeName(pipe_);
        const std::string open = "  (open " + std::to_string(open_) + ")";
        if (!PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr) && GetLastError() == ERROR_BROKEN_PIPE) {
            before_ = state_;
            LogEnding();
        } else if (IsWritePipe(pipe_)) {
            if (state_ == State::Stalled || !served_)
                LogEvent(name + (state_ == State::Stalled ? " stalled write" : " open without a write") +
                         " at the unplug: it fails" + open);
        } else if (!served_ && state_ != State::Ignored) {
            LogEvent(name + " read still open at the unplug: it fails" + open);
        }
    }
    CancelIoEx(handle_, nullptr);
}
