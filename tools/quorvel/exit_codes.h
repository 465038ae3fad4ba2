#pragma once
// What quorvel.exe answers, for scripts: the command worked, the device or a
// transfer failed, or the command line was wrong.
#include <string>

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// Prints "quorvel: <message>" on stderr as the one line a bad command line
// gets, and answers EXIT_USAGE.
int UsageError(const std::string &message);
// Prints "quorvel: <message>" on stderr and answers EXIT_FAILED.
int Failure(const std::string &message);
