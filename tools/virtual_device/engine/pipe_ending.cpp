// How a host's open ends: retired once nothing of it is in flight, its end
// logged when no line said it as it happened, and the unplug.
#include "pipe_host.h"
#include "pipe_instance.h"
#include "transfer_log.h"

void PipeInstance::EndIfDone()
{
    if (state_ != State::Closing || Busy() || engine_.Stopping())
        return;
    LogEnding();
    engine_.Retire(serial_);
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
