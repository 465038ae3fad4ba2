#include <cstdio>

#include "bytes.h"
#include "commands.h"
#include "exit_codes.h"
#include "ports.h"
#include "text_escapes.h"

namespace {

// The bytes DATA or --text names, or the reason they are not usable.
std::string BytesToSend(const SendOptions &options, Bytes &bytes, bool &tooLarge)
{
    tooLarge = false;
    if (options.hasText) {
        if (!options.data.empty())
            return "give DATA or --text, not both";
        // The scripts' escapes, so that 'ID?\n' sends what `text "ID?\n"`
        // matches; a backslash itself is '\\'.
        std::string text;
        size_t end = 0;
        const std::string error = ReadEscapedText(options.text, 0, '\0', &text, &end);
        if (!error.empty())
            return "--text: " + error;
        bytes.assign(text.begin(), text.end());
        return std::string();
    }
    if (options.data.empty())
        return "send needs DATA (hex bytes, @file) or --text (a write of no bytes: --text \"\")";
    const std::string &first = options.data.front();
    if (!first.empty() && first[0] == '@') {
        if (options.data.size() > 1)
            return "@file must be the only DATA";
        return ReadFileToSend(first.substr(1), bytes, tooLarge);
    }
    return ParseHex(options.data, bytes);
}

} // namespace

int RunSend(const SendOptions &options)
{
    Bytes bytes;
    bool tooLarge = false;
    const std::string error = BytesToSend(options, bytes, tooLarge);
    // Only tooLarge makes this a failure of the command; other reasons are reported as wrong
    // usage.
    if (!error.empty())
        return tooLarge ? Failure(error) : UsageError(error);
    if (!UseDeviceOrSay(options.device))
        return EXIT_FAILED;
    unsigned long sent = 0;
    const unsigned long length = static_cast<unsigned long>(bytes.size());
    if (WritePort(options.port, bytes.data(), length, options.timeout, &sent) != 0)
        return Failure(WriteFailure(options.port));
    // The driver may take fewer bytes than it was given.
    if (sent != length)
        std::printf("sent %lu of %s to port %d\n", sent, ByteCount(length).c_str(), options.port);
    else
        std::printf("sent %s to port %d\n", ByteCount(sent).c_str(), options.port);
    return EXIT_DONE;
}
