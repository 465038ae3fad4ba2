#pragma once
// A loaded DLL with a device path stored, and plans for the fake's reads.
#include <string>

#include "library.h"

extern const std::string DEVICE;

class TransferTest : public QuorvelTest {
protected:
    // Stores path through a successful USBInit, then starts the log afresh.
    void Store(const std::string &path);
    void SetUp() override;
};

fake::Io Completes(DWORD bytes = fake::FULL);
fake::Io Fails(DWORD error);
fake::Io Pends(int endsAfterMs, DWORD bytes = fake::FULL, DWORD error = 0);
// A read that pends until CancelIo, which ends it with error and bytes
// takesMs later; error 0: the read completed before the cancel took effect.
fake::Io EndsWhenCancelled(DWORD error, DWORD bytes = 0, int takesMs = 0);
// A read that pends until a wait on its event times out, and ends then with
// bytes and error, before the caller can cancel it.
fake::Io EndsAsTheWaitTimesOut(DWORD bytes = fake::FULL, DWORD error = 0);
// A read that pends and ends with bytes and error as the wait on its event
// begins: it ends during the wait, however late the wait starts.
fake::Io EndsDuringTheWait(DWORD bytes = fake::FULL, DWORD error = 0);

enum class Port { Read1, Read2, Write1, Write2, Read1Ex, Read2Ex, Write1Ex, Write2Ex };
const char *PortName(Port port);
bool IsRead(Port port);
bool IsEx(Port port);
// ReadPort2 and ReadPort2Ex, which read into a staging block.
bool IsStaged(Port port);
// The old exports, and the Ex exports of the same pipe.
constexpr Port kOldPorts[] = {Port::Read1, Port::Read2, Port::Write1, Port::Write2};
constexpr Port kExPorts[] = {Port::Read1Ex, Port::Read2Ex, Port::Write1Ex, Port::Write2Ex};
// Calls the export; the third argument is the time-out of a read and of an
// Ex write, and the ignored argument of an old write; count is the Ex
// exports' received or sent (the old ones have none).
int CallPort(const Quorvel &dll, Port port, void *buffer, DWORD length, DWORD third, unsigned long *count = nullptr);
