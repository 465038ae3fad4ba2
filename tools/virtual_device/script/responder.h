#pragma once
// Decides, by the reply script, what the device does with each transfer,
// and holds the script's state (its values and error queue), fresh at each
// plug-in. Used by the engine's one loop only, so it takes no lock.
#include <string>
#include <vector>

#include "script.h"

// What the device does with one write: its rule's steps in order. A
// loopback is a Reply step of the write's own bytes to its paired read
// pipe; an ignored write has no steps; a refused or stalled one has that
// one step. A Compose step comes as a Reply of the bytes it made, a start
// with the settings its stream's values had; Set, Add and PushError are
// done already and stay in their places, so that step i is the rule's i.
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
    // The first rule on pipe that matches data, in the state it holds, and
    // whose turn it is; counts the match of every rule it passes over. -1
    // when none acts. What the acting rule's pattern captured is set.
    int Acting(int pipe, const std::string &data);
    void Perform(Step &step);

    Script script_;
    State state_;
    std::vector<unsigned> matched_; // per rule: transfers it matched so far
    std::vector<Step> fallback_;    // the default's one step
};
