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
constexpr int DRAIN_MAX_READS = 100;

} // namespace

int WritePort(int port, const void *data, unsigned long length, unsigned long timeout, unsigned long *sent)
{
    return port == 1 ? WritePort1Ex(data, length, timeout, sent) : WritePort2Ex(data, length, timeout, sent);
}

int ReadPort(int port, void *buffer, unsigned long length, unsigned long timeout, unsigned long *received)
{
    return port == 1 ? ReadPort1Ex(buffer, length, timeout, received)
                     : ReadPort2Ex(buffer, length, timeout, received);
}

std::string ReadFailure(int port)
{
    const std::string reason = LastErrorText();
    return "ReadPort" + std::to_string(port) + "Ex answered -1: " + reason;
}

std::string WriteFailure(int port)
{
    const std::string reason = LastErrorText();
    return "WritePort" + std::to_string(port) + "Ex answered -1: " + reason;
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
    std::vector<unsigned char> scratch(length == 0 ? 1 : length);
    unsigned long received = 0;
    for (int i = 0; i < DRAIN_MAX_READS; ++i) {
        if (ReadPort(port, scratch.data(), length, DRAIN_TIMEOUT_MS, &received) != 0)
            return;
    }
}
