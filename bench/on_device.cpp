// Against the virtual device: per call beside the same calls made by hand,
// ReadPort2's staging beside ReadPort1, and time-outs on a silent device.
#include <cstdio>
#include <cstring>

#include "bench.h"
#include "platform_api.h"
#include "virtual_device.h"

namespace {

// The pairs come back in the order of kExports. Every pass of the outer loop runs the library and
// the hand-written calls on both ports, so each list ends with exactly iterations samples.
std::vector<Pair> PerCallOnDevice(const Exports &e, int iterations)
{
    const PlatformApi api = RealPlatform();
    std::vector<Pair> pairs(PER_CALL_EXPORTS);
    const char data[17] = "0123456789abcdef";
    char back[64];
    unsigned long count = 0;
    DWORD directCount = 0;
    // Each read takes the block its write left; the pipes alternate, since
    // Wine refuses back-to-back opens of one pipe within a tick. The old
    // calls and the Ex calls take turns.
    for (int i = 0; i < 2 * iterations; ++i) {
        // Changes every two passes, while ex changes every pass. Passes 0 and 1 start with the
        // library, 2 and 3 with the direct calls, so the old and the Ex calls both get both
        // orders.
        const bool libFirst = (i / 2) % 2 == 0;
        const bool ex = i % 2 == 1;
        for (int round = 0; round < 2; ++round) {
            const bool lib = (round == 0) == libFirst;
            for (int port = 0; port < 2; ++port) {
                // The Ex calls start at 4 and the writes 2 after the reads: an Ex write on the
                // second port is 4 + 2 + 1 = 7, WritePort2Ex, and its read is 5, ReadPort2Ex.
                Pair &w = pairs[(ex ? 4 : 0) + 2 + port];
                Pair &r = pairs[(ex ? 4 : 0) + port];
                const char *wpipe = port == 0 ? "PIPE01" : "PIPE03";
                const char *rpipe = port == 0 ? "PIPE00" : "PIPE02";
                int a = 0, b = 0;
                const double tw = TimeUs([&] {
                    if (ex)
                        a = lib ? (port == 0 ? e.WritePort1Ex(data, 16, 2000, &count)
                                             : e.WritePort2Ex(data, 16, 2000, &count))
                                : DirectTimedWrite(api, VIRTUAL_DEVICE, wpipe, data, 16, 2000, &directCount);
                    else
                        a = lib ? (port == 0 ? e.WritePort1(data, 16, 0) : e.WritePort2(data, 16, 0))
                                : DirectWrite(api, VIRTUAL_DEVICE, wpipe, data, 16);
                });
                const double tr = TimeUs([&] {
                    if (ex)
                        b = lib ? (port == 0 ? e.ReadPort1Ex(back, 16, 2000, &count)
                                             : e.ReadPort2Ex(back, 16, 2000, &count))
                                : DirectRead(api, VIRTUAL_DEVICE, rpipe, back, 16, 2000, port == 1, &directCount);
                    else
                        b = lib ? (port == 0 ? e.ReadPort1(back, 16, 2000) : e.ReadPort2(back, 16, 2000))
                                : DirectRead(api, VIRTUAL_DEVICE, rpipe, back, 16, 2000, port == 1);
                });
                (lib ? w.lib : w.direct).push_back(tw);
                (lib ? r.lib : r.direct).push_back(tr);
                // Library and direct failures share one count, and the time of a failed call is
                // kept with the rest.
                w.failures += a != 0;
                r.failures += b != 0;
            }
        }
    }
    return pairs;
}

// The figures are how far past the time-out a read returned, in milliseconds: 10,400 us at a
// time-out of 10 gives 0.4. The device must be silent, or the reads would end early with data.
std::vector<TimeoutFigure> TimeoutPrecision(const Exports &e)
{
    const PlatformApi api = RealPlatform();
    std::vector<TimeoutFigure> out;
    char buffer[16];
    for (DWORD t : {1u, 10u, 50u, 100u, 500u}) {
        // At least 100 samples up to 100 ms, so that the 99th percentile is
        // not simply the one worst wake-up.
        const int reps = t >= 500 ? 20 : t >= 50 ? 100 : 300;
        std::vector<double> lib, direct;
        // Runs until both sides have reps samples, or for reps * 3 attempts if too many were
        // dropped. At 500 ms that is 40 attempts when none is dropped and 60 at the most, so a
        // list may end up shorter than reps.
        for (int i = 0; i < reps * 3 && (lib.size() < size_t(reps) || direct.size() < size_t(reps)); ++i) {
            const bool useLib = i % 2 == 0;
            const double us = TimeUs([&] {
                if (useLib)
                    e.ReadPort1(buffer, sizeof buffer, t);
                else
                    DirectRead(api, VIRTUAL_DEVICE, "PIPE00", buffer, sizeof buffer, t, false);
            });
            // An open refused by Wine ends at once, well before the time-out.
            if (us >= 1000.0 * t - 500.0)
                (useLib ? lib : direct).push_back(us / 1000.0 - t);
            // Both sides open the same pipe here, so the pause stands in for the alternating pipes
            // of the per-call runs: it keeps one open away from the next.
            Sleep(5);
        }
        out.push_back({t, Median(lib), Quantile(lib, 0.99), Median(direct), Quantile(direct, 0.99)});
    }
    return out;
}

// The source is filled before the clock starts; allocating, zeroing, copying and freeing are all
// inside it.
double StagingAlone(DWORD size, int reps)
{
    std::vector<char> source(size, 's');
    std::vector<double> samples;
    for (int i = 0; i < reps; ++i) {
        samples.push_back(TimeUs([&] {
            void *block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
            std::memcpy(block, source.data(), size);
            HeapFree(GetProcessHeap(), 0, block);
        }));
    }
    return Median(samples);
}

// One round at each size: ReadPort1 and ReadPort2 alternating, each after
// the write that feeds it.
std::vector<StagingFigure> StagingRound(const Exports &e, int reps, int repsAt1MiB)
{
    std::vector<StagingFigure> out;
    for (DWORD size : {64u, 4096u, 65536u, 1048576u}) {
        // The largest size gets its own, separate count of repetitions.
        const int n = size >= 1048576 ? repsAt1MiB : reps;
        std::vector<char> data(size, 'q'), back(size);
        std::vector<double> r1, r2;
        int failures = 0;
        auto read1 = [&] {
            // The write only supplies the block to be read and is not timed, but its failure
            // counts, so one turn can add two failures.
            failures += e.WritePort1(data.data(), size, 0) != 0;
            int a = 0;
            r1.push_back(TimeUs([&] { a = e.ReadPort1(back.data(), size, 5000); }));
            failures += a != 0;
        };
        auto read2 = [&] {
            failures += e.WritePort2(data.data(), size, 0) != 0;
            int b = 0;
            r2.push_back(TimeUs([&] { b = e.ReadPort2(back.data(), size, 5000); }));
            failures += b != 0;
        };
        // Each read goes first in every other turn, so neither gains from its place.
        for (int i = 0; i < n; ++i) {
            if (i % 2 == 0) {
                read1();
                read2();
            } else {
                read2();
                read1();
            }
        }
        // The 0 is stagingAlone, which MeasureOnDevice fills in once all rounds are done.
        out.push_back({size, Median(r1), Median(r2), 0, failures});
    }
    return out;
}

} // namespace

bool MeasureOnDevice(Results *results)
{
    Exports dll = Load(false);
    VirtualDevice device;
    std::printf("measuring against the virtual device, %d rounds...\n", ROUNDS);
    // The device is plugged in before USBInit, which has to find it.
    if (!device.Plug() || dll.USBInit() != 0) {
        std::fprintf(stderr, "the virtual device did not come up\n");
        return false;
    }
    std::vector<PairRounds> &onDevice = results->onDevice;
    onDevice.resize(PER_CALL_EXPORTS);
    std::vector<std::vector<StagingFigure>> stagingRounds;
    for (int round = 0; round < ROUNDS; ++round) {
        const std::vector<Pair> calls = PerCallOnDevice(dll, 300);
        for (int x = 0; x < PER_CALL_EXPORTS; ++x)
            onDevice[x].Add(calls[x]);
        stagingRounds.push_back(StagingRound(dll, 100, 12));
    }
    // Per size: the median round's times, every round's ratio, all failures.
    std::vector<StagingFigure> &staging = results->staging;
    // The copy brings the sizes and the length; times and failures are replaced below.
    staging = stagingRounds[0];
    std::vector<Spread> &stagingRatio = results->stagingRatio;
    stagingRatio.resize(staging.size());
    for (size_t i = 0; i < staging.size(); ++i) {
        std::vector<double> r1, r2;
        // The copy already holds the first round's failures, and the loop adds that round again.
        staging[i].failures = 0;
        for (const std::vector<StagingFigure> &round : stagingRounds) {
            r1.push_back(round[i].read1);
            r2.push_back(round[i].read2);
            // Both times come from the same round, so a change of load between rounds does not
            // distort the ratio: 220 us over 200 us gives 1.1.
            stagingRatio[i].rounds.push_back(round[i].read2 / round[i].read1);
            staging[i].failures += round[i].failures;
        }
        staging[i].read1 = Median(r1);
        staging[i].read2 = Median(r2);
        staging[i].stagingAlone = StagingAlone(staging[i].size, staging[i].size >= 1048576 ? 40 : 200);
    }
    device.Unplug();
    std::printf("measuring time-outs on a silent device...\n\n");
    // The same object is plugged in again, now silent, and the library is initialised anew before
    // the time-outs are measured.
    if (!device.Plug("--silent") || dll.USBInit() != 0) {
        std::fprintf(stderr, "the silent virtual device did not come up\n");
        return false;
    }
    results->timeouts = TimeoutPrecision(dll);
    results->dllFileSize = FileSize(dll.module);
    device.Unplug();

    return true;
}
