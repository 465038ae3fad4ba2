#pragma once
#include <string>

#include "script.h"

// How the device answers.
struct Behaviour {
    enum class Mode { Loopback, Silent } mode = Mode::Loopback;
    unsigned replyDelayMs = 0; // wait this long after a read pipe opens before answering
    Script script;             // rules and faults; with none, writes loop back (silent: are dropped)
};

// Serves \\.\pipe\PIPE00 to PIPE03 on threads of their own until the process
// ends. Loopback: each write received on PIPE01 is sent back on PIPE00, one
// block per open, in order; PIPE03 likewise on PIPE02, padded with zeros to a
// multiple of 64 bytes as the driver's 64-byte packets would be. A block
// leaves the queue only when a read has taken all of it: one whose read was
// cancelled, or that a shorter read took only part of, comes again to the
// next read. Silent: writes are taken and dropped, reads are never answered.
// A script's rules decide first; its unplug statements set the stop event.
void ServePipes(const Behaviour &behaviour);
