#include "options.h"

#include <cstring>

#include "script_line.h"

namespace {

// Ten minutes: longer than any read an application would wait for, short
// enough that an unsigned sum with a tick count cannot wrap.
constexpr unsigned long MAX_DELAY_MS = 600000;

bool ParseDelay(const char *text, unsigned *ms)
{
    if (*text == '\0' || std::strlen(text) > 6)
        return false;
    unsigned long value = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + unsigned(*p - '0');
    }
    if (value > MAX_DELAY_MS)
        return false;
    *ms = unsigned(value);
    return true;
}

} // namespace

Parsed ParseOptions(int argc, char **argv, int first, Options *options, std::string *error)
{
    bool silent = false, delay = false;
    for (int i = first; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
            return Parsed::Help;
        if (std::strcmp(arg, "--silent") == 0) {
            silent = true;
            options->behaviour.mode = Behaviour::Mode::Silent;
        } else if (std::strcmp(arg, "--unopenable") == 0) {
            options->unopenable = true;
        } else if (std::strcmp(arg, "--delay") == 0) {
            if (i + 1 == argc) {
                *error = "--delay needs a number of milliseconds";
                return Parsed::Bad;
            }
            if (delay) {
                *error = "--delay given twice";
                return Parsed::Bad;
            }
            delay = true;
            if (!ParseDelay(argv[++i], &options->behaviour.replyDelayMs)) {
                *error = "--delay takes 0 to 600000 milliseconds, not '" + Printable(argv[i]) + "'";
                return Parsed::Bad;
            }
        } else if (std::strcmp(arg, "--script") == 0 || std::strcmp(arg, "--log") == 0) {
            if (i + 1 == argc) {
                *error = std::string(arg) + " needs a file";
                return Parsed::Bad;
            }
            std::string &file = arg[2] == 's' ? options->scriptPath : options->logPath;
            if (!file.empty()) {
                *error = std::string(arg) + " given twice";
                return Parsed::Bad;
            }
            file = argv[++i];
            if (file.empty()) {
                *error = std::string(arg) + " needs a file";
                return Parsed::Bad;
            }
        } else {
            *error = "unknown option '" + Printable(arg) + "'";
            return Parsed::Bad;
        }
    }
    // A silent device answers no read, so a delay or a script would be
    // dropped without a word.
    if (silent && delay) {
        *error = "--silent and --delay do not go together: a silent device answers no read";
        return Parsed::Bad;
    }
    if (silent && !options->scriptPath.empty()) {
        *error = "--silent and --script do not go together: say 'default ignore' in the script";
        return Parsed::Bad;
    }
    if (!options->scriptPath.empty() && !LoadScript(options->scriptPath, &options->behaviour.script, error))
        return Parsed::BadScript;
    return Parsed::Ok;
}

std::string ModeText(const Options &options)
{
    std::string text;
    if (options.behaviour.mode == Behaviour::Mode::Silent)
        text = "silent";
    else if (options.behaviour.replyDelayMs > 0)
        text = "loopback, replies delayed by " + std::to_string(options.behaviour.replyDelayMs) + " ms";
    else
        text = "loopback";
    if (options.unopenable)
        text += ", with an unopenable device listed first";
    if (!options.scriptPath.empty())
        text += ", following the script " + options.scriptPath;
    return text;
}

void PrintUsage(std::FILE *to)
{
    std::fprintf(to,
                 "usage: quorvel_device start [options]   plug in, in the background; returns once plugged in\n"
                 "       quorvel_device run [options]     plug in, in the foreground, until Ctrl-C or stop\n"
                 "       quorvel_device status            is one plugged in? (exit 0 yes, 1 no), and its queues\n"
                 "       quorvel_device flush             drop the replies it has queued (exit 1: none plugged in)\n"
                 "       quorvel_device stop              unplug it\n"
                 "options:\n"
                 "  --silent        take every write, never answer a read\n"
                 "  --delay MS      loop back, answering a read MS ms (0 to 600000) after its pipe opened\n"
                 "  --unopenable    also list a device, before the working one, whose path does not open\n"
                 "  --script FILE   answer writes and reads by the rules of a reply script\n"
                 "  --log FILE      write one line per transfer the device sees to FILE\n");
}
