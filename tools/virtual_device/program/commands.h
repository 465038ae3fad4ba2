#pragma once
#include "options.h"

// Each answers the process's exit code.

// Plugs the device in and serves it until `stop`, Ctrl-C or a closed console.
int Run(const Options &options);
// Runs `run` with the same (already checked) options in a process of its
// own, and returns once it is plugged in.
int Start(int argc, char **argv);
// 0 when a device is plugged in, 1 when none is; also lists the replies it
// has queued for each read pipe.
int Status();
// Drops every reply the device has queued or delayed: 0, or 1 when no
// device is plugged in.
int Flush();
// Unplugs a running device and waits until it has ended.
int Stop();

constexpr const char ALREADY_PLUGGED[] = "quorvel_device: a virtual device is already plugged in\n";
