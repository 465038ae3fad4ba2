#include <cstdio>
#include <fstream>

#include "bytes.h"
#include "commands.h"
#include "exit_codes.h"
#include "ports.h"
#include "read_buffer.h"
#include "text.h"

namespace {

std::string TimeoutText(unsigned long timeout)
{
    return timeout == INFINITE ? std::string("inf") : std::to_string(timeout) + " ms";
}

} // namespace

int RunRecv(const RecvOptions &options)
{
    // Opened before the read, as a shell's "> file" would be, so that a bad
    // path is told before the data is taken from the device.
    std::ofstream out;
    if (!options.out.empty()) {
        out.open(Wide(options.out).c_str(), std::ios::binary | std::ios::trunc);
        if (!out)
            return UsageError("cannot write file '" + options.out + "'");
    }
    ReadBuffer buffer(options.length);
    if (!buffer.Error().empty())
        return Failure(buffer.Error());
    if (!UseDeviceOrSay(options.device))
        return EXIT_FAILED;
    unsigned long received = 0;
    if (ReadPort(options.port, buffer.Data(), options.length, options.timeout, &received) != 0) {
        // Only a time-out is "no data within": a pipe that is gone or a
        // failed allocation is told by its reason alone.
        if (GetLastError() != ERROR_TIMEOUT)
            return Failure(ReadFailure(options.port));
        return Failure("no data within " + TimeoutText(options.timeout) + ": " + ReadFailure(options.port));
    }
    if (!out.is_open()) {
        std::printf("received %s from port %d\n", ByteCount(received).c_str(), options.port);
        HexDump(stdout, buffer.Data(), received);
        return EXIT_DONE;
    }
    out.write(reinterpret_cast<const char *>(buffer.Data()), std::streamsize(received));
    out.close();
    if (out.fail())
        return Failure("cannot write file '" + options.out + "'");
    std::printf("received %s from port %d into %s\n", ByteCount(received).c_str(), options.port,
                options.out.c_str());
    return EXIT_DONE;
}
