// The device list (GetDevicePath) and USBInit's choice, against the fake
// set-up service: the list numbers the interfaces USBInit tries, in its
// order, and USBInit's choice is the first entry that opens, whatever the
// mix of interfaces that open, refuse, fail to enumerate or give no path.
#include <windows.h>

#include <string>
#include <vector>

#include "library.h"

namespace {

constexpr unsigned long UNSET = 0xDEADBEEF;

std::string PathNumber(int n)
{
    return "\\\\?\\usb#vid_1234&pid_0001#" + std::to_string(n) + "#{77f49320-16ef-11d2-ad51-006097b514dd}";
}

// One interface of the list, by kind: O opens, U is listed but refuses the
// open, E fails to enumerate, D enumerates but its detail call fails.
void Add(char kind, int n)
{
    fake::Interface i;
    i.path = PathNumber(n);
    if (kind == 'E')
        i.enumError = ERROR_GEN_FAILURE;
    if (kind == 'D')
        i.detailError = ERROR_INVALID_USER_BUFFER;
    if (kind == 'U')
        fake::Scripted().openErrors[i.path] = ERROR_SHARING_VIOLATION;
    fake::Scripted().interfaces.push_back(i);
}

void Script(const std::string &kinds)
{
    for (size_t n = 0; n < kinds.size(); ++n)
        Add(kinds[n], int(n));
}

struct Entry {
    std::string path;
    unsigned long openError;
};

// The list as GetDevicePath gives it, entry by entry until
// ERROR_NO_MORE_ITEMS.
std::vector<Entry> List(const Quorvel &dll, DWORD *endReason)
{
    std::vector<Entry> entries;
    for (unsigned long index = 0; index < 300; ++index) {
        char path[256];
        unsigned long openError = UNSET;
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
    for (const fake::Call &c : fake::CallsTo("CreateFileA"))
        if (c.result != uintptr_t(INVALID_HANDLE_VALUE))
            return c.text;
    return std::string();
}

void EveryOrdering(const std::string &prefix, int length, std::vector<std::string> *out)
{
    out->push_back(prefix);
    if (length == 0)
        return;
    for (char kind : std::string("OUED"))
        EveryOrdering(prefix + kind, length - 1, out);
}

// Every ordering of up to four interfaces of the four kinds (341 lists),
// and runs of enumeration failures around the 64 at which a scan gives up.
std::vector<std::string> Orderings()
{
    std::vector<std::string> all;
    EveryOrdering("", 4, &all);
    all.push_back(std::string(63, 'E') + "O");
    all.push_back(std::string(64, 'E') + "O");
    all.push_back("U" + std::string(63, 'E') + "O");
    all.push_back("O" + std::string(64, 'E') + "U");
    return all;
}

TEST_F(QuorvelTest, DeviceListNumbersWhatUSBInitTriesAndItsChoiceIsTheFirstThatOpens)
{
    for (const std::string &kinds : Orderings()) {
        SCOPED_TRACE("interfaces " + kinds);
        fake::Reset();
        Script(kinds);
        int answer = 0;
        const std::string chosen = UsbInitChoice(dll, &answer);

        fake::Reset();
        Script(kinds);
        DWORD end = 0;
        const std::vector<Entry> entries = List(dll, &end);
        EXPECT_EQ(end, DWORD(ERROR_NO_MORE_ITEMS)) << "the list ends by saying so";

        // What the list must hold, stated by kind: the O and U interfaces
        // in order, up to where 64 enumeration failures in a row end a scan.
        std::vector<Entry> expected;
        int failuresInARow = 0;
        for (size_t n = 0; n < kinds.size() && failuresInARow < 64; ++n) {
            failuresInARow = kinds[n] == 'E' ? failuresInARow + 1 : 0;
            if (kinds[n] == 'O' || kinds[n] == 'U')
                expected.push_back({PathNumber(int(n)), kinds[n] == 'O' ? 0ul : DWORD(ERROR_SHARING_VIOLATION)});
        }
        ASSERT_EQ(entries.size(), expected.size());
        std::string firstThatOpens;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].path, expected[i].path) << "entry " << i;
            EXPECT_EQ(entries[i].openError, expected[i].openError) << "entry " << i;
            if (firstThatOpens.empty() && entries[i].openError == 0)
                firstThatOpens = entries[i].path;
        }
        EXPECT_EQ(chosen, firstThatOpens) << "USBInit's choice is the list's first entry that opens";
        EXPECT_EQ(answer, firstThatOpens.empty() ? -1 : 0);
        ExpectNothingLeft();
    }
}

TEST_F(QuorvelTest, DeviceListOpensOnlyTheEntryAskedForAndClosesItAgain)
{
    Script("UOO");
    char path[256];
    unsigned long openError = UNSET;
    ASSERT_EQ(dll.GetDevicePath(2, path, sizeof path, &openError), 0);
    EXPECT_EQ(std::string(path), PathNumber(2));
    EXPECT_EQ(openError, 0ul);
    const std::vector<fake::Call> opens = fake::CallsTo("CreateFileA");
    ASSERT_EQ(opens.size(), 1u) << "entries before it are counted, not opened";
    EXPECT_EQ(opens[0].text, PathNumber(2));
    EXPECT_EQ(fake::CallsTo("CloseHandle").size(), 1u);
}

TEST_F(QuorvelTest, DeviceListNeedsNoOpenErrorPlace)
{
    Script("O");
    char path[256];
    EXPECT_EQ(dll.GetDevicePath(0, path, sizeof path, nullptr), 0);
    EXPECT_EQ(std::string(path), PathNumber(0));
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
    Script(row.kinds);
    if (row.failing != nullptr) {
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
    EXPECT_EQ(set[0].after, fake::Calls().size()) << "set after the call's last platform call";
    EXPECT_EQ(fake::ThreadLastError(), row.reason);
    EXPECT_EQ(buffer, std::string(256, 'c'));
    EXPECT_EQ(openError, UNSET);
}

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
