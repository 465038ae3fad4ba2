#include "pipe_host.h"

#include <algorithm>

namespace {

bool MayRefuseOrStall(Action action)
{
    return action == Action::Refuse || action == Action::Stall;
}

HostRequest Request(HostRequest::Kind kind, uint64_t serial)
{
    HostRequest request;
    request.kind = kind;
    request.serial = serial;
    return request;
}

} // namespace

PipeHost::PipeHost(const Behaviour &behaviour, Responder &rules, TransferBudget &budget, Scheduler &scheduler,
                   ReadPipe (&reads)[4])
    : behaviour_(behaviour), rules_(rules), budget_(budget), scheduler_(scheduler), reads_(reads)
{
    const Script &script = behaviour_.script;
    for (int pipe = 0; pipe < CONTROL_PIPE; ++pipe) {
        if (!IsWritePipe(pipe))
            continue;
        decidesFirst_[pipe] = MayRefuseOrStall(script.fallback);
        for (const Rule &rule : script.rules)
            for (const Step &step : rule.steps)
                decidesFirst_[pipe] = decidesFirst_[pipe] || (rule.pipe == pipe && MayRefuseOrStall(step.action));
    }
}

void PipeHost::Post(uint64_t serial, OVERLAPPED *overlapped)
{
    PostQueuedCompletionStatus(port_, 0, ULONG_PTR(serial), overlapped);
}

uint64_t PipeHost::Connected(uint64_t serial)
{
    HostRequest request = Request(HostRequest::Kind::Connected, serial);
    request.open = nextOpen_++;
    requests_.push_back(std::move(request));
    return requests_.back().open;
}

void PipeHost::Retire(uint64_t serial)
{
    requests_.push_back(Request(HostRequest::Kind::Retire, serial));
}

void PipeHost::StopWaiting(uint64_t open)
{
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), open), waiting_.end());
}

void PipeHost::Accept(Decision &decision)
{
    HostRequest request = Request(HostRequest::Kind::Accept, 0);
    request.decision = std::move(decision);
    requests_.push_back(std::move(request));
}

void PipeHost::JoinLine(int pipe, uint64_t open)
{
    reads_[pipe].line.push_back(open);
    reads_[pipe].changed = true;
}

void PipeHost::LeaveLine(int pipe, uint64_t open)
{
    if (pipe >= CONTROL_PIPE)
        return;
    std::deque<uint64_t> &line = reads_[pipe].line;
    line.erase(std::remove(line.begin(), line.end(), open), line.end());
}

void PipeHost::AfterDelay(uint64_t open)
{
    Due due;
    due.kind = Due::Kind::AnswerRead;
    due.at = GetTickCount64() + behaviour_.replyDelayMs;
    due.connection = open;
    scheduler_.Add(due);
}

void PipeHost::Settled(int pipe, uint64_t open, bool served, const ::Offer &offer, size_t taken,
                       Reservation reservation)
{
    HostRequest request = Request(HostRequest::Kind::Settled, 0);
    request.pipe = pipe;
    request.open = open;
    request.served = served;
    request.offer = offer;
    request.taken = taken;
    request.reservation = std::move(reservation);
    requests_.push_back(std::move(request));
}

void PipeHost::Command(uint64_t serial, const std::string &command)
{
    HostRequest request = Request(HostRequest::Kind::Command, serial);
    request.command = command;
    requests_.push_back(std::move(request));
}

bool PipeHost::Take(HostRequest *request)
{
    if (requests_.empty())
        return false;
    *request = std::move(requests_.front());
    requests_.pop_front();
    return true;
}
