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

void PipeInstance::Log(const std::string &what, const std::string &bytes) const
{
    LogTransfer(pipe_, open_, what, bytes);
}
