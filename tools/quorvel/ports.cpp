#include "ports.h"

#include <vector>

#include "exit_codes.h"
#include "quorvel.h"
#include "reason.h"

namespace {

// Long enough for a queued reply to be taken, short enough that draining
// an empty pipe costs little; bounded so that a device that keeps sending
// cannot hold the tool.
constexpr unsigned long DRAIN_TIMEOUT_MS = 50;
// At 50 ms a read, this allows about 5 seconds of waiting in all.
constexpr int DRAIN_MAX_READS = 100;

// The session the transfers go to; null: the per-call exports.
QuorvelSession Session = nullptr;
// The session's port whose reads a stream hands over; 0: none.
int StreamedPort = 0;

} // namespace

int WritePort(int port, const void *data, unsigned long length, unsigned long timeout, unsigned long *sent)
{
    if (Session != nullptr)
        return WriteSessionPort(Session, port, data, length, timeout, sent);
    return port == 1 ? WritePort1Ex(data, length, timeout, sent) : WritePort2Ex(data, length, timeout, sent);
}

int ReadPort(int port, void *buffer, unsigned long length, unsigned long timeout, unsigned long *received)
{
    if (Session != nullptr && port == StreamedPort)
        return ReadSessionStream(Session, port, buffer, length, timeout, received);
    if (Session != nullptr)
        return ReadSessionPort(Session, port, buffer, length, timeout, received);
    return port == 1 ? ReadPort1Ex(buffer, length, timeout, received)
                     : ReadPort2Ex(buffer, length, timeout, received);
}

std::string ReadFailure(int port)
{
    const std::string reason = LastErrorText();
    if (Session != nullptr && port == StreamedPort)
        return "ReadSessionStream (port " + std::to_string(port) + ") answered -1: " + reason;
    if (Session != nullptr)
        return "ReadSessionPort (port " + std::to_string(port) + ") answered -1: " + reason;
    return "ReadPort" + std::to_string(port) + "Ex answered -1: " + reason;
}

std::string WriteFailure(int port)
{
    const std::string reason = LastErrorText();
    if (Session != nullptr)
        return "WriteSessionPort (port " + std::to_string(port) + ") answered -1: " + reason;
    return "WritePort" + std::to_string(port) + "Ex answered -1: " + reason;
}

bool UseDeviceOrSay(long device)
{
    if (device == USBINIT_DEVICE)
        return FindDeviceOrSay();
    if (OpenSession(static_cast<unsigned long>(device), &Session) == 0)
        return true;
    // A failed open must leave null here, or later transfers would be sent to a session that was
    // never opened.
    Session = nullptr;
    Failure("no device [" + std::to_string(device) + "]: OpenSession answered -1: " + LastErrorText() +
            " (quorvel list tells more)");
    return false;
}

bool UseStoredSessionOrSay()
{
    if (OpenSessionPath(nullptr, &Session) == 0)
        return true;
    Session = nullptr;
    Failure("no session: OpenSessionPath answered -1: " + LastErrorText());
    return false;
}

bool StreamReadsOrSay(int port, unsigned long length, unsigned long depth)
{
    if (StartSessionStream(Session, port, length, depth) == 0) {
        StreamedPort = port;
        return true;
    }
    Failure("no stream: StartSessionStream (port " + std::to_string(port) + ") answered -1: " + LastErrorText());
    return false;
}

void EndStreamReads()
{
    if (StreamedPort == 0)
        return;
    // A reply that came after its round trip had failed is dropped with a
    // second stop, as DrainPort drops one: the port is then free again.
    unsigned long left = 0;
    if (StopSessionStream(Session, StreamedPort, &left) == 0 && left > 0)
        StopSessionStream(Session, StreamedPort, &left);
    StreamedPort = 0;
}

QuorvelSession CurrentSession()
{
    return Session;
}

void EndSession()
{
    if (Session != nullptr)
        CloseSession(Session);
    Session = nullptr;
    StreamedPort = 0;
}

bool FindDeviceOrSay()
{
    if (USBInit() == 0)
        return true;
    Failure("no device: USBInit answered -1: " + LastErrorText() + " (quorvel list tells more)");
    return false;
}

void DrainPort(int port, unsigned long length)
{
    // A length of 0 still gets one byte, so that data() points at real storage; the reads ask for
    // length bytes all the same.
    std::vector<unsigned char> scratch(length == 0 ? 1 : length);
    unsigned long received = 0;
    for (int i = 0; i < DRAIN_MAX_READS; ++i) {
        // Any failure ends the drain, not only a time-out.
        if (ReadPort(port, scratch.data(), length, DRAIN_TIMEOUT_MS, &received) != 0)
            return;
    }
}
