// loop and watch on the fake: how many round trips run and how each failure
// is counted, the latency and throughput figures against reads that end at
// chosen times, the drain after a failure, and how often watch asks USBInit.
#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <regex>
#include <thread>

#include "quorvel/console.h"
#include "tool_fake.h"


namespace {

// The figures of loop's report.
struct Report {
    bool found = false;
    int port = 0;
    unsigned long size = 0, roundTrips = 0, mismatches = 0, failures = 0;
    double seconds = -1;
    bool latency = false;
    double min = -1, median = -1, p99 = -1, max = -1;
    double throughput = -1;
};

Report ReadReport(const std::vector<std::string> &lines)
{
    Report r;
    const std::regex counts(
        R"(port (\d), (\d+)-byte blocks: (\d+) round trips, (\d+) mismatches, (\d+) failures in (\d+\.\d\d) s)");
    const std::regex latency(R"(latency ms: min (\S+), median (\S+), p99 (\S+), max (\S+))");
    const std::regex throughput(R"(throughput: (\d+\.\d{3}) MB/s each way)");
    std::smatch m;
    for (const std::string &line : lines) {
        if (std::regex_match(line, m, counts)) {
            r.found = true;
            r.port = std::stoi(m[1]);
            r.size = std::stoul(m[2]);
            r.roundTrips = std::stoul(m[3]);
            r.mismatches = std::stoul(m[4]);
            r.failures = std::stoul(m[5]);
            r.seconds = std::stod(m[6]);
        } else if (std::regex_match(line, m, latency)) {
            r.latency = true;
            r.min = std::stod(m[1]);
            r.median = std::stod(m[2]);
            r.p99 = std::stod(m[3]);
            r.max = std::stod(m[4]);
        } else if (std::regex_match(line, m, throughput)) {
            r.throughput = std::stod(m[1]);
        }
    }
    return r;
}

// --- Round trips counted, failures counted ---------------------------------

struct CountCase {
    const char *name;
    std::vector<std::string> arguments;
    std::string refusedPipe; // every open of it fails: each write, or each read, fails at once
    unsigned long roundTrips;
    std::string firstFailure;
};

void PrintTo(const CountCase &c, std::ostream *out)
{
    *out << c.name;
}

class LoopCount : public ToolOnFake, public ::testing::WithParamInterface<CountCase> {};

TEST_P(LoopCount, CountsEveryRoundTripAndFailure)
{
    const CountCase &c = GetParam();
    fake::Scripted().openErrors[DEVICE + "\\" + c.refusedPipe] = ERROR_FILE_NOT_FOUND;
    const InProcessRun run = RunInProcess(c.arguments);
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    const Report r = ReadReport(run.out);
    ASSERT_TRUE(r.found) << Shown(run);
    EXPECT_EQ(r.roundTrips, c.roundTrips) << Shown(run);
    EXPECT_EQ(r.failures, c.roundTrips) << Shown(run);
    EXPECT_EQ(r.mismatches, 0UL) << Shown(run);
    EXPECT_FALSE(r.latency) << "latency of round trips that never completed\n" << Shown(run);
    EXPECT_TRUE(AnyLineMatches(run.out, "latency ms: none, no round trip completed")) << Shown(run);
    EXPECT_EQ(r.throughput, 0.0) << Shown(run);
    EXPECT_TRUE(AnyLineMatches(run.out, c.firstFailure)) << "expected " << c.firstFailure << "\n" << Shown(run);
    EXPECT_FALSE(AnyLineMatches(run.out, "first mismatch: .*")) << Shown(run);
}

INSTANTIATE_TEST_SUITE_P(Runs, LoopCount, ::testing::Values(
    CountCase{"default_1000_round_trips", {"loop"}, "PIPE01", 1000,
              R"(first failure: round trip 1: WritePort1Ex answered -1: error 2: .+)"},
    CountCase{"count_over_the_default", {"loop", "--count", "1100"}, "PIPE01", 1100,
              R"(first failure: round trip 1: WritePort1Ex answered -1: error 2: .+)"},
    CountCase{"count_1", {"loop", "--count", "1", "--size", "5"}, "PIPE01", 1,
              R"(first failure: round trip 1: WritePort1Ex answered -1: error 2: .+)"},
    CountCase{"port2_writes_fail", {"loop", "--port", "2", "--count", "3"}, "PIPE03", 3,
              R"(first failure: round trip 1: WritePort2Ex answered -1: error 2: .+)"},
    CountCase{"reads_fail", {"loop", "--count", "7"}, "PIPE00", 7,
              R"(first failure: round trip 1: ReadPort1Ex answered -1: error 2: .+)"},
    CountCase{"port2_reads_fail", {"loop", "--port", "2", "--count", "4"}, "PIPE02", 4,
              R"(first failure: round trip 1: ReadPort2Ex answered -1: error 2: .+)"}),
    [](const ::testing::TestParamInfo<CountCase> &info) { return std::string(info.param.name); });

// --seconds runs for that long, however many round trips it takes: here
// every write fails at once, and the default count of 1,000 passes in
// about 0.07 s on the build machine. (Each round trip asks the wineserver
// whether Ctrl-C came: on two cores kept busy, 1,000 took 7.7 s, so there
// the time is all this can show.)
TEST_F(ToolOnFake, LoopSecondsRunsForThatLong)
{
    fake::Scripted().openErrors[DEVICE + "\\PIPE01"] = ERROR_FILE_NOT_FOUND;
    const InProcessRun run = RunInProcess({"loop", "--seconds", "1.5", "--size", "8"});
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    const Report r = ReadReport(run.out);
    ASSERT_TRUE(r.found) << Shown(run);
    EXPECT_GE(r.seconds, 1.5) << Shown(run);
    EXPECT_GT(r.roundTrips, 0UL) << Shown(run);
    EXPECT_EQ(r.failures, r.roundTrips) << Shown(run);
}

struct MismatchCase {
    const char *name;
    std::vector<fake::Io> reads;
    std::string firstMismatch;
};

void PrintTo(const MismatchCase &c, std::ostream *out)
{
    *out << c.name;
}

class LoopMismatch : public ToolOnFake, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(LoopMismatch, IsCountedAndDescribed)
{
    fake::Scripted().reads = GetParam().reads;
    const InProcessRun run = RunInProcess({"loop", "--count", "1", "--size", "8"});
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    EXPECT_TRUE(AnyLineMatches(run.out, R"(port 1, 8-byte blocks: 1 round trips, 1 mismatches, 0 failures in .* s)"))
        << Shown(run);
    EXPECT_TRUE(AnyLineMatches(run.out, GetParam().firstMismatch)) << Shown(run);
}

INSTANTIATE_TEST_SUITE_P(Replies, LoopMismatch, ::testing::Values(
    // The bytes a short read did not deliver must not pass for the pattern.
    MismatchCase{"shorter", {Completes(7), Fails(ERROR_GEN_FAILURE)}, "first mismatch: round trip 1: 7 of 8 bytes came"},
    MismatchCase{"other_bytes", {Completes(), Fails(ERROR_GEN_FAILURE)},
                 "first mismatch: round trip 1: 8 of 8 bytes came, with other bytes"}),
    [](const ::testing::TestParamInfo<MismatchCase> &info) { return std::string(info.param.name); });

// After a failed or mismatched round trip loop reads until a read fails,
// taking what came late; and no further.
struct DrainCase {
    const char *name;
    std::vector<fake::Io> reads;
    size_t readsMade;
};

void PrintTo(const DrainCase &c, std::ostream *out)
{
    *out << c.name;
}

class LoopDrain : public ToolOnFake, public ::testing::WithParamInterface<DrainCase> {};

TEST_P(LoopDrain, ReadsUntilNothingIsLeft)
{
    fake::Scripted().reads = GetParam().reads;
    const InProcessRun run = RunInProcess({"loop", "--count", "1", "--size", "4"});
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    EXPECT_EQ(fake::CallsTo("ReadFile").size(), GetParam().readsMade) << Shown(run);
}

INSTANTIATE_TEST_SUITE_P(After, LoopDrain, ::testing::Values(
    DrainCase{"a_failed_read", {Fails(ERROR_GEN_FAILURE), Completes(), Completes(), Completes(), Fails(ERROR_GEN_FAILURE)}, 5},
    DrainCase{"a_mismatch", {Completes(), Completes(2), Fails(ERROR_SEM_TIMEOUT)}, 3},
    DrainCase{"a_failed_read_with_nothing_late", {Fails(ERROR_GEN_FAILURE), Fails(ERROR_GEN_FAILURE)}, 2}),
    [](const ::testing::TestParamInfo<DrainCase> &info) { return std::string(info.param.name); });

// --- Latency and throughput ------------------------------------------------

// Reads that end 250 ms after they start, or at once, in an order that is
// not sorted: the figures are those of the sorted samples.
TEST_F(ToolOnFake, LoopLatencyIsOfTheSortedSamples)
{
    // Each round trip mismatches (the fake's bytes are not the pattern);
    // the drain's read after it fails at once.
    const fake::Io drained = Fails(ERROR_SEM_TIMEOUT);
    fake::Scripted().reads = {Pends(250), drained, Completes(), drained, Pends(250), drained,
                              Completes(),    drained, Completes(), drained};
    const InProcessRun run = RunInProcess({"loop", "--count", "5", "--size", "8"});
    const Report r = ReadReport(run.out);
    ASSERT_TRUE(r.latency) << Shown(run);
    EXPECT_EQ(r.roundTrips, 5UL) << Shown(run);
    // Sorted: three near 0, two of at least 250. Nearest rank: the median
    // is the third, p99 the fifth.
    EXPECT_LT(r.min, 100.0) << Shown(run);
    EXPECT_LT(r.median, 100.0) << Shown(run);
    EXPECT_GE(r.p99, 250.0) << Shown(run);
    EXPECT_GE(r.max, 250.0) << Shown(run);
    EXPECT_LE(r.min, r.median) << Shown(run);
    EXPECT_LE(r.median, r.p99) << Shown(run);
    EXPECT_LE(r.p99, r.max) << Shown(run);
}

// The median of four is by nearest rank the second: here one of the two
// fast round trips, not a figure between the two kinds.
TEST_F(ToolOnFake, LoopMedianIsTheNearestRank)
{
    const fake::Io drained = Fails(ERROR_SEM_TIMEOUT);
    fake::Scripted().reads = {Pends(300), drained, Completes(), drained,
                              Pends(300), drained, Completes(), drained};
    const InProcessRun run = RunInProcess({"loop", "--count", "4", "--size", "8"});
    const Report r = ReadReport(run.out);
    ASSERT_TRUE(r.latency) << Shown(run);
    EXPECT_LT(r.median, 100.0) << Shown(run);
    EXPECT_GE(r.p99, 300.0) << Shown(run);
    EXPECT_GE(r.max, 300.0) << Shown(run);
}

// Throughput: the bytes of the round trips that completed, one way, over
// the run's time, both as the report states them.
TEST_F(ToolOnFake, LoopThroughputIsOfTheCompletedRoundTrips)
{
    const fake::Io drained = Fails(ERROR_SEM_TIMEOUT);
    fake::Scripted().reads = {Pends(150), drained, Pends(150), drained, Fails(ERROR_GEN_FAILURE), drained,
                              Pends(150), drained, Pends(150), drained};
    const InProcessRun run = RunInProcess({"loop", "--count", "5", "--size", "100000"});
    const Report r = ReadReport(run.out);
    ASSERT_TRUE(r.found) << Shown(run);
    EXPECT_EQ(r.failures, 1UL) << Shown(run);
    EXPECT_EQ(r.mismatches, 4UL) << Shown(run);
    ASSERT_GE(r.seconds, 0.6) << Shown(run);
    const double expected = 4 * 100000 / 1e6 / r.seconds;
    // The time is printed to 0.01 s, the figure to 0.001 MB/s.
    EXPECT_NEAR(r.throughput, expected, expected * 0.02 + 0.001) << Shown(run);
}

// --- watch -----------------------------------------------------------------

struct WatchCase {
    const char *name;
    std::vector<std::string> arguments;
    bool present;
    double intervalMs;
    std::string firstLine;
};

void PrintTo(const WatchCase &c, std::ostream *out)
{
    *out << c.name;
}

class Watch : public ToolOnFake, public ::testing::WithParamInterface<WatchCase> {};

// Watch asks USBInit once, then once an interval; Ctrl-C (here its event,
// set once USBInit has run four times) ends it with exit 0. Nothing
// changed, so the state at the start is its one line.
TEST_P(Watch, AsksUsbInitOnceAnInterval)
{
    const WatchCase &c = GetParam();
    if (!c.present)
        Unplug();
    constexpr size_t RUNS = 4;
    std::atomic<bool> done{false};
    std::thread presser([&] {
        while (!done && UsbInitRuns() < RUNS)
            Sleep(2);
        SetEvent(InterruptEvent());
    });
    const InProcessRun run = RunInProcess(c.arguments);
    done = true;
    presser.join();
    EXPECT_EQ(run.exitCode, 0) << Shown(run);
    EXPECT_EQ(run.out.size(), 1U) << Shown(run);
    EXPECT_TRUE(AnyLineMatches(run.out, c.firstLine)) << "expected " << c.firstLine << "\n" << Shown(run);

    const std::vector<fake::Call> runs = fake::CallsTo("SetupDiGetClassDevsA");
    ASSERT_GE(runs.size(), RUNS) << Shown(run);
    std::vector<double> gaps;
    for (size_t i = 1; i < RUNS; ++i)
        gaps.push_back(runs[i].ms - runs[i - 1].ms);
    std::sort(gaps.begin(), gaps.end());
    // A wait does not end before its time-out (a little slack for the two
    // clocks); a loaded machine can make it end later, but not by as much
    // as an interval of another size would.
    EXPECT_GE(gaps.front(), c.intervalMs * 0.9 - 2) << Shown(run);
    EXPECT_LT(gaps[gaps.size() / 2], c.intervalMs * 1.5 + 100) << Shown(run);
}

const char TIMESTAMP[] = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  )";

INSTANTIATE_TEST_SUITE_P(Intervals, Watch, ::testing::Values(
    WatchCase{"interval_given", {"watch", "--interval", "30"}, true, 30,
              std::string(TIMESTAMP) + R"(device present \(USBInit answers 0\))"},
    WatchCase{"interval_default_500_ms", {"watch"}, false, 500,
              std::string(TIMESTAMP) + R"(no device \(USBInit answers -1\))"},
    WatchCase{"interval_with_events", {"watch", "--interval", "100", "--events", "3"}, true, 100,
              std::string(TIMESTAMP) + R"(device present \(USBInit answers 0\))"}),
    [](const ::testing::TestParamInfo<WatchCase> &info) { return std::string(info.param.name); });

} // namespace
