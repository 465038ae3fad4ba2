// The device list (GetDevicePath) and USBInit's choice, against the fake
// set-up service: the list numbers the interfaces USBInit tries, in its
// order, and USBInit's choice is the first entry that opens, whatever the
// mix of interfaces that open, refuse, fail to enumerate or give no path.
#include <windows.h>

#include <string>
#include <vector>

#include "interface_kinds.h"
#include "library.h"

namespace {

// Scans the same scripted interfaces with USBInit and GetDevicePath and checks that they agree,
// then tests GetDevicePath alone: what it opens, and what it leaves behind when it fails.
// Interfaces are scripted as a string of one letter each, and the expected list is worked out from
// those letters, not from the library's log. Each of the two compared scans starts from a Reset
// and fresh scripting, so neither sees the other's calls. UNSET marks an open error that was never
// written.
constexpr unsigned long UNSET = 0xDEADBEEF;

struct Entry {
    std::string path;
    unsigned long openError;
};

// The list as GetDevicePath gives it, entry by entry until
// ERROR_NO_MORE_ITEMS.
std::vector<Entry> List(const Quorvel &dll, DWORD *endReason)
{
    std::vector<Entry> entries;
    // The cap keeps a list that never reports its end from looping for ever; in that case the end
    // reason is 0, which the caller's check rejects.
    for (unsigned long index = 0; index < 300; ++index) {
        char path[256];
        unsigned long openError = UNSET;
        // Set before each call, so that the end reason read after a failure cannot be left over
        // from an earlier index.
        fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
        if (dll.GetDevicePath(index, path, sizeof path, &openError) != 0) {
            *endReason = fake::ThreadLastError();
            return entries;
        }
        entries.push_back({path, openError});
    }
    *endReason = 0;
    return entries;
}

// The path USBInit took: that of its one open that succeeded.
std::string UsbInitChoice(const Quorvel &dll, int *answer)
{
    *answer = dll.USBInit();
    return OpenedPath();
}

TEST_F(QuorvelTest, DeviceListNumbersWhatUSBInitTriesAndItsChoiceIsTheFirstThatOpens)
{
    for (const std::string &kinds : InterfaceOrderings()) {
        SCOPED_TRACE("interfaces " + kinds);
        fake::Reset();
        ScriptInterfaces(kinds);
        int answer = 0;
        const std::string chosen = UsbInitChoice(dll, &answer);

        fake::Reset();
        ScriptInterfaces(kinds);
        DWORD end = 0;
        const std::vector<Entry> entries = List(dll, &end);
        EXPECT_EQ(end, DWORD(ERROR_NO_MORE_ITEMS)) << "the list ends by saying so";

        // What the list must hold, stated by kind: the O and U interfaces
        // in order, up to where 64 enumeration failures in a row end a scan.
        std::vector<Entry> expected;
        int failuresInARow = 0;
        // A run of 63 E's followed by O still reaches the O, since the count is 63 when n is 63;
        // with 64 E's the loop stops before it. Any letter other than E restarts the count, even
        // one that adds no entry.
        for (size_t n = 0; n < kinds.size() && failuresInARow < 64; ++n) {
            failuresInARow = kinds[n] == 'E' ? failuresInARow + 1 : 0;
            // The path comes from the position among all interfaces, not among entries: for "EO",
            // entry 0 has InterfacePath(1).
            if (kinds[n] == 'O' || kinds[n] == 'U')
                expected.push_back({InterfacePath(int(n)), kinds[n] == 'O' ? 0ul : DWORD(ERROR_SHARING_VIOLATION)});
        }
        // Must stop the test on a mismatch, because the loop below indexes both vectors by the
        // size of one.
        ASSERT_EQ(entries.size(), expected.size());
        std::string firstThatOpens;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].path, expected[i].path) << "entry " << i;
            EXPECT_EQ(entries[i].openError, expected[i].openError) << "entry " << i;
            if (firstThatOpens.empty() && entries[i].openError == 0)
                firstThatOpens = entries[i].path;
        }
        EXPECT_EQ(chosen, firstThatOpens) << "USBInit's choice is the list's first entry that opens";
        // An empty string stands for "none opened", so USBInit must then answer -1 and the choice
        // compared above must be empty too.
        EXPECT_EQ(answer, firstThatOpens.empty() ? -1 : 0);
        ExpectNothingLeft();
    }
}

TEST_F(QuorvelTest, DeviceListOpensOnlyTheEntryAskedForAndClosesItAgain)
{
    ScriptInterfaces("UOO");
    char path[256];
    unsigned long openError = UNSET;
    // Index 2 is the third interface only if the refused U counts as an entry.
    ASSERT_EQ(dll.GetDevicePath(2, path, sizeof path, &openError), 0);
    EXPECT_EQ(std::string(path), InterfacePath(2));
    EXPECT_EQ(openError, 0ul);
    const std::vector<fake::Call> opens = fake::CallsTo("CreateFileA");
    ASSERT_EQ(opens.size(), 1u) << "entries before it are counted, not opened";
    EXPECT_EQ(opens[0].text, InterfacePath(2));
    EXPECT_EQ(fake::CallsTo("CloseHandle").size(), 1u);
}

TEST_F(QuorvelTest, DeviceListNeedsNoOpenErrorPlace)
{
    ScriptInterfaces("O");
    char path[256];
    EXPECT_EQ(dll.GetDevicePath(0, path, sizeof path, nullptr), 0);
    EXPECT_EQ(std::string(path), InterfacePath(0));
}

struct ListReason {
    const char *name;
    const char *kinds;
    unsigned long index;
    unsigned long size; // 0 with noBuffer: no buffer at all
    bool noBuffer;
    DWORD reason;
    const char *failing = nullptr; // a platform call that fails, with ERROR_NOT_ENOUGH_MEMORY
};

void PrintTo(const ListReason &r, std::ostream *os) { *os << r.name; }

class ListReasonTest : public QuorvelTest, public ::testing::WithParamInterface<ListReason> {};

TEST_P(ListReasonTest, IsSetOnceAndLeavesTheBufferAlone)
{
    const ListReason &row = GetParam();
    ScriptInterfaces(row.kinds);
    if (row.failing != nullptr) {
        // The set holds call numbers counted from 0, so this fails the first call of that
        // function.
        fake::Scripted().failing[row.failing] = {0};
        fake::Scripted().failError = ERROR_NOT_ENOUGH_MEMORY;
    }
    std::string buffer(256, 'c');
    unsigned long openError = UNSET;
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(dll.GetDevicePath(row.index, row.noBuffer ? nullptr : &buffer[0], row.size, &openError), -1);
    const std::vector<fake::ErrorSet> set = fake::ErrorsSet();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].error, row.reason);
    // The record holds how many platform calls had been logged when the error was set; equality
    // with the final count means none followed that could overwrite the reason.
    EXPECT_EQ(set[0].after, fake::Calls().size()) << "set after the call's last platform call";
    EXPECT_EQ(fake::ThreadLastError(), row.reason);
    EXPECT_EQ(buffer, std::string(256, 'c'));
    EXPECT_EQ(openError, UNSET);
}

// A null buffer gives two reasons: with size 0 it is merely too small, with size 256 the arguments
// contradict each other. In "ODE" only the O makes an entry, so index 1 is already past the end.
INSTANTIATE_TEST_SUITE_P(Rows, ListReasonTest,
    ::testing::Values(
        ListReason{"EmptyList", "", 0, 256, false, ERROR_NO_MORE_ITEMS},
        ListReason{"PastTheEnd", "OU", 2, 256, false, ERROR_NO_MORE_ITEMS},
        ListReason{"PastTheEndOfWhatHasAPath", "ODE", 1, 256, false, ERROR_NO_MORE_ITEMS},
        ListReason{"NoNumber", "O", 0xFFFFFFFF, 256, false, ERROR_NO_MORE_ITEMS},
        ListReason{"BufferTooSmall", "O", 0, 20, false, ERROR_INSUFFICIENT_BUFFER},
        ListReason{"NoRoomForTheNul", "O", 0, 66, false, ERROR_INSUFFICIENT_BUFFER},
        ListReason{"NoBuffer", "O", 0, 0, true, ERROR_INSUFFICIENT_BUFFER},
        ListReason{"NoBufferButASize", "O", 0, 256, true, ERROR_INVALID_PARAMETER},
        ListReason{"NoDeviceSet", "O", 0, 256, false, ERROR_NOT_ENOUGH_MEMORY, "SetupDiGetClassDevsA"}),
    [](const ::testing::TestParamInfo<ListReason> &info) { return std::string(info.param.name); });

} // namespace
