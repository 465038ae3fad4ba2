// Writes a patterned block, reads it back and compares, over and over; the
// device is expected to loop back what it is sent.
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "bytes.h"
#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "latency.h"
#include "ports.h"

namespace {

constexpr double PROGRESS_EVERY_S = 0.25;
// Room kept ahead for latency samples; a longer run grows the record as it goes.
constexpr unsigned long SAMPLES_RESERVED = 1UL << 20;
// loop --session's stream pass: reads kept pending. A round trip waits for
// its own reply, so more than one or two pending reads change little; four
// is what recv --stream keeps by default.
constexpr unsigned long STREAM_DEPTH = 4;

struct Tally {
    unsigned long roundTrips = 0, mismatches = 0, failures = 0;
    std::vector<double> latencyMs;
    std::string firstFailure, firstMismatch; // what went wrong first, for the report
};

// Different in every round trip and at every offset, so that a stale,
// shifted or partial reply shows as a mismatch.
void FillPattern(Bytes &block, unsigned long round)
{
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>((i * 131 + round * 7 + (i >> 8) + 1) & 0xFF);
}

// One write and read back; a failure or a mismatch drains the port so the
// next round trip does not take this one's late reply.
void RoundTrip(const LoopOptions &o, unsigned long round, Bytes &sent, Bytes &back, Tally &tally)
{
    FillPattern(sent, round);
    // Bytes a short read does not deliver must not pass for the pattern.
    for (size_t i = 0; i < back.size(); ++i)
        back[i] = static_cast<unsigned char>(~sent[i]);
    ++tally.roundTrips;
    const double start = Now();
    unsigned long count = 0;
    if (WritePort(o.port, sent.data(), o.size, o.timeout, &count) != 0) {
        ++tally.failures;
        if (tally.firstFailure.empty())
            tally.firstFailure = "round trip " + std::to_string(round + 1) + ": " + WriteFailure(o.port);
        return;
    }
    if (ReadPort(o.port, back.data(), o.size, o.timeout, &count) != 0) {
        ++tally.failures;
        if (tally.firstFailure.empty())
            tally.firstFailure = "round trip " + std::to_string(round + 1) + ": " + ReadFailure(o.port);
        DrainPort(o.port, o.size);
        return;
    }
    tally.latencyMs.push_back((Now() - start) * 1000.0);
    // A reply of another length is a mismatch, whatever its first bytes.
    if (count != o.size || std::memcmp(sent.data(), back.data(), o.size) != 0) {
        ++tally.mismatches;
        if (tally.firstMismatch.empty())
            tally.firstMismatch = "round trip " + std::to_string(round + 1) + ": " + std::to_string(count) +
                                  " of " + std::to_string(o.size) + " bytes came" +
                                  (count == o.size ? ", with other bytes" : "");
        DrainPort(o.port, o.size);
    }
}

void PrintProgress(const Tally &t, double elapsed)
{
    std::fprintf(stderr, "\r%lu round trips, %.0f/s, %lu mismatches, %lu failures   ", t.roundTrips,
                 elapsed > 0 ? double(t.roundTrips) / elapsed : 0.0, t.mismatches, t.failures);
}

void PrintReport(const LoopOptions &o, Tally &t, double elapsed, const char *label)
{
    const LatencySummary l = Summarise(t.latencyMs);
    const double megabytes = double(t.latencyMs.size()) * double(o.size) / 1e6;
    std::printf("%sport %d, %lu-byte blocks: %lu round trips, %lu mismatches, %lu failures in %.2f s\n", label,
                o.port, o.size, t.roundTrips, t.mismatches, t.failures, elapsed);
    if (t.latencyMs.empty())
        std::printf("latency ms: none, no round trip completed\n");
    else
        std::printf("latency ms: min %.3f, median %.3f, p99 %.3f, max %.3f\n", l.minMs, l.medianMs, l.p99Ms, l.maxMs);
    std::printf("throughput: %.3f MB/s each way\n", elapsed > 0 ? megabytes / elapsed : 0.0);
    if (!t.firstFailure.empty())
        std::printf("first failure: %s\n", t.firstFailure.c_str());
    if (!t.firstMismatch.empty())
        std::printf("first mismatch: %s\n", t.firstMismatch.c_str());
}

bool Done(const LoopOptions &o, const Tally &t, double elapsed)
{
    if (Interrupted())
        return true;
    return o.seconds > 0 ? elapsed >= o.seconds : t.roundTrips >= o.count;
}

// One run of round trips until the count or the time is reached, or Ctrl-C.
double RunPass(const LoopOptions &o, Bytes &sent, Bytes &back, Tally &tally)
{
    const bool progress = StderrIsConsole();
    const double start = Now();
    double lastProgress = start;
    while (!Done(o, tally, Now() - start)) {
        RoundTrip(o, tally.roundTrips, sent, back, tally);
        if (progress && Now() - lastProgress >= PROGRESS_EVERY_S) {
            lastProgress = Now();
            PrintProgress(tally, lastProgress - start);
        }
    }
    const double elapsed = Now() - start;
    if (progress) {
        PrintProgress(tally, elapsed);
        std::fprintf(stderr, "\n");
    }
    return elapsed;
}

bool Clean(const Tally &t)
{
    return t.mismatches == 0 && t.failures == 0;
}

} // namespace

int RunLoop(const LoopOptions &o)
{
    Bytes sent, back;
    Tally tally, held;
    try {
        sent.resize(o.size);
        back.resize(o.size);
        const unsigned long reserved = o.seconds > 0 || o.count > SAMPLES_RESERVED ? SAMPLES_RESERVED : o.count;
        tally.latencyMs.reserve(reserved);
        if (o.session)
            held.latencyMs.reserve(reserved);
    } catch (const std::exception &) { // bad_alloc, or length_error past max_size()
        return Failure("cannot allocate " + std::to_string(o.size) + "-byte blocks");
    }
    if (!UseDeviceOrSay(o.device))
        return EXIT_FAILED;
    InterruptEvent();
    const double elapsed = RunPass(o, sent, back, tally);
    if (!o.session) {
        PrintReport(o, tally, elapsed, "");
        return Clean(tally) ? EXIT_DONE : EXIT_FAILED;
    }

    // The same round trips in a session on the device USBInit found.
    PrintReport(o, tally, elapsed, "per call: ");
    if (!UseStoredSessionOrSay())
        return EXIT_FAILED;
    const double heldElapsed = RunPass(o, sent, back, held);
    PrintReport(o, held, heldElapsed, "session: ");
    const double perCall = Summarise(tally.latencyMs).medianMs;
    const double inSession = Summarise(held.latencyMs).medianMs;
    if (!tally.latencyMs.empty() && !held.latencyMs.empty() && inSession > 0)
        std::printf("session round trip: %.2f times as fast as per call (median %.3f ms against %.3f ms)\n",
                    perCall / inSession, inSession, perCall);

    // The same session with its reads kept pending by a stream, beside the
    // one-read loop just run.
    Tally streamed;
    streamed.latencyMs.reserve(held.latencyMs.capacity());
    if (!StreamReadsOrSay(o.port, o.size, STREAM_DEPTH)) {
        EndSession();
        return EXIT_FAILED;
    }
    const double streamElapsed = RunPass(o, sent, back, streamed);
    EndStreamReads();
    EndSession();
    PrintReport(o, streamed, streamElapsed, "stream: ");
    const double inStream = Summarise(streamed.latencyMs).medianMs;
    if (!held.latencyMs.empty() && !streamed.latencyMs.empty() && inStream > 0 && heldElapsed > 0)
        std::printf("stream round trip (%lu reads pending): %.2f times as fast as the one-read session loop "
                    "(median %.3f ms against %.3f ms), %.2f times its throughput\n",
                    STREAM_DEPTH, inSession / inStream, inStream, inSession,
                    (double(streamed.latencyMs.size()) / streamElapsed) /
                        (double(held.latencyMs.size()) / heldElapsed));
    return Clean(tally) && Clean(held) && Clean(streamed) ? EXIT_DONE : EXIT_FAILED;
}
