// USBInit against the fake set-up service: which path ends up stored, which
// interfaces are skipped, and what reaches the platform.
#include <windows.h>
#include <setupapi.h>

#include <string>
#include <vector>

#include "library.h"

using fake::Interface;
using ::testing::ElementsAre;

namespace {

// Scripts interfaces into the fake set-up service, runs USBInit and checks its answer, the path
// the DLL then holds and the platform calls it made. The stored path has no getter here: a first
// scan stores PRIOR, and the address its probe open received is kept and read again after later
// scans. Parameterised tables cover the outcomes of a scan, the faults that make it skip an
// interface and the length of failure runs that ends it. The last tests fix the exact call order
// and arguments for one device.
const std::string PRIOR = "\\\\?\\usb#vid_1234&pid_0001#prior#{77f49320-16ef-11d2-ad51-006097b514dd}";
const std::string DEV_A = "\\\\?\\usb#vid_1234&pid_0001#a#{77f49320-16ef-11d2-ad51-006097b514dd}";
const std::string DEV_B = "\\\\?\\usb#vid_1234&pid_0001#b#{77f49320-16ef-11d2-ad51-006097b514dd}";
const std::string DEV_C = "\\\\?\\usb#vid_1234&pid_0001#c#{77f49320-16ef-11d2-ad51-006097b514dd}";

Interface Device(const std::string &path)
{
    Interface i;
    i.path = path;
    return i;
}

// Lists the paths of all open attempts, refused ones included. It uses the logged text, not the
// pointer: each probe passes the same address, whose content is overwritten by the next path
// stored.
std::vector<std::string> OpenedPaths()
{
    std::vector<std::string> paths;
    for (const fake::Call &c : fake::CallsTo("CreateFileA"))
        paths.push_back(c.text);
    return paths;
}

// Argument 3 of SetupDiEnumDeviceInterfaces is the member index, so the result shows how far a
// scan went and in what order.
std::vector<uintptr_t> EnumeratedIndexes()
{
    std::vector<uintptr_t> indexes;
    for (const fake::Call &c : fake::CallsTo("SetupDiEnumDeviceInterfaces"))
        indexes.push_back(c.args[3]);
    return indexes;
}

class DiscoveryTest : public QuorvelTest {
protected:
    // Stores PRIOR with a first, successful scan, and keeps the address the
    // probe open received: the DLL opens its stored path in place, so that
    // address shows what is stored at any later time.
    void StorePrior()
    {
        fake::Scripted().interfaces = {Device(PRIOR)};
        ASSERT_EQ(dll.USBInit(), 0);
        const std::vector<fake::Call> opens = fake::CallsTo("CreateFileA");
        ASSERT_EQ(opens.size(), 1u);
        // The pointer leads into the DLL's own memory, so it is usable only while the DLL stays
        // loaded and keeps its path at this address; the outcome test checks the address again on
        // each probe.
        stored = reinterpret_cast<const char *>(opens[0].args[0]);
        ASSERT_EQ(std::string(stored), PRIOR);
        // Clears the log so that the counts in the tests that follow cover only their own scan.
        // Scripting therefore has to come after StorePrior.
        fake::Reset();
    }

    // Copies the DLL's memory at the moment of the call, so a value taken before a scan does not
    // change with it.
    std::string Stored() const { return stored; }

    const char *stored = nullptr;
};

// --- What the stored path is after a scan, by outcome -----------------------

struct OutcomeCase {
    const char *name;
    std::vector<Interface> interfaces;
    std::vector<std::string> refused;
    int result;
    std::string path;
};

void PrintTo(const OutcomeCase &c, std::ostream *os) { *os << c.name; }

class StoredPathTest : public DiscoveryTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(StoredPathTest, HoldsWhatTheOutcomeLeaves)
{
    StorePrior();
    const OutcomeCase &c = GetParam();
    fake::Scripted().interfaces = c.interfaces;
    for (const std::string &p : c.refused)
        fake::Scripted().openErrors[p] = ERROR_SHARING_VIOLATION;

    EXPECT_EQ(dll.USBInit(), c.result);
    EXPECT_EQ(Stored(), c.path);
    for (const fake::Call &open : fake::CallsTo("CreateFileA"))
        EXPECT_EQ(reinterpret_cast<const char *>(open.args[0]), stored) << "the probe opens the stored path in place";
}

// An interface that is enumerated but never yields a path, so it cannot replace the one stored
// before it.
Interface DetailFails(const std::string &path)
{
    Interface i = Device(path);
    i.detailError = ERROR_INVALID_USER_BUFFER;
    return i;
}

// The path is stored before the probe open, so a refused device still leaves its path: with A and
// B both refused, B remains. If B gives no detail, A remains, and if no interface gives a path,
// PRIOR does.
INSTANTIATE_TEST_SUITE_P(Outcomes, StoredPathTest,
    ::testing::Values(
        OutcomeCase{"InterfaceOpened", {Device(DEV_A)}, {}, 0, DEV_A},
        OutcomeCase{"NoneOpenedKeepsLastTried", {Device(DEV_A), Device(DEV_B)}, {DEV_A, DEV_B}, -1, DEV_B},
        OutcomeCase{"NoneOpenedLastWithDetail", {Device(DEV_A), DetailFails(DEV_B)}, {DEV_A}, -1, DEV_A},
        OutcomeCase{"NoneOpenedNoDetailAtAll", {DetailFails(DEV_A)}, {}, -1, PRIOR},
        OutcomeCase{"NothingPresent", {}, {}, -1, PRIOR}),
    [](const ::testing::TestParamInfo<OutcomeCase> &info) { return std::string(info.param.name); });

TEST_F(DiscoveryTest, FirstRefusesSecondOpens)
{
    fake::Scripted().interfaces = {Device(DEV_A), Device(DEV_B), Device(DEV_C)};
    fake::Scripted().openErrors[DEV_A] = ERROR_SHARING_VIOLATION;

    EXPECT_EQ(dll.USBInit(), 0);
    EXPECT_THAT(OpenedPaths(), ElementsAre(DEV_A, DEV_B));
    // DEV_C would have index 2; its absence shows that nothing is enumerated past the device that
    // opened.
    EXPECT_THAT(EnumeratedIndexes(), ElementsAre(0u, 1u)) << "the scan ends at the first open";
}

TEST_F(DiscoveryTest, SecondCallWithTheDevicePresentStoresTheSamePath)
{
    fake::Scripted().interfaces = {Device(DEV_A)};
    EXPECT_EQ(dll.USBInit(), 0);
    EXPECT_EQ(dll.USBInit(), 0);
    // There is no Reset between the two calls, so the log holds both probes, one for each scan.
    const std::vector<fake::Call> opens = fake::CallsTo("CreateFileA");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].args[0], opens[1].args[0]);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(opens[1].args[0])), DEV_A);
}

// --- Interfaces that are skipped -------------------------------------------

struct SkipCase {
    const char *name;
    Interface faulty;
    // Numbers of the HeapAlloc calls to fail, counted from 0 within the scan under test.
    std::set<int> failedAllocations;
};

void PrintTo(const SkipCase &c, std::ostream *os) { *os << c.name; }

class SkippedInterfaceTest : public DiscoveryTest, public ::testing::WithParamInterface<SkipCase> {
protected:
    // Call it after StorePrior, whose own scan would otherwise use up allocation 0 and whose Reset
    // precedes the scripting.
    void Script(std::vector<Interface> interfaces)
    {
        fake::Scripted().interfaces = std::move(interfaces);
        fake::Scripted().failing["HeapAlloc"] = GetParam().failedAllocations;
    }
};

TEST_P(SkippedInterfaceTest, AloneLeavesTheStoredPathAsItWas)
{
    StorePrior();
    Script({GetParam().faulty});

    EXPECT_EQ(dll.USBInit(), -1);
    EXPECT_EQ(Stored(), PRIOR);
    EXPECT_TRUE(fake::CallsTo("CreateFileA").empty());
    // A failed allocation has nothing to free. For the row that fails allocation 0, one HeapAlloc
    // is matched by no HeapFree and one failure: 1 = 0 + 1.
    EXPECT_EQ(fake::CallsTo("HeapAlloc").size(), fake::CallsTo("HeapFree").size() + GetParam().failedAllocations.size());
}

// In the allocation row only number 0 fails, so DEV_B's record, allocation 1, is still obtained.
TEST_P(SkippedInterfaceTest, TheScanGoesOnToTheNextInterface)
{
    Script({GetParam().faulty, Device(DEV_B)});

    EXPECT_EQ(dll.USBInit(), 0);
    EXPECT_THAT(OpenedPaths(), ElementsAre(DEV_B));
    EXPECT_THAT(EnumeratedIndexes(), ElementsAre(0u, 1u));
}

// The error must be something other than ERROR_NO_MORE_ITEMS, which would mean the end of the list
// and not a faulty interface.
Interface EnumFails(DWORD error)
{
    Interface i = Device(DEV_A);
    i.enumError = error;
    return i;
}

Interface Reports(DWORD size)
{
    Interface i = Device(DEV_A);
    i.reportedSize = size;
    return i;
}

Interface Unterminated()
{
    Interface i = Device(std::string(40, 'u'));
    // The path starts 4 bytes into the record, after the size field. With 40 characters the record
    // is full at 44 bytes, where a terminated path would need 45.
    i.reportedSize = 4 + 40;
    i.unterminated = true;
    return i;
}

// The second detail call reports more than the first did: bounded by the
// record it allocated, the DLL finds no NUL in it.
Interface UnterminatedReportedLarger()
{
    Interface i = Unterminated();
    // Claims 144 bytes although only 44 were allocated; a search for the NUL bounded by this
    // number would read past the record.
    i.secondReportedSize = 4 + 40 + 100;
    return i;
}

// The rows cover each stage at which an interface can drop out: enumeration, the reported size,
// the allocation, the second detail call and the path itself. The 256-character row is one above
// the longest path that is stored, which has its own test below.
INSTANTIATE_TEST_SUITE_P(Faults, SkippedInterfaceTest,
    ::testing::Values(
        SkipCase{"EnumerationFailsWithInvalidUserBuffer", EnumFails(ERROR_INVALID_USER_BUFFER), {}},
        SkipCase{"EnumerationFailsWithNotEnoughMemory", EnumFails(ERROR_NOT_ENOUGH_MEMORY), {}},
        SkipCase{"DetailSize0", Reports(0), {}},
        SkipCase{"DetailSize4", Reports(4), {}},
        // 7 on x64, whose fixed part is 8 bytes.
        SkipCase{"DetailSizeOneBelowTheFixedPart", Reports(fake::DETAIL_DATA_CB - 1), {}},
        SkipCase{"SecondDetailCallFails", DetailFails(DEV_A), {}},
        SkipCase{"DetailAllocationFails", Device(DEV_A), {0}},
        SkipCase{"PathOf256Characters", Device(std::string(256, 'p')), {}},
        SkipCase{"PathOf1000Characters", Device(std::string(1000, 'p')), {}},
        SkipCase{"PathWithoutItsNul", Unterminated(), {}},
        SkipCase{"PathWithoutItsNulAndASecondLargerSize", UnterminatedReportedLarger(), {}}),
    [](const ::testing::TestParamInfo<SkipCase> &info) { return std::string(info.param.name); });

TEST_F(DiscoveryTest, SecondDetailCallReportingLessStillYieldsThePath)
{
    Interface i = Device(DEV_A);
    // Taken as the bound, 5 would leave room for a single character after the 4-byte size field.
    // The first call reported 71 for DEV_A, and that is what was allocated.
    i.secondReportedSize = 5;
    fake::Scripted().interfaces = {i};
    EXPECT_EQ(dll.USBInit(), 0);
    EXPECT_THAT(OpenedPaths(), ElementsAre(DEV_A)) << "the path is bounded by the record allocated";
}

TEST_F(DiscoveryTest, PathOf255CharactersIsStoredWhole)
{
    // 4 + 251 gives 255 characters, 256 bytes with the NUL.
    const std::string longest = "\\\\?\\" + std::string(251, 'x');
    fake::Scripted().interfaces = {Device(longest)};
    EXPECT_EQ(dll.USBInit(), 0);
    EXPECT_THAT(OpenedPaths(), ElementsAre(longest));
}

// --- Bounds on a scan that never reaches the end of the list ----------------

TEST_F(DiscoveryTest, MissingDeviceInformationSetEndsAtOnce)
{
    fake::Scripted().failing["SetupDiGetClassDevsA"] = {0};
    fake::Scripted().interfaces = {Device(DEV_A)};

    EXPECT_EQ(dll.USBInit(), -1);
    // The sequence has no SetupDiDestroyDeviceInfoList either, since no set was obtained that
    // could be released.
    EXPECT_THAT(fake::Sequence(), ElementsAre("SetupDiGetClassDevsA"));
}

struct FailureRunCase {
    size_t failures;
    int result;
};

void PrintTo(const FailureRunCase &c, std::ostream *os) { *os << c.failures << " failures in a row"; }

class EnumerationFailureRunTest : public DiscoveryTest, public ::testing::WithParamInterface<FailureRunCase> {};

TEST_P(EnumerationFailureRunTest, EndsTheScanAfter64InARow)
{
    std::vector<Interface> interfaces(GetParam().failures, EnumFails(ERROR_INVALID_USER_BUFFER));
    interfaces.push_back(Device(DEV_B));
    fake::Scripted().interfaces = interfaces;

    EXPECT_EQ(dll.USBInit(), GetParam().result);
    // A scan that succeeds also enumerates the working device after the failures, hence the + 1.
    // Runs of 63 and 64 both give 64 enumerations, so only the result tells them apart; a run of
    // 500 also stops at 64.
    const size_t expected = GetParam().result == 0 ? GetParam().failures + 1 : 64;
    EXPECT_EQ(EnumeratedIndexes().size(), expected);
    // The set is released once, whether the scan ended at a device or at the limit.
    EXPECT_EQ(fake::CallsTo("SetupDiDestroyDeviceInfoList").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Runs, EnumerationFailureRunTest,
    ::testing::Values(FailureRunCase{1, 0}, FailureRunCase{63, 0}, FailureRunCase{64, -1}, FailureRunCase{500, -1}));

// There are 120 failures in all, but neither run of 60 reaches 64. Without the restart at the
// refused DEV_A, the fourth failure of the second run would end the scan before DEV_B.
TEST_F(DiscoveryTest, AnInterfaceBetweenFailuresRestartsTheCount)
{
    std::vector<Interface> interfaces(60, EnumFails(ERROR_INVALID_USER_BUFFER));
    Interface refused = Device(DEV_A);
    interfaces.push_back(refused);
    interfaces.insert(interfaces.end(), 60, EnumFails(ERROR_INVALID_USER_BUFFER));
    interfaces.push_back(Device(DEV_B));
    fake::Scripted().interfaces = interfaces;
    fake::Scripted().openErrors[DEV_A] = ERROR_ACCESS_DENIED;

    EXPECT_EQ(dll.USBInit(), 0);
    EXPECT_THAT(OpenedPaths(), ElementsAre(DEV_A, DEV_B));
}

// --- What reaches the platform ----------------------------------------------

TEST_F(DiscoveryTest, OneDeviceCallSequence)
{
    fake::Scripted().interfaces = {Device(DEV_A)};
    ASSERT_EQ(dll.USBInit(), 0);

    // This is an exact match, so an added, dropped or reordered platform call fails it. The probe
    // handle is closed last, after the record and the set are released.
    EXPECT_THAT(fake::CallNames(),
                ElementsAre("SetupDiGetClassDevsA", "SetupDiEnumDeviceInterfaces", "SetupDiGetDeviceInterfaceDetailA",
                            "GetProcessHeap", "HeapAlloc", "SetupDiGetDeviceInterfaceDetailA", "CreateFileA",
                            "GetProcessHeap", "HeapFree", "SetupDiDestroyDeviceInfoList", "CloseHandle"));
}

TEST_F(DiscoveryTest, ArgumentsReachThePlatformAsTheDriverExpects)
{
    fake::Scripted().interfaces = {Device(DEV_A)};
    ASSERT_EQ(dll.USBInit(), 0);

    const fake::Call classDevs = fake::CallsTo("SetupDiGetClassDevsA").at(0);
    // The log holds only the pointer, so the GUID is read after USBInit has returned and must
    // still exist then.
    const GUID *cls = reinterpret_cast<const GUID *>(classDevs.args[0]);
    const GUID expected = {0x77F49320, 0x16EF, 0x11D2, {0xAD, 0x51, 0x00, 0x60, 0x97, 0xB5, 0x14, 0xDD}};
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(IsEqualGUID(*cls, expected));
    EXPECT_THAT(std::vector<uintptr_t>(classDevs.args.begin() + 1, classDevs.args.end()),
                ElementsAre(0u, 0u, uintptr_t(DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)));
    const uintptr_t set = classDevs.result;

    const fake::Call enumerate = fake::CallsTo("SetupDiEnumDeviceInterfaces").at(0);
    EXPECT_EQ(enumerate.args[0], set);
    EXPECT_EQ(enumerate.args[1], 0u) << "no device information element";
    ASSERT_NE(enumerate.args[2], 0u);
    EXPECT_TRUE(IsEqualGUID(*reinterpret_cast<const GUID *>(enumerate.args[2]), expected));
    EXPECT_EQ(enumerate.args[3], 0u) << "index";
    // Kept to check that both detail calls receive the very record that the enumeration filled.
    const uintptr_t iface = enumerate.args[4];
    EXPECT_NE(iface, 0u);
    EXPECT_EQ(enumerate.cbSize, fake::INTERFACE_DATA_CB) << "interface record size field";

    const std::vector<fake::Call> details = fake::CallsTo("SetupDiGetDeviceInterfaceDetailA");
    ASSERT_EQ(details.size(), 2u);
    EXPECT_THAT(std::vector<uintptr_t>(details[0].args.begin(), details[0].args.begin() + 4),
                ElementsAre(set, iface, 0u, 0u)) << "the first call asks only for the size";
    EXPECT_NE(details[0].args[4], 0u) << "a place for the size";
    EXPECT_EQ(details[0].args[5], 0u);
    const fake::Call alloc = fake::CallsTo("HeapAlloc").at(0);
    // Size field, path and NUL: 4 + 66 + 1 = 71 bytes for DEV_A.
    const uintptr_t needed = 4 + DEV_A.size() + 1;
    EXPECT_EQ(alloc.args[2], needed);
    EXPECT_THAT(std::vector<uintptr_t>(details[1].args.begin(), details[1].args.begin() + 4),
                ElementsAre(set, iface, alloc.result, needed));
    EXPECT_EQ(details[1].args[5], 0u);
    // The size field must hold the size of the structure's fixed part, not the 71 bytes allocated;
    // the API refuses other values.
    EXPECT_EQ(details[1].cbSize, fake::DETAIL_DATA_CB) << "detail record size field";

    const fake::Call open = fake::CallsTo("CreateFileA").at(0);
    EXPECT_EQ(open.text, DEV_A);
    // The flags are 0, so the probe handle is not opened for overlapped use.
    EXPECT_THAT(std::vector<uintptr_t>(open.args.begin() + 1, open.args.end()),
                ElementsAre(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0u, OPEN_EXISTING, 0u, 0u));

    // Each resource is released through the value its own call returned: the record, the set and
    // the probe handle.
    EXPECT_THAT(fake::CallsTo("HeapFree").at(0).args[2], alloc.result);
    EXPECT_THAT(fake::CallsTo("SetupDiDestroyDeviceInfoList").at(0).args, ElementsAre(set));
    EXPECT_THAT(fake::CallsTo("CloseHandle").at(0).args, ElementsAre(open.result)) << "the probe handle is closed";
}

} // namespace
