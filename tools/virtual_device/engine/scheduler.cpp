/*
 * Keeps the entries in a binary heap on a vector with the soonest in front, so asking for the wait
 * and taking an entry both look at the first element only. The reply count moves with each change
 * to the heap.
 */
#include "scheduler.h"

#include <algorithm>

namespace {

// std::push_heap keeps the greatest first: "greater" here is "due sooner".
bool Later(const Due &a, const Due &b)
{
    return a.at != b.at ? a.at > b.at : a.order > b.order;
}

} // namespace

void Scheduler::Add(Due due)
{
    due.order = added_++;
    if (due.kind == Due::Kind::Reply)
        ++replies_;
    heap_.push_back(std::move(due));
    std::push_heap(heap_.begin(), heap_.end(), Later);
}

DWORD Scheduler::WaitMs(ULONGLONG now) const
{
    if (heap_.empty())
        return INFINITE;
    const ULONGLONG at = heap_.front().at;
    // Capped at 0x7FFFFFFF, below INFINITE, so a far entry never means an endless wait. Due at
    // 1500 with now 1200 gives 300.
    return at <= now ? 0 : DWORD(std::min<ULONGLONG>(at - now, 0x7FFFFFFF));
}

bool Scheduler::TakeDue(ULONGLONG now, Due *due)
{
    if (heap_.empty() || heap_.front().at > now)
        return false;
    std::pop_heap(heap_.begin(), heap_.end(), Later);
    *due = std::move(heap_.back());
    heap_.pop_back();
    if (due->kind == Due::Kind::Reply)
        --replies_;
    return true;
}

size_t Scheduler::DropReplies()
{
    const size_t dropped = replies_;
    heap_.erase(std::remove_if(heap_.begin(), heap_.end(), [](const Due &d) { return d.kind == Due::Kind::Reply; }),
                heap_.end());
    std::make_heap(heap_.begin(), heap_.end(), Later);
    replies_ = 0;
    return dropped;
}
