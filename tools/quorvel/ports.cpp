#include "ports.h"

#include <vector>

#include "exit_codes.h"
#include "quorvel.h"

namespace {

// Long enough for a queued reply to be taken, short enough that draining
// an empty pipe costs little; bounded so that a device that keeps sending
// cannot hold the tool.
constexpr unsigned long DRAIN_TIMEOUT_MS = 50;
constexpr int DRAIN_MAX_READS = 100;

} // namespace

int WritePort(int port, const void *data, unsigned long length)
{
    return port == 1 ? WritePort1(data, length, 0) : WritePort2(data, length, 0);
}

int ReadPort(int port, void *buffer, unsigned long length, unsigned long timeout)
{
    return port == 1 ? ReadPort1(buffer, length, timeout) : ReadPort2(buffer, length, timeout);
}

bool FindDeviceOrSay()
{
    if (USBInit() == 0)
        return true;
    Failure("no device: USBInit answered -1 (quorvel list tells why)");
    return false;
}

void DrainPort(int port, unsigned long length)
{
    std::vector<unsigned char> scratch(length == 0 ? 1 : length);
    for (int i = 0; i < DRAIN_MAX_READS; ++i) {
        if (ReadPort(port, scratch.data(), length, DRAIN_TIMEOUT_MS) != 0)
            return;
    }
}
