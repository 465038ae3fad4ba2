#pragma once
#include <string>

#include "script.h"

// The pipe numbers of the device's four pipes are 0-3; this is the control
// pipe's, that `status` and `flush` talk to.
constexpr int CONTROL_PIPE = 4;

// How the device answers.
struct Behaviour {
    enum class Mode { Loopback, Silent } mode = Mode::Loopback;
    unsigned replyDelayMs = 0; // wait this long after a read pipe opens before answering
    Script script;             // rules and faults; with none, writes loop back (silent: are dropped)
    // Another plug-in follows this one in the same process (the script's
    // replug): the unplug closes the listening instances too, so that no
    // host's open finds one of this plug-in's.
    bool pluggedInAgain = false;
};
