#pragma once
// Decides, by the reply script, what the device does with each transfer.
// Used by the engine's one loop only, so it takes no lock.
#include <string>
#include <vector>

#include "script.h"

// What the device does with one write: its rule's steps in order. A
// loopback is a Reply step of the write's own bytes to its paired read
// pipe; an ignored write has no steps; a refused or stalled one has that
// one step.
struct Decision {
    std::vector<Step> steps;
    int rule = -1; // the rule that acted, -1 for the default
};

class Responder {
public:
    explicit Responder(const Script &script);
    // A write of data arrived on a write pipe.
    Decision OnWrite(int pipe, const std::string &data);
    // A read was opened on a read pipe: Refuse, Ignore, or Loopback meaning
    // "hand it the next queued block".
    Action OnRead(int pipe);

private:
    // The first rule on pipe that matches data and whose turn it is; counts
    // the match of every rule it passes over. -1 when none acts.
    int Acting(int pipe, const std::string &data);

    Script script_;
    std::vector<unsigned> matched_; // per rule: transfers it matched so far
    std::vector<Step> fallback_;    // the default's one step
};
