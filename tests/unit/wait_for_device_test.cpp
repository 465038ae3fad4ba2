// WaitForDevice against the fake set-up service, whose clock (GetTickCount)
// moves only by each Sleep's length, so that waits run their course at once.
#include <windows.h>

#include <string>

#include "transfer_fixture.h"

namespace {

// Shows whether the call wrote the index, which must stay untouched after a time-out.
constexpr unsigned long UNSET = 0xDEADBEEF;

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

TEST_F(QuorvelTest, WaitForDeviceAnswersAtOnceWhenADeviceOpens)
{
    List("UO");
    unsigned long index = UNSET;
    EXPECT_EQ(dll.WaitForDevice(1000, &index), 0);
    EXPECT_EQ(index, 1ul) << "the number of the first entry that opens";
    EXPECT_EQ(fake::CallsTo("SetupDiGetClassDevsA").size(), 1u);
    EXPECT_TRUE(fake::CallsTo("Sleep").empty());
}

TEST_F(QuorvelTest, WaitForDeviceScansUntilTheDeviceIsPluggedIn)
{
    List("O");
    // Scans count from 0: numbers 0 to 4 find nothing and number 5 finds the device, hence 6 scans
    // with 5 sleeps between them.
    fake::Scripted().presentFromScan = 5;
    unsigned long index = UNSET;
    EXPECT_EQ(dll.WaitForDevice(QUORVEL_INFINITE, &index), 0);
    EXPECT_EQ(index, 0ul);
    EXPECT_EQ(fake::CallsTo("SetupDiGetClassDevsA").size(), 6u);
    EXPECT_EQ(fake::CallsTo("Sleep").size(), 5u);
    for (const fake::Call &c : fake::CallsTo("Sleep"))
        EXPECT_LE(c.args[0], 100u) << "a device is seen soon after it is plugged in";
}

TEST_F(QuorvelTest, WaitForDeviceTimesOutWhenNoneOpens)
{
    List("U");
    // The sentinel makes sure that the ERROR_TIMEOUT read below was set by this call.
    fake::SetThreadLastError(fake::LAST_ERROR_SENTINEL);
    unsigned long index = UNSET;
    // 510 is no multiple of 100: fixed steps of 100 ms would sleep 600 in all, so the last one
    // would have to be cut to what is left.
    EXPECT_EQ(dll.WaitForDevice(510, &index), -1);
    EXPECT_EQ(fake::ThreadLastError(), DWORD(ERROR_TIMEOUT));
    EXPECT_EQ(index, UNSET);
    const DWORD slept = SleptMs();
    EXPECT_EQ(slept, 510u) << "it sleeps up to its time-out, never past it";
    EXPECT_GE(fake::TickCount(), 510u) << "and answers once the time is up";
    EXPECT_GE(fake::CallsTo("SetupDiGetClassDevsA").size(), 2u);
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
