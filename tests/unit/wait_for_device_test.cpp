// WaitForDevice against the fake set-up service and registry, whose clock
// (GetTickCount) moves only by each Sleep's length and each wait on the
// registry notice's event that ran out, so that waits run their course at
// once.
#include <windows.h>

#include <functional>
#include <string>

#include "transfer_fixture.h"

namespace {

// Shows whether the call wrote the index, which must stay untouched after a time-out.
constexpr unsigned long UNSET = 0xDEADBEEF;

// The driver's interface class, whose key the wait watches.
const std::string CLASS_KEY = "{77f49320-16ef-11d2-ad51-006097b514dd}";

// Lists one device per letter, with its position added to the path: "UO" gives a first device
// whose open fails with a sharing violation and a second that opens. It appends, so it counts on
// an empty list.
void List(const std::string &kinds)
{
    for (size_t n = 0; n < kinds.size(); ++n) {
        fake::Interface i;
        i.path = DEVICE + std::to_string(n);
        if (kinds[n] == 'U')
            fake::Scripted().openErrors[i.path] = ERROR_SHARING_VIOLATION;
        fake::Scripted().interfaces.push_back(i);
    }
}

DWORD SleptMs()
{
    DWORD ms = 0;
    for (const fake::Call &c : fake::CallsTo("Sleep"))
        ms += DWORD(c.args[0]);
    return ms;
}

// What each wait on the notice's event answered, in order.
std::vector<uintptr_t> NoticeWaits()
{
    std::vector<uintptr_t> answers;
    for (const fake::Call &c : fake::CallsTo("WaitForSingleObject"))
        answers.push_back(c.result);
    return answers;
}

// The ways the registry cannot be watched from the start: the wait then
// scans at its interval.
struct NoWatch {
    const char *name;
    std::function<void()> script;
};
const NoWatch kNoWatch[] = {
    {"RegNotifyChangeKeyValue not exported", [] { fake::Scripted().missingExports = {"RegNotifyChangeKeyValue"}; }},
    {"RegCloseKey not exported", [] { fake::Scripted().missingExports = {"RegCloseKey"}; }},
    {"GetModuleHandleW fails", [] { fake::Scripted().failing["GetModuleHandleW"] = {0}; }},
    {"GetProcAddress fails", [] { fake::Scripted().failing["GetProcAddress"] = {0}; }},
    {"neither key opens", [] { fake::Scripted().failing["SetupDiOpenClassRegKeyExW"] = {0, 1}; }},
    {"no event", [] { fake::Scripted().failing["CreateEventA"] = {0}; }},
    {"the notice refused", [] { fake::Scripted().failing["RegNotifyChangeKeyValue"] = {0}; }},
};

TEST_F(QuorvelTest, WaitForDeviceAnswersAtOnceWhenADeviceOpens)
{
    List("UO");
    unsigned long index = UNSET;
    EXPECT_EQ(dll.WaitForDevice(1000, &index), 0);
    EXPECT_EQ(index, 1ul) << "the number of the first entry that opens";
    EXPECT_EQ(fake::CallsTo("SetupDiGetClassDevsA").size(), 1u);
    EXPECT_TRUE(fake::CallsTo("Sleep").empty());
}

// Where the registry cannot be watched, the wait scans at a short interval.
TEST_F(QuorvelTest, WaitForDeviceScansUntilTheDeviceIsPluggedIn)
{
    for (const NoWatch &way : kNoWatch) {
        SCOPED_TRACE(way.name);
        fake::Reset();
        way.script();
        List("O");
        fake::Scripted().presentFromScan = 5;
        unsigned long index = UNSET;
        EXPECT_EQ(dll.WaitForDevice(QUORVEL_INFINITE, &index), 0);
        EXPECT_EQ(index, 0ul);
        EXPECT_EQ(fake::CallsTo("SetupDiGetClassDevsA").size(), 6u);
        EXPECT_EQ(fake::CallsTo("Sleep").size(), 5u);
        for (const fake::Call &c : fake::CallsTo("Sleep"))
            EXPECT_LE(c.args[0], 100u) << "a device is seen soon after it is plugged in";
        EXPECT_TRUE(fake::CallsTo("WaitForSingleObject").empty()) << "no wait on a notice that is not armed";
        ExpectNothingLeft();
    }
}

// Watching the registry or not, the wait ends at its time-out, not past it,
// with the key and event closed (the fixture's end checks it).
TEST_F(QuorvelTest, WaitForDeviceTimesOutWhenNoneOpens)
{
    for (bool watching : {true, false}) {
        SCOPED_TRACE(watching ? "watching the registry" : "scanning at an interval");
        fake::Reset();
        if (!watching)
            kNoWatch[0].script();
        List("U");
        fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
        unsigned long index = UNSET;
        EXPECT_EQ(dll.WaitForDevice(510, &index), -1);
        EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_TIMEOUT));
        EXPECT_EQ(index, UNSET);
        EXPECT_EQ(fake::TickCount(), 510u) << "it waits up to its time-out, never past it, and answers then";
        EXPECT_EQ(SleptMs(), watching ? 0u : 510u);
        EXPECT_GE(fake::CallsTo("SetupDiGetClassDevsA").size(), 2u);
        ExpectNothingLeft();
    }
}

// A change under the class's key wakes the wait at once: the scan after it
// finds the device, before any safety interval has run out.
TEST_F(QuorvelTest, WaitForDeviceWakesOnTheRegistrysNotice)
{
    List("O");
    fake::Scripted().presentFromScan = 1;
    fake::Scripted().changesAtScans = {0};
    unsigned long index = UNSET;
    EXPECT_EQ(dll.WaitForDevice(QUORVEL_INFINITE, &index), 0);
    EXPECT_EQ(index, 0ul);
    EXPECT_EQ(fake::CallsTo("SetupDiGetClassDevsA").size(), 2u);
    EXPECT_EQ(NoticeWaits(), std::vector<uintptr_t>{WAIT_OBJECT_0});
    EXPECT_EQ(fake::TickCount(), 0u) << "no interval ran out";
    EXPECT_TRUE(fake::CallsTo("Sleep").empty());
    const auto opens = fake::CallsTo("SetupDiOpenClassRegKeyExW");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].text, CLASS_KEY) << "the driver's interface class's key";
    EXPECT_EQ(fake::CallsTo("RegCloseKey").size(), 1u);
}

// The virtual device, like the plug-and-play manager, writes twice: the
// interface's key, then its Control subkey as it is enabled. The notice is
// armed again as the first change wakes the wait, before the scan, so that
// the second, made during that scan, wakes it too.
TEST_F(QuorvelTest, WaitForDeviceArmsTheNoticeAgainBeforeItScans)
{
    List("O");
    fake::Scripted().presentFromScan = 3;
    fake::Scripted().changesAtScans = {1, 2};
    EXPECT_EQ(dll.WaitForDevice(QUORVEL_INFINITE, nullptr), 0);
    EXPECT_EQ(fake::CallsTo("SetupDiGetClassDevsA").size(), 4u);
    EXPECT_EQ(NoticeWaits(), (std::vector<uintptr_t>{WAIT_TIMEOUT, WAIT_OBJECT_0, WAIT_OBJECT_0}))
        << "the change made during the scan after the first wake-up was not lost";
    EXPECT_EQ(fake::CallsTo("RegNotifyChangeKeyValue").size(), 3u);
}

// Where the class has never been listed, its key does not exist yet: the
// wait watches the key of all classes, under which it will be made.
TEST_F(QuorvelTest, WaitForDeviceWatchesAllClassesWhenTheClassHasNoKey)
{
    List("O");
    fake::Scripted().failing["SetupDiOpenClassRegKeyExW"] = {0};
    fake::Scripted().failError = ERROR_FILE_NOT_FOUND;
    fake::Scripted().presentFromScan = 1;
    fake::Scripted().changesAtScans = {0};
    EXPECT_EQ(dll.WaitForDevice(QUORVEL_INFINITE, nullptr), 0);
    const auto opens = fake::CallsTo("SetupDiOpenClassRegKeyExW");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].text, CLASS_KEY);
    EXPECT_EQ(opens[1].text, "(all classes)");
    EXPECT_EQ(NoticeWaits(), std::vector<uintptr_t>{WAIT_OBJECT_0});
    EXPECT_EQ(fake::TickCount(), 0u);
}

// What a wait with no device costs is its scans: while the registry is
// watched they are the safety net's only, at least 100 ms apart (a scan
// every 20 ms, 1500 in 30 s, cost 0.45 s of CPU under Wine).
TEST_F(QuorvelTest, WaitForDeviceScansSeldomWhileItWatches)
{
    EXPECT_EQ(dll.WaitForDevice(30000, nullptr), -1);
    EXPECT_EQ(fake::TickCount(), 30000u);
    const size_t scans = fake::CallsTo("SetupDiGetClassDevsA").size();
    EXPECT_LE(scans, 30000u / 100 + 1);
    EXPECT_GE(scans, 30000u / 1000) << "a change the notice missed is still seen within a second";
    for (const fake::Call &c : fake::CallsTo("WaitForSingleObject"))
        EXPECT_LE(c.args[1], 1000u);
}

// A watch that fails as the wait goes on is closed, and the wait scans at
// its interval from then on; the device is still found.
TEST_F(QuorvelTest, WaitForDeviceScansOnWhenItsWatchFails)
{
    const NoWatch ways[] = {
        {"the notice refused as it is armed again", [] { fake::Scripted().failing["RegNotifyChangeKeyValue"] = {1}; }},
        {"the wait on the notice fails", [] { fake::Scripted().failing["WaitForSingleObject"] = {0}; }},
    };
    for (const NoWatch &way : ways) {
        SCOPED_TRACE(way.name);
        fake::Reset();
        way.script();
        List("O");
        fake::Scripted().presentFromScan = 5;
        fake::Scripted().changesAtScans = {0};
        unsigned long index = UNSET;
        EXPECT_EQ(dll.WaitForDevice(QUORVEL_INFINITE, &index), 0);
        EXPECT_EQ(index, 0ul);
        EXPECT_EQ(fake::CallsTo("SetupDiGetClassDevsA").size(), 6u);
        EXPECT_EQ(fake::CallsTo("Sleep").size(), 4u) << "scanning at its interval after the first wait";
        EXPECT_EQ(fake::CallsTo("RegCloseKey").size(), 1u);
        ExpectNothingLeft();
    }
}

TEST_F(QuorvelTest, WaitForDeviceWithNoTimeLooksOnce)
{
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    EXPECT_EQ(dll.WaitForDevice(0, nullptr), -1);
    EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_TIMEOUT));
    EXPECT_EQ(fake::CallsTo("SetupDiGetClassDevsA").size(), 1u);
    EXPECT_TRUE(fake::CallsTo("Sleep").empty());
}

TEST_F(QuorvelTest, WaitForDeviceGoesOnWhenAScanCannotBeMade)
{
    List("O");
    // The first two scans fail and the third finds the device: a failed scan does not end the
    // wait.
    fake::Scripted().failing["SetupDiGetClassDevsA"] = {0, 1};
    EXPECT_EQ(dll.WaitForDevice(1000, nullptr), 0);
    EXPECT_EQ(fake::CallsTo("SetupDiGetClassDevsA").size(), 3u);
}

TEST_F(QuorvelTest, WaitForDeviceStoresNothing)
{
    List("O");
    EXPECT_EQ(dll.WaitForDevice(0, nullptr), 0);
    // Clears the wait's own calls from the log, so that at(1) below is the second file the read
    // opens. A stored path would stand before "\PIPE00" there.
    fake::Reset();
    char buffer[4];
    dll.ReadPort1Ex(buffer, 4, 0, nullptr);
    EXPECT_EQ(fake::CallsTo("CreateFileA").at(1).text, "\\PIPE00") << "no path was stored, as before any USBInit";
}

} // namespace
