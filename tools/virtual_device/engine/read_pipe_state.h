#pragma once
// One read pipe's state, all of it in one place: what is queued for it (and
// held for a stream's linger), its account of every byte, the opens in line
// for its next offer, the open the offer out was made to, and whether the
// loop serves it before it waits again.
#include <cstdint>
#include <deque>

#include "pipe_account.h"
#include "read_queue.h"

struct ReadPipe {
    ReadQueue queue;
    PipeAccount account;            // every byte queued, and what became of it
    std::deque<uint64_t> line;      // opens in line for an offer, by open number
    uint64_t holder = 0;            // the open the offer out was made to
    bool changed = false;           // to be served before the loop waits again
};
