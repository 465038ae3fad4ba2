#pragma once
// quorvel.exe's commands run in this process against the shipping
// Quorvel.DLL, whose KERNEL32 and SETUPAPI imports reach the fake platform
// (tests/rig): the fixture for what the virtual device cannot play (a
// driver that takes part of a write, reads that end at chosen times, every
// write failing) and for what only the call log shows (which pipe a command
// opened, the time-out each wait was given, how often USBInit ran).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "in_process.h"
// DEVICE, the path the fake lists while the device is present, and the
// plans for its reads and writes: Completes, Fails, Pends, EndsDuringTheWait.
#include "transfer_fixture.h"

class ToolOnFake : public ::testing::Test {
protected:
    // Points the DLL's imports at the fake, once for the program.
    static void SetUpTestSuite();
    // A fresh fake listing DEVICE; Ctrl-C not pressed.
    void SetUp() override;
    // The DLL left nothing open, allocated or in flight, and misused nothing.
    void TearDown() override;
};

// The device gone: the fake lists no interface.
void Unplug();
// The calls that reached the driver, as short lines: each pipe opened, each
// read and write with its length, and the wait that followed a transfer
// with its time-out ("open PIPE01 overlapped", "write pipe 3", "wait event
// 1000"). Recovery requests and handle bookkeeping are left out.
std::vector<std::string> Transfers();
// How many times USBInit ran: each run asks SetupAPI for the class once.
size_t UsbInitRuns();
// Every line of the run, for a failure message.
std::string Shown(const InProcessRun &run);
// Whether a whole line matches the regular expression.
bool AnyLineMatches(const std::vector<std::string> &lines, const std::string &pattern);
// The code the DLL set last with SetLastError, as "error N: ".
std::string LastReasonSet();
// A file in the test program's temporary folder.
std::string TempPath(const std::string &name);
std::string ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::string &bytes);
