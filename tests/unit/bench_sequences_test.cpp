// The benchmark sets each export beside a hand-written sequence of "the same
// platform calls" (tests/rig/platform_api.cpp). Here both run on the fake
// platform with the same script, and must make the same calls, in the same
// order, with the same arguments, and answer alike: otherwise the
// benchmark's ratios compare different work.
#include <string>
#include <vector>

#include "platform_api.h"
#include "story.h"
#include "transfer_fixture.h"

using ::testing::ElementsAreArray;

namespace {

// One row: the port to call and how the fake is to answer. `reads` stays empty for a plain write,
// and `failing` names a platform function whose first call fails, or is null for none.
struct SequenceCase {
    const char *name;
    Port port;
    std::vector<fake::Io> reads;
    const char *failing = nullptr;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const SequenceCase &c, std::ostream *os) { *os << c.name; }

// The table is indexed by the enumerator's value, so its order must follow Port's, and a port
// added there needs an entry here.
const char *PipeOf(Port port)
{
    static const char *const pipes[] = {"PIPE00", "PIPE02", "PIPE01", "PIPE03",
                                        "PIPE00", "PIPE02", "PIPE01", "PIPE03"};
    return pipes[int(port)];
}

// The calls as the driver sees them, and the paths the opens received.
std::vector<std::string> Made()
{
    // Paths follow the whole story instead of standing beside their opens; both sides are listed
    // this way, so they still pair up in order.
    std::vector<std::string> made = Story();
    for (const fake::Call &c : fake::CallsTo("CreateFileA"))
        made.push_back("path " + c.text);
    return made;
}

class BenchSequenceTest : public TransferTest, public ::testing::WithParamInterface<SequenceCase> {
protected:
    // Runs before each side, so that both meet the same script and Made() then holds that side's
    // calls alone.
    void Script()
    {
        fake::Reset();
        fake::Scripted().reads = GetParam().reads;
        fake::Scripted().writes = GetParam().reads; // an Ex write's plans
        if (GetParam().failing != nullptr)
            fake::Scripted().failing[GetParam().failing] = {0};
    }
};

// Not a length a staged read can use as it is: ReadPort2 stages 100 to 128, so the comparison
// covers the rounding too.
constexpr DWORD kLength = 100;
constexpr DWORD kTimeout = 20;

TEST_P(BenchSequenceTest, MakesTheLibrarysCalls)
{
    const SequenceCase &c = GetParam();
    std::vector<char> buffer(kLength, 'c');

    Script();
    unsigned long libraryCount = 0;
    const int library =
        CallPort(dll, c.port, buffer.data(), kLength, IsRead(c.port) || IsEx(c.port) ? kTimeout : 0, &libraryCount);
    // Taken, with the leftover check, before the second Script() resets the fake's log.
    const std::vector<std::string> byLibrary = Made();
    ExpectNothingLeft();

    Script();
    const PlatformApi api = FakePlatform();
    DWORD directCount = 0;
    // Only the Ex ports report a count. For the others directCount stays 0 and is compared with a
    // libraryCount that also began at 0.
    DWORD *count = IsEx(c.port) ? &directCount : nullptr;
    int direct;
    // IsRead also holds for the Ex reads, which differ here only by a non-null count, so the IsEx
    // branch below receives just the Ex writes.
    if (IsRead(c.port))
        direct = DirectRead(api, DEVICE.c_str(), PipeOf(c.port), buffer.data(), kLength, kTimeout, IsStaged(c.port),
                            count);
    else if (IsEx(c.port))
        direct = DirectTimedWrite(api, DEVICE.c_str(), PipeOf(c.port), buffer.data(), kLength, kTimeout, count);
    else
        direct = DirectWrite(api, DEVICE.c_str(), PipeOf(c.port), buffer.data(), kLength);
    EXPECT_EQ(direct, library);
    // When ReadPort1ExAtOnceShort completes 7 of the 100 bytes, both sides must report the same
    // count, not merely the same answer.
    EXPECT_EQ(directCount, DWORD(libraryCount));
    EXPECT_THAT(Made(), ElementsAreArray(byLibrary));
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Transfers, BenchSequenceTest,
    ::testing::Values(
        SequenceCase{"WritePort1", Port::Write1, {}}, SequenceCase{"WritePort2", Port::Write2, {}},
        SequenceCase{"WritePort1Fails", Port::Write1, {}, "WriteFile"},
        SequenceCase{"ReadPort1AtOnce", Port::Read1, {Completes()}},
        SequenceCase{"ReadPort2AtOnce", Port::Read2, {Completes()}},
        SequenceCase{"ReadPort1Pends", Port::Read1, {EndsDuringTheWait()}},
        SequenceCase{"ReadPort2Pends", Port::Read2, {EndsDuringTheWait()}},
        SequenceCase{"ReadPort1TimesOut", Port::Read1, {Pends(-1)}},
        SequenceCase{"ReadPort2TimesOut", Port::Read2, {Pends(-1)}},
        SequenceCase{"ReadPort1CompletesAsItIsCancelled", Port::Read1, {EndsWhenCancelled(0, fake::FULL)}},
        SequenceCase{"ReadPort1Fails", Port::Read1, {Fails(ERROR_GEN_FAILURE)}},
        SequenceCase{"ReadPort2Fails", Port::Read2, {Fails(ERROR_GEN_FAILURE)}},
        SequenceCase{"ReadPort1WaitFails", Port::Read1, {EndsWhenCancelled(0, fake::FULL)}, "WaitForSingleObject"},
        SequenceCase{"ReadPort1ExAtOnceShort", Port::Read1Ex, {Completes(7)}},
        SequenceCase{"ReadPort2ExPendsShort", Port::Read2Ex, {EndsDuringTheWait(9)}},
        SequenceCase{"ReadPort1ExTimesOut", Port::Read1Ex, {Pends(-1)}},
        SequenceCase{"WritePort1ExAtOnce", Port::Write1Ex, {Completes()}},
        SequenceCase{"WritePort2ExAtOnceShort", Port::Write2Ex, {Completes(7)}},
        SequenceCase{"WritePort1ExPends", Port::Write1Ex, {EndsDuringTheWait()}},
        SequenceCase{"WritePort1ExTimesOut", Port::Write1Ex, {Pends(-1)}},
        SequenceCase{"WritePort2ExCompletesAsItIsCancelled", Port::Write2Ex, {EndsWhenCancelled(0, fake::FULL)}},
        SequenceCase{"WritePort1ExFails", Port::Write1Ex, {Fails(ERROR_GEN_FAILURE)}}),
    [](const ::testing::TestParamInfo<SequenceCase> &info) { return std::string(info.param.name); });

} // namespace
