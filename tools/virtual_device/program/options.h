#pragma once
#include <cstdio>
#include <string>

#include "pipes.h"
#include "transfer_log.h"

// What `run` and `start` take on their command line.
struct Options {
    Behaviour behaviour;
    bool unopenable = false;
    std::string scriptPath; // read into behaviour.script by ParseOptions
    LogSettings log;
};

// BadScript: the script's own message names its file and line, and stands alone.
enum class Parsed { Ok, Help, Bad, BadScript };

// Reads argv[first..argc), and the script when one is named, checked whole
// so that a bad line plugs nothing; on Bad, *error says what was wrong.
Parsed ParseOptions(int argc, char **argv, int first, Options *options, std::string *error);

// Reads a number of milliseconds, 0 to max, digits only.
bool ParseMilliseconds(const char *text, unsigned long max, unsigned *ms);

// "loopback", "silent", "loopback, replies delayed by 300 ms", each followed
// by ", with an unopenable device listed first" when it is and
// ", following the script FILE" when there is one.
std::string ModeText(const Options &options);

void PrintUsage(std::FILE *to);
