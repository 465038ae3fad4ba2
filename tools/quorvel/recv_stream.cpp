// recv --stream: a session stream on one port, every read written to a
// file as it is handed over, with a running count and rate.
#include <cstdio>
#include <fstream>
#include <vector>

#include "bytes.h"
#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "ports.h"
#include "reason.h"
#include "text.h"

namespace {

constexpr double PROGRESS_EVERY_S = 0.25;

struct Streamed {
    unsigned long long bytes = 0, reads = 0;
};

void PrintProgress(const Streamed &s, double elapsed)
{
    std::fprintf(stderr, "\r%llu reads, %llu bytes, %.3f MB/s   ", s.reads, s.bytes,
                 elapsed > 0 ? double(s.bytes) / 1e6 / elapsed : 0.0);
}

// A session on the device the options name: --device N's, or USBInit's.
bool UseSession(long device)
{
    if (device != USBINIT_DEVICE)
        return UseDeviceOrSay(device);
    return FindDeviceOrSay() && UseStoredSessionOrSay();
}

std::string StreamFailure(const char *call, int port)
{
    return std::string(call) + " (port " + std::to_string(port) + ") answered -1: " + LastErrorText();
}

} // namespace

int RunRecvStream(const RecvOptions &o)
{
    std::ofstream out(Wide(o.out).c_str(), std::ios::binary | std::ios::trunc);
    if (!out)
        return UsageError("cannot write file '" + o.out + "'");
    std::vector<char> block;
    try {
        block.resize(o.length);
    } catch (const std::exception &) {
        return Failure("cannot allocate a " + std::to_string(o.length) + "-byte block");
    }
    if (!UseSession(o.device))
        return EXIT_FAILED;
    const QuorvelSession session = CurrentSession();
    if (StartSessionStream(session, o.port, o.length, o.depth) != 0) {
        const std::string why = StreamFailure("StartSessionStream", o.port);
        EndSession();
        return Failure(why);
    }
    InterruptEvent();
    const bool progress = StderrIsConsole();
    Streamed s;
    std::string failure;
    unsigned long got = 0;
    const double start = Now();
    double lastProgress = start;
    while (Now() - start < o.seconds && !Interrupted()) {
        if (ReadSessionStream(session, o.port, block.data(), o.length, o.timeout, &got) != 0) {
            failure = StreamFailure("ReadSessionStream", o.port);
            break;
        }
        out.write(block.data(), std::streamsize(got));
        s.bytes += got;
        ++s.reads;
        if (progress && Now() - lastProgress >= PROGRESS_EVERY_S) {
            lastProgress = Now();
            PrintProgress(s, lastProgress - start);
        }
    }
    const double elapsed = Now() - start;
    // What came before the stop is written too: no byte taken from the
    // device is left out of the file.
    unsigned long left = 0;
    StopSessionStream(session, o.port, &left);
    while (ReadSessionStream(session, o.port, block.data(), o.length, 0, &got) == 0) {
        out.write(block.data(), std::streamsize(got));
        s.bytes += got;
        ++s.reads;
    }
    EndSession();
    if (progress) {
        PrintProgress(s, elapsed);
        std::fprintf(stderr, "\n");
    }
    out.close();
    if (out.fail())
        return Failure("cannot write file '" + o.out + "'");
    std::printf("streamed %s in %llu reads from port %d into %s in %.2f s: %.3f MB/s (%lu reads pending)\n",
                ByteCount(s.bytes).c_str(), s.reads, o.port, o.out.c_str(), elapsed,
                elapsed > 0 ? double(s.bytes) / 1e6 / elapsed : 0.0, o.depth);
    if (!failure.empty())
        return Failure(failure);
    return EXIT_DONE;
}
