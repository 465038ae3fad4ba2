// Opens that wait for room under 'unplug after N transfers', resumed as
// reservations are given back.
#include "engine.h"

#include "pipe_instance.h"

void Engine::GiveRoom()
{
    if (!roomGiven_ || stopping_)
        return;
    roomGiven_ = false;
    // Each that resumes may take the room again.
    std::deque<uint64_t> &waiting = host_.Waiting();
    while (!waiting.empty() && budget_.HasRoom()) {
        const auto found = opens_.find(waiting.front());
        waiting.pop_front();
        if (found != opens_.end())
            Deliver(found->second, PipeEvent::Of(PipeEvent::Kind::Room));
    }
    reads_[0].changed = reads_[2].changed = true;
}
