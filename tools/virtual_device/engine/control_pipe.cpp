// The control pipe, for `quorvel_device status` and `flush`: one command a
// connection, one message back.
#include "pipe_host.h"
#include "pipe_instance.h"

namespace {

constexpr DWORD COMMAND_SIZE = 64;

} // namespace

void PipeInstance::ServeControl()
{
    state_ = State::Control;
    command_.assign(COMMAND_SIZE, '\0');
    io_.overlapped = OVERLAPPED{};
    Issue(io_, ReadFile(handle_, &command_[0], COMMAND_SIZE, nullptr, &io_.overlapped));
}

void PipeInstance::OnCommand(bool ok, DWORD bytes)
{
    command_.resize(ok ? bytes : 0);
    if (command_ == "status")
        reply_ = engine_.Status();
    else if (command_ == "flush")
        reply_ = engine_.Flush();
    else
        reply_ = "unknown command\n";
    // The instance has a buffer: the write completes at once, and the
    // connection ends when the host has read it and closed.
    io_.overlapped = OVERLAPPED{};
    Issue(io_, WriteFile(handle_, reply_.data(), DWORD(reply_.size()), nullptr, &io_.overlapped));
    watch_.overlapped = OVERLAPPED{};
    Issue(watch_, ReadFile(handle_, scratch_, 1, nullptr, &watch_.overlapped));
}
