#pragma once
// The commands of quorvel.exe, each with the options its command line gave,
// already checked for range. Each answers an exit code (exit_codes.h).
#include <windows.h>

#include <string>
#include <vector>

int RunList();

struct SendOptions {
    int port = 1;
    std::vector<std::string> data; // hex words, or one "@file"
    std::string text;
    bool hasText = false;
    unsigned long timeout = 1000; // the write's time-out, ms
    long device = -1;             // --device: a number of the list; -1: USBInit's
};
int RunSend(const SendOptions &options);

struct RecvOptions {
    int port = 1;
    unsigned long length = 0;
    unsigned long timeout = 1000;
    std::string out; // empty: hex dump on stdout
    long device = -1;
    bool stream = false;    // --stream: a session stream into --out, for --seconds
    unsigned long depth = 4; // reads the stream keeps pending
    double seconds = 5;      // how long the stream runs
};
int RunRecv(const RecvOptions &options);
// recv --stream: reads of LENGTH kept pending on the port through a session
// stream, every byte into --out, with a running count and rate.
int RunRecvStream(const RecvOptions &options);

struct LoopOptions {
    int port = 1;
    unsigned long size = 64;
    unsigned long count = 1000;
    double seconds = 0; // above 0: run for this long instead of count times
    unsigned long timeout = 1000;
    long device = -1;
    bool session = false; // also run in a session on USBInit's device, and compare
};
int RunLoop(const LoopOptions &options);

struct WatchOptions {
    unsigned long intervalMs = 500;
    unsigned long events = 0; // above 0: stop after this many changes
};
int RunWatch(const WatchOptions &options);

int RunVersion();
