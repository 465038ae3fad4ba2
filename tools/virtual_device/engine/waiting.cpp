// Opens that wait: in line for a read pipe's next offer, out a reply delay,
// or for room under 'unplug after N transfers'.
#include "engine.h"

#include <algorithm>

#include "pipe_instance.h"

void Engine::AfterDelay(PipeInstance *instance)
{
    Due due;
    due.kind = Due::Kind::AnswerRead;
    due.at = GetTickCount64() + behaviour_.replyDelayMs;
    due.connection = instance->Open();
    scheduler_.Add(due);
}

void Engine::JoinLine(PipeInstance *instance)
{
    reads_[instance->Pipe()].line.push_back(instance->Open());
    reads_[instance->Pipe()].changed = true;
}

void Engine::LeaveLine(PipeInstance *instance)
{
    if (instance->Pipe() >= CONTROL_PIPE)
        return;
    std::deque<uint64_t> &line = reads_[instance->Pipe()].line;
    line.erase(std::remove(line.begin(), line.end(), instance->Open()), line.end());
}

void Engine::GiveRoom()
{
    if (!roomGiven_ || stopping_)
        return;
    roomGiven_ = false;
    // Each that resumes may take the room again.
    while (!waiting_.empty() && budget_.HasRoom()) {
        const auto found = opens_.find(waiting_.front());
        waiting_.pop_front();
        if (found != opens_.end())
            found->second->Handle(PipeEvent::Of(PipeEvent::Kind::Room));
    }
    reads_[0].changed = reads_[2].changed = true;
}

void Engine::WaitForRoom(PipeInstance *instance)
{
    waiting_.push_back(instance->Open());
}

void Engine::StopWaiting(PipeInstance *instance)
{
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), instance->Open()), waiting_.end());
}
