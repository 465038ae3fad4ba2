// A program of the round-trip load test (device_test.cpp), started several
// times at once: THREADS threads, each writing ROUNDS blocks of its own to
// port 1 or 2 (by its number) and reading one back after each. It writes a
// line per reply it read, and one per call that answered -1, to FILE, and
// "done" last.
//   load_client INDEX THREADS ROUNDS FILE
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorvel.h"

namespace {

// Each read waits this long: every read follows a write of its own, so a
// reply is always on its way, however loaded the machine.
constexpr DWORD READ_TIMEOUT_MS = 20000;
constexpr size_t BLOCK = 16;

void RoundTrips(int index, int thread, int rounds, std::vector<std::string> *lines)
{
    const bool second = thread % 2 == 1;
    for (int round = 0; round < rounds; ++round) {
        char block[BLOCK + 1];
        std::snprintf(block, sizeof block, "p%dt%02dr%05d....", index, thread, round);
        const int wrote = second ? WritePort2(block, BLOCK, 0) : WritePort1(block, BLOCK, 0);
        if (wrote != 0) {
            lines->push_back(std::string("failed write ") + block);
            continue;
        }
        char back[BLOCK] = {};
        const int read = second ? ReadPort2(back, BLOCK, READ_TIMEOUT_MS) : ReadPort1(back, BLOCK, READ_TIMEOUT_MS);
        lines->push_back(read == 0 ? std::string(second ? "read2 " : "read1 ") + std::string(back, BLOCK)
                                   : std::string("failed read after ") + block);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    const int index = std::atoi(argv[1]), threads = std::atoi(argv[2]), rounds = std::atoi(argv[3]);
    if (USBInit() != 0) {
        std::FILE *out = std::fopen(argv[4], "w");
        if (out != nullptr) {
            std::fputs("failed USBInit\ndone\n", out);
            std::fclose(out);
        }
        return 1;
    }
    std::vector<std::vector<std::string>> lines(static_cast<size_t>(threads));
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back(RoundTrips, index, t, rounds, &lines[size_t(t)]);
    for (std::thread &t : running)
        t.join();
    std::FILE *out = std::fopen(argv[4], "w");
    if (out == nullptr)
        return 1;
    for (const auto &each : lines)
        for (const std::string &line : each)
            std::fprintf(out, "%s\n", line.c_str());
    std::fputs("done\n", out);
    std::fclose(out);
    return 0;
}
