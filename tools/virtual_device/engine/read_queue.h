#pragma once
// The replies waiting for the host's reads on one read pipe, in the order
// the device accepted them.
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

// A reply's bytes, shared: a script's reply is queued many times over, and
// a delayed one waits in the scheduler, without a copy of its own.
using Block = std::shared_ptr<const std::string>;

class ReadQueue {
public:
    void Push(Block block);
    // The first reply, to offer to one read; nullptr while none is queued or
    // one is on offer. It stays first until Settle, so that a reply no read
    // took is still first for the next read.
    Block Offer();
    bool Offering() const { return offering_; }
    // The offer ended. Taken: it leaves the queue. Not taken: it stays first,
    // and the answer is how many offers it has now gone without (0 when taken).
    unsigned Settle(bool taken);
    // The offer could not even be made (the read's host had gone): as if not offered.
    void Unoffer() { offering_ = false; }
    // Every reply dropped; one on offer leaves once its offer ends. Answers how many.
    size_t Flush();
    size_t Count() const { return replies_.size() - (dropOffered_ ? 1 : 0); }
    size_t Bytes() const { return bytes_; }

private:
    struct Reply {
        Block block;
        unsigned notTaken = 0;
    };
    void PopFront();
    std::deque<Reply> replies_;
    bool offering_ = false;
    bool dropOffered_ = false; // flushed while on offer
    size_t bytes_ = 0;         // of the replies Count counts
};
