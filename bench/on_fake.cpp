// The library's own cost, on the fake platform: per call beside the same
// calls made by hand, the scan's growth with the number of interfaces, the
// heap each call takes, and what the fake's real events cost.
#include <cstdio>

#include "bench.h"
#include "fake_platform.h"
#include "platform_api.h"

namespace {

void Script()
{
    fake::Interface i;
    i.path = FAKE_DEVICE;
    fake::Scripted().interfaces = {i};
}

std::vector<Pair> PerCallOnFake(const Exports &e, int iterations)
{
    const PlatformApi api = FakePlatform();
    std::vector<Pair> pairs(PER_CALL_EXPORTS);
    char buffer[256] = {};
    const char data[16] = "0123456789abcde";
    unsigned long count = 0;
    DWORD directCount = 0;
    std::vector<std::function<int()>> lib = {
        [&] { return e.ReadPort1(buffer, 100, 1000); }, [&] { return e.ReadPort2(buffer, 100, 1000); },
        [&] { return e.WritePort1(data, 16, 0); }, [&] { return e.WritePort2(data, 16, 0); },
        [&] { return e.ReadPort1Ex(buffer, 100, 1000, &count); },
        [&] { return e.ReadPort2Ex(buffer, 100, 1000, &count); },
        [&] { return e.WritePort1Ex(data, 16, 1000, &count); }, [&] { return e.WritePort2Ex(data, 16, 1000, &count); }};
    std::vector<std::function<int()>> direct = {
        [&] { return DirectRead(api, FAKE_DEVICE, "PIPE00", buffer, 100, 1000, false); },
        [&] { return DirectRead(api, FAKE_DEVICE, "PIPE02", buffer, 100, 1000, true); },
        [&] { return DirectWrite(api, FAKE_DEVICE, "PIPE01", data, 16); },
        [&] { return DirectWrite(api, FAKE_DEVICE, "PIPE03", data, 16); },
        [&] { return DirectRead(api, FAKE_DEVICE, "PIPE00", buffer, 100, 1000, false, &directCount); },
        [&] { return DirectRead(api, FAKE_DEVICE, "PIPE02", buffer, 100, 1000, true, &directCount); },
        [&] { return DirectTimedWrite(api, FAKE_DEVICE, "PIPE01", data, 16, 1000, &directCount); },
        [&] { return DirectTimedWrite(api, FAKE_DEVICE, "PIPE03", data, 16, 1000, &directCount); }};
    for (int i = 0; i < iterations; ++i) {
        if (i % 100 == 0) {
            fake::Reset(); // keeps the call log short; the DLL keeps its path
            Script();
        }
        for (size_t x = 0; x < lib.size(); ++x) {
            int a = 0, b = 0;
            const bool libFirst = i % 2 == 0;
            if (libFirst)
                pairs[x].lib.push_back(TimeUs([&] { a = lib[x](); }));
            pairs[x].direct.push_back(TimeUs([&] { b = direct[x](); }));
            if (!libFirst)
                pairs[x].lib.push_back(TimeUs([&] { a = lib[x](); }));
            pairs[x].failures += (a != 0) + (b != 0);
        }
    }
    return pairs;
}

// One sample: the cost per interface of scans over n interfaces, the last
// one opening.
double ScanSample(const Exports &e, int n)
{
    std::vector<fake::Interface> list(n);
    fake::Reset(); // the fake logs every call: a fresh log per sample
    for (int i = 0; i < n; ++i) {
        list[i].path = std::string(FAKE_DEVICE) + "#" + std::to_string(i);
        if (i + 1 < n)
            fake::Scripted().openErrors[list[i].path] = ERROR_SHARING_VIOLATION;
    }
    fake::Scripted().interfaces = list;
    const int scans = SCAN_PROBES_PER_SAMPLE / n > 0 ? SCAN_PROBES_PER_SAMPLE / n : 1;
    int failed = 0;
    const double us = TimeUs([&] {
        for (int k = 0; k < scans; ++k)
            failed += e.USBInit() != 0;
    });
    if (failed != 0)
        std::fprintf(stderr, "USBInit over %d interfaces failed %d times\n", n, failed);
    return us / scans / n;
}

// One round: the median cost per interface at each size. The sizes take
// turns sample by sample, so that a change of load within the round reaches
// all of them alike.
std::vector<ScanFigure> ScanRound(const Exports &e)
{
    std::vector<std::vector<double>> samples(std::size(kScanSizes));
    for (int r = 0; r < SCAN_SAMPLES_PER_ROUND; ++r)
        for (size_t i = 0; i < std::size(kScanSizes); ++i)
            samples[i].push_back(ScanSample(e, kScanSizes[i]));
    std::vector<ScanFigure> out;
    for (size_t i = 0; i < std::size(kScanSizes); ++i)
        out.push_back({kScanSizes[i], Median(samples[i])});
    fake::Reset();
    return out;
}

// Heap bytes one call takes, read off the fake's log.
std::vector<std::pair<std::string, size_t>> HeapPerCall(const Exports &e)
{
    std::vector<std::pair<std::string, size_t>> out;
    char buffer[256];
    const char data[16] = "0123456789abcde";
    std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"USBInit (one interface)", [&] { e.USBInit(); }},
        {"ReadPort1 (100 bytes)", [&] { e.ReadPort1(buffer, 100, 1000); }},
        {"ReadPort2 (100 bytes)", [&] { e.ReadPort2(buffer, 100, 1000); }},
        {"WritePort1 (16 bytes)", [&] { e.WritePort1(data, 16, 0); }},
        {"WritePort2 (16 bytes)", [&] { e.WritePort2(data, 16, 0); }},
        {"ReadPort2Ex (100 bytes)", [&] { e.ReadPort2Ex(buffer, 100, 1000, nullptr); }},
        {"WritePort1Ex (16 bytes)", [&] { e.WritePort1Ex(data, 16, 1000, nullptr); }}};
    for (auto &c : calls) {
        fake::Reset();
        Script();
        c.second();
        size_t bytes = 0;
        for (const fake::Call &call : fake::CallsTo("HeapAlloc"))
            bytes += call.args[2];
        out.push_back({c.first, bytes});
    }
    fake::Reset();
    return out;
}

// What the fake platform's read costs beyond its write: the library's read
// makes a real event (CreateEventA), the fake completes the read by setting
// it (SetEvent), and the library closes it; each is a round trip to the
// wineserver. The fake's files and writes never leave the process.
double RealEventAlone(int reps)
{
    std::vector<double> samples;
    for (int i = 0; i < reps; ++i) {
        samples.push_back(TimeUs([] {
            HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            SetEvent(event);
            CloseHandle(event);
        }));
    }
    return Median(samples);
}

} // namespace

bool MeasureOnFake(Results *results)
{
    Exports fakeDll = Load(true);
    Script();
    if (fakeDll.USBInit() != 0) {
        std::fprintf(stderr, "USBInit on the fake platform failed\n");
        return false;
    }
    // Rounds interleave the kinds of measurement, so that a change of load
    // during the run reaches all of them, and each ratio has one figure per round.
    std::printf("measuring on the fake platform, %d rounds...\n", ROUNDS);
    std::vector<PairRounds> &onFake = results->onFake;
    onFake.resize(PER_CALL_EXPORTS);
    std::vector<std::vector<double>> &scanPerInterface = results->scanPerInterface;
    scanPerInterface.resize(std::size(kScanSizes));
    Spread &scanGrowth = results->scanGrowth;
    for (int round = 0; round < ROUNDS; ++round) {
        Script();
        const std::vector<Pair> calls = PerCallOnFake(fakeDll, 500);
        for (int x = 0; x < PER_CALL_EXPORTS; ++x)
            onFake[x].Add(calls[x]);
        const std::vector<ScanFigure> scan = ScanRound(fakeDll);
        for (size_t i = 0; i < scan.size(); ++i)
            scanPerInterface[i].push_back(scan[i].usPerInterface);
        scanGrowth.rounds.push_back(scan.back().usPerInterface / scan[1].usPerInterface);
    }
    Script();
    results->heap = HeapPerCall(fakeDll);
    FreeLibrary(fakeDll.module);
    results->eventAlone = RealEventAlone(2000);

    return true;
}
