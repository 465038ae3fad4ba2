#pragma once
// What the long-running commands need from the console: Ctrl-C, a clock for
// their lines, and whether a line can be redrawn in place.
#include <windows.h>

#include <string>

// A manual-reset event that Ctrl-C (or Ctrl-Break, or closing the console)
// sets instead of ending the process, so a command can finish its report.
// Made on first use and kept until the process ends: the handler runs on a
// thread of its own at any time, so the event must outlive every command.
HANDLE InterruptEvent();
bool Interrupted();
// Local time as "YYYY-MM-DD HH:MM:SS.mmm".
std::string Timestamp();
// True when stderr is a console, where "\r" redraws a progress line; in a
// pipe or a file the progress would only pile up.
bool StderrIsConsole();
// Seconds on the performance counter.
double Now();
