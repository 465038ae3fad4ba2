/*
 * Prepares a DLL for transfer tests and builds the reads and writes they script. SetUp has the DLL
 * store a device path through USBInit and then clears the log, so a test's story begins with its
 * own calls. The builders return a plan by value, which a test puts in the fake's script before it
 * calls the DLL. CallPort lets one parameterised test run against different exports.
 */
#include "transfer_fixture.h"

const std::string DEVICE = "\\\\?\\usb#vid_1234&pid_0001#5&1a2b3c&0&1#{77f49320-16ef-11d2-ad51-006097b514dd}";

void TransferTest::SetUp()
{
    // The base class comes first, because Store needs its dll.
    QuorvelTest::SetUp();
    Store(DEVICE);
}

void TransferTest::Store(const std::string &path)
{
    fake::Interface i;
    i.path = path;
    fake::Scripted().interfaces = {i};
    ASSERT_EQ(dll.USBInit(), 0);
    fake::Reset();
}

fake::Io Completes(DWORD bytes)
{
    fake::Io io;
    io.bytes = bytes;
    return io;
}

fake::Io Fails(DWORD error)
{
    fake::Io io;
    io.mode = fake::Io::Mode::Fails;
    io.error = error;
    return io;
}

fake::Io Pends(int endsAfterMs, DWORD bytes, DWORD error)
{
    fake::Io io;
    io.mode = fake::Io::Mode::Pends;
    // 0 ends the read before the wait looks; -1 gives it no end of its own, so a cancel or a flag
    // set by the builders below has to end it.
    io.endsAfterMs = endsAfterMs;
    io.bytes = bytes;
    io.error = error;
    return io;
}

fake::Io EndsWhenCancelled(DWORD error, DWORD bytes, int takesMs)
{
    fake::Io io = Pends(-1);
    io.cancelError = error;
    io.cancelledBytes = bytes;
    io.cancelTakesMs = takesMs;
    return io;
}

fake::Io EndsAsTheWaitTimesOut(DWORD bytes, DWORD error)
{
    fake::Io io = Pends(-1, bytes, error);
    io.endsAsTheWaitTimesOut = true;
    return io;
}

fake::Io EndsDuringTheWait(DWORD bytes, DWORD error)
{
    fake::Io io = Pends(-1, bytes, error);
    io.endsDuringTheWait = true;
    return io;
}

const char *PortName(Port port)
{
    // In the order of Port, whose value is the index.
    static const char *const names[] = {"ReadPort1",   "ReadPort2",   "WritePort1",   "WritePort2",
                                        "ReadPort1Ex", "ReadPort2Ex", "WritePort1Ex", "WritePort2Ex"};
    return names[int(port)];
}

bool IsRead(Port port)
{
    return port == Port::Read1 || port == Port::Read2 || port == Port::Read1Ex || port == Port::Read2Ex;
}

bool IsEx(Port port)
{
    // Holds as long as the Ex ports follow Read1Ex in the enum and the old ones precede it.
    return int(port) >= int(Port::Read1Ex);
}

bool IsStaged(Port port)
{
    return port == Port::Read2 || port == Port::Read2Ex;
}

int CallPort(const Quorvel &dll, Port port, void *buffer, DWORD length, DWORD third, unsigned long *count)
{
    switch (port) {
    case Port::Read1: return dll.ReadPort1(buffer, length, third);
    case Port::Read2: return dll.ReadPort2(buffer, length, third);
    case Port::Write1: return dll.WritePort1(buffer, length, third);
    case Port::Write2: return dll.WritePort2(buffer, length, third);
    case Port::Read1Ex: return dll.ReadPort1Ex(buffer, length, third, count);
    case Port::Read2Ex: return dll.ReadPort2Ex(buffer, length, third, count);
    case Port::Write1Ex: return dll.WritePort1Ex(buffer, length, third, count);
    case Port::Write2Ex: return dll.WritePort2Ex(buffer, length, third, count);
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // about a port left out.
    return 1;
}
