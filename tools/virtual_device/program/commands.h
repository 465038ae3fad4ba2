#pragma once
#include "options.h"

// Each answers the process's exit code.

// Plugs the device in and serves it until `stop`, Ctrl-C or a closed console.
// Takes options: the device holds its script's replies once.
int Run(Options options);
// Runs `run` with the same (already checked) options in a process of its
// own, and returns once it is plugged in.
int Start(int argc, char **argv);
// 0 when a device is plugged in, 1 when none is; also lists the replies it
// has queued for each read pipe. A device that is unplugging is waited for:
// "not plugged in" comes once its log is complete.
int Status();
// Drops every reply the device has queued or delayed: 0, or 1 when no
// device is plugged in.
int Flush();
// Unplugs a running device and waits until it has ended.
int Stop();
// Waits until no device is plugged in and the last one's log is complete,
// at most timeoutMs (INFINITE: no limit): 0 gone (or none was plugged in),
// 1 still plugged in at the time-out, 3 it died without unplugging, so its
// log has no unplug line.
int Wait(unsigned long timeoutMs);
constexpr int WAIT_TIMED_OUT = 1;
constexpr int WAIT_DEVICE_DIED = 3;

constexpr const char ALREADY_PLUGGED[] = "quorvel_device: a virtual device is already plugged in\n";
