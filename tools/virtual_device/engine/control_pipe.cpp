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
    engine_.Command(serial_, command_);
}

void PipeInstance::OnAnswer(PipeEvent &event)
{
    reply_ = std::move(event.text);
    // The instance has a buffer: the write completes at once, and the
    // connection ends when the host has read it and closed.
    io_.overlapped = OVERLAPPED{};
    Issue(io_, WriteFile(handle_, reply_.data(), DWORD(reply_.size()), nullptr, &io_.overlapped));
    watch_.overlapped = OVERLAPPED{};
    Issue(watch_, ReadFile(handle_, scratch_, 1, nullptr, &watch_.overlapped));
}
