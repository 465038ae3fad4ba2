#include "read_queue.h"

void ReadQueue::Push(Block block)
{
    bytes_ += block->size();
    replies_.push_back(Reply{std::move(block), 0});
}

Block ReadQueue::Offer()
{
    if (offering_ || Count() == 0)
        return nullptr;
    offering_ = true;
    return replies_.front().block;
}

void ReadQueue::PopFront()
{
    if (!dropOffered_)
        bytes_ -= replies_.front().block->size();
    dropOffered_ = false;
    replies_.pop_front();
}

unsigned ReadQueue::Settle(bool taken)
{
    offering_ = false;
    if (taken || dropOffered_) {
        const unsigned before = taken ? 0 : replies_.front().notTaken + 1;
        PopFront();
        return before;
    }
    return ++replies_.front().notTaken;
}

size_t ReadQueue::Flush()
{
    const size_t dropped = Count();
    if (offering_) {
        // Its write to the host is in flight: it goes once that ends.
        Reply first = std::move(replies_.front());
        replies_.clear();
        replies_.push_back(std::move(first));
        dropOffered_ = true;
    } else {
        replies_.clear();
    }
    bytes_ = 0;
    return dropped;
}
