#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "bytes.h"
#include "commands.h"
#include "exit_codes.h"
#include "ports.h"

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
        out.open(options.out, std::ios::binary | std::ios::trunc);
        if (!out)
            return UsageError("cannot write file '" + options.out + "'");
    }
    Bytes buffer;
    try {
        buffer.assign(options.length, 0);
    } catch (const std::exception &) { // bad_alloc, or length_error past max_size()
        return Failure("cannot allocate " + std::to_string(options.length) + " bytes for the read");
    }
    if (!FindDeviceOrSay())
        return EXIT_FAILED;
    unsigned long received = 0;
    if (ReadPort(options.port, buffer.data(), options.length, options.timeout, &received) != 0) {
        if (options.timeout == INFINITE)
            return Failure(ReadFailure(options.port));
        return Failure("no data within " + TimeoutText(options.timeout) + ": " + ReadFailure(options.port));
    }
    if (!out.is_open()) {
        std::printf("received %lu bytes from port %d\n", received, options.port);
        HexDump(stdout, buffer.data(), received);
        return EXIT_DONE;
    }
    out.write(reinterpret_cast<const char *>(buffer.data()), std::streamsize(received));
    out.close();
    if (out.fail())
        return Failure("cannot write file '" + options.out + "'");
    std::printf("received %lu bytes from port %d into %s\n", received, options.port, options.out.c_str());
    return EXIT_DONE;
}
