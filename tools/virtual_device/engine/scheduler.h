#pragma once
// What the device does later, by due time: delayed replies, the start of a
// delayed answer to a read, the script's timed unplug. One heap for all, read
// by the device's one loop: a delayed reply costs its entry here, not a thread.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "read_queue.h"

struct Due {
    enum class Kind { Reply, AnswerRead, Unplug } kind = Kind::Reply;
    ULONGLONG at = 0;       // GetTickCount64 ms
    uint64_t order = 0;     // set by Add: equal times keep the order they were added in
    int pipe = 0;           // Reply: the read pipe it is queued on
    Block block;            // Reply
    uint64_t connection = 0; // AnswerRead: the read's connection
};

class Scheduler {
public:
    void Add(Due due);
    // How long the loop may wait before the next entry is due: INFINITE when none is.
    DWORD WaitMs(ULONGLONG now) const;
    // Takes the earliest entry if it is due by now.
    bool TakeDue(ULONGLONG now, Due *due);
    size_t Replies() const { return replies_; }
    // Drops every delayed reply; answers how many.
    size_t DropReplies();

private:
    std::vector<Due> heap_;
    uint64_t added_ = 0;
    size_t replies_ = 0;
};
