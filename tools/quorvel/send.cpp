#include <cstdio>

#include "bytes.h"
#include "commands.h"
#include "exit_codes.h"
#include "ports.h"

namespace {

// The bytes DATA or --text names, or the reason they are not usable.
std::string BytesToSend(const SendOptions &options, Bytes &bytes)
{
    if (options.hasText) {
        if (!options.data.empty())
            return "give DATA or --text, not both";
        bytes.assign(options.text.begin(), options.text.end());
        return std::string();
    }
    if (options.data.empty())
        return "send needs DATA (hex bytes, @file) or --text";
    const std::string &first = options.data.front();
    if (!first.empty() && first[0] == '@') {
        if (options.data.size() > 1)
            return "@file must be the only DATA";
        return ReadWholeFile(first.substr(1), bytes);
    }
    return ParseHex(options.data, bytes);
}

} // namespace

int RunSend(const SendOptions &options)
{
    Bytes bytes;
    const std::string error = BytesToSend(options, bytes);
    if (!error.empty())
        return UsageError(error);
    if (!FindDeviceOrSay())
        return EXIT_FAILED;
    unsigned long sent = 0;
    const unsigned long length = static_cast<unsigned long>(bytes.size());
    if (WritePort(options.port, bytes.data(), length, options.timeout, &sent) != 0)
        return Failure(WriteFailure(options.port));
    // The driver may take fewer bytes than it was given.
    if (sent != length)
        std::printf("sent %lu of %lu bytes to port %d\n", sent, length, options.port);
    else
        std::printf("sent %lu bytes to port %d\n", sent, options.port);
    return EXIT_DONE;
}
