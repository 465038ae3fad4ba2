#include "options.h"

#include <cstring>

#include "script_line.h"

namespace {

// Ten minutes: longer than any read an application would wait for, short
// enough that an unsigned sum with a tick count cannot wrap.
constexpr unsigned long MAX_DELAY_MS = 600000;

// "PIPE00,PIPE01": the pipes whose lines the log keeps, as bits.
bool ParsePipes(const std::string &text, unsigned *pipes)
{
    *pipes = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // The index of the matching name picks the bit, so names found at 0 and 1 give 1 | 2 = 3.
        // A name given twice sets the same bit again and does no harm.
        int found = -1;
        for (int pipe = 0; pipe < PIPE_COUNT; ++pipe)
            if (name == PipeName(pipe))
                found = pipe;
        // One unknown name refuses the whole list, though bits of the names before it are already
        // in *pipes.
        if (found < 0)
            return false;
        *pipes |= 1u << found;
        if (comma == std::string::npos)
            return true;
        // After a trailing comma, start equals text.size(), where substr still gives an empty
        // string instead of throwing.
        start = comma + 1;
    }
}

// The reply-script language in brief; docs/virtual-device.md has it whole.
constexpr const char SCRIPT_SUMMARY[] =
    "reply script (--script FILE): one statement a line, '#' starts a comment\n"
    "  on PIPE01|PIPE03 PATTERN [every N] ACTION...   what a write that matches does, first rule first\n"
    "  on PIPE00|PIPE02 [every N] ignore|refuse        what a read does\n"
    "  default loopback|ignore|refuse                  for writes no rule takes (loopback unless said)\n"
    "  unplug after N transfers | unplug after N ms\n"
    "  replug after N transfers|MS ms TIMES times [away MS ms]\n"
    "                                                  unplug and plug in again, fresh, TIMES times (away 300 ms)\n"
    "  value NAME N [from LOW to HIGH] | value NAME text \"...\"\n"
    "                                                  state a rule captures, tests, sets and replies with\n"
    "  packet PIPE00|PIPE02 N                          the read pipe's packet size, 8 to 65536 (64)\n"
    "  stream NAME on PIPE00|PIPE02 SOURCE [block N] (every N ms | rate N per second)\n"
    "         [count N] [numbered] [running]          blocks the pipe sends on its own;\n"
    "         SOURCE: counter | pattern BYTES | file NAME; defined above the rules that name it\n"
    "  PATTERN  any, or BYTES with a trailing * for anything after; in BYTES, number NAME and\n"
    "           word NAME capture into a value; then [when NAME is N|text \"..\"|from LOW to HIGH]\n"
    "  BYTES    hex (01 a0 or 01a0) and text pieces, mixed: text \"ID?\\n\" 0d 0a;\n"
    "           escapes \\n \\r \\t \\\\ \\\" \\xNN; a quoted word anywhere else is a file name\n"
    "  ACTION   reply PIPE00|PIPE02 BYTES [after MS], reply PIPE00|PIPE02 file NAME,\n"
    "           start NAME, stop NAME, set NAME N|text \"..\", add NAME N, error BYTES:\n"
    "           any of them, in order (a reply's BYTES may hold value NAME [le 1|2|4|8] and\n"
    "           oldest error); or one alone of\n"
    "           loopback, ignore, refuse, stall\n"
    "  e.g.     on PIPE01 text \"START\\n\" reply PIPE00 text \"OK\\n\" start data\n";

} // namespace

// Builds the value digit by digit and writes *ms only on success, so a refused text leaves the
// caller's number as it was. A sign, a space or a unit such as "5ms" is refused.
bool ParseMilliseconds(const char *text, unsigned long max, unsigned *ms)
{
    // Nine digits make at most 999999999, which fits a 32-bit unsigned long, so the sum below
    // cannot wrap before it is compared with max. Leading zeros count towards the nine.
    if (*text == '\0' || std::strlen(text) > 9)
        return false;
    unsigned long value = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        // "250" goes 2, 25, 250.
        value = value * 10 + unsigned(*p - '0');
    }
    if (value > max)
        return false;
    *ms = unsigned(value);
    return true;
}

// Stops at the first thing wrong, so *options may be half filled in unless the answer is Ok. An
// option that takes a value consumes the next argument whatever it looks like: "--script --log"
// names a script file called "--log".
Parsed ParseOptions(int argc, char **argv, int first, Options *options, std::string *error)
{
    // Kept apart from the stored values because --delay 0 is valid and looks the same as no delay;
    // with the flag it still counts as a repeat and still clashes with --silent.
    bool silent = false, delay = false;
    for (int i = first; i < argc; ++i) {
        const char *arg = argv[i];
        // Answers at once: later arguments are not looked at, but a mistake before it has already
        // been reported.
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
            // The increment steps onto the value, so argv[i] in the message is the text just
            // refused. The limit is spelled out there and in PrintUsage, and both must change
            // along with MAX_DELAY_MS.
            if (!ParseMilliseconds(argv[++i], MAX_DELAY_MS, &options->behaviour.replyDelayMs)) {
                *error = "--delay takes 0 to 600000 milliseconds, not '" + Printable(argv[i]) + "'";
                return Parsed::Bad;
            }
        } else if (std::strcmp(arg, "--script") == 0 || std::strcmp(arg, "--log") == 0) {
            if (i + 1 == argc) {
                *error = std::string(arg) + " needs a file";
                return Parsed::Bad;
            }
            // Only --script and --log reach this branch, and their third character tells them
            // apart.
            std::string &file = arg[2] == 's' ? options->scriptPath : options->log.path;
            if (!file.empty()) {
                *error = std::string(arg) + " given twice";
                return Parsed::Bad;
            }
            file = argv[++i];
            // An empty path means "not given" to the repeat check above and to the checks after
            // the loop, so an empty name cannot be accepted as a file.
            if (file.empty()) {
                *error = std::string(arg) + " needs a file";
                return Parsed::Bad;
            }
        } else if (std::strcmp(arg, "--log-append") == 0) {
            options->log.append = true;
        } else if (std::strcmp(arg, "--log-ascii") == 0) {
            options->log.ascii = true;
        } else if (std::strcmp(arg, "--log-pipes") == 0) {
            if (i + 1 == argc) {
                *error = "--log-pipes needs a list of pipes, such as PIPE00,PIPE01";
                return Parsed::Bad;
            }
            // Zero can stand for "not given" because ParsePipes succeeds only after setting at
            // least one bit.
            if (options->log.pipes != 0) {
                *error = "--log-pipes given twice";
                return Parsed::Bad;
            }
            if (!ParsePipes(argv[++i], &options->log.pipes)) {
                *error = "--log-pipes takes PIPE00 to PIPE03, separated by commas, not '" + Printable(argv[i]) + "'";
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
    // Checked after the loop, so the clash is found whichever of the two options came first.
    if (silent && !options->scriptPath.empty()) {
        *error = "--silent and --script do not go together: say 'default ignore' in the script";
        return Parsed::Bad;
    }
    // Said without a log, they would be dropped without a word.
    if (options->log.path.empty() && (options->log.append || options->log.ascii || options->log.pipes != 0)) {
        *error = std::string(options->log.append  ? "--log-append"
                             : options->log.ascii ? "--log-ascii"
                                                  : "--log-pipes") +
                 " needs --log FILE";
        return Parsed::Bad;
    }
    // Left until last, so a command line that is refused never opens the script. LoadScript gets
    // the caller's error string to fill, and BadScript tells the caller that the message is the
    // script's own.
    if (!options->scriptPath.empty() && !LoadScript(options->scriptPath, &options->behaviour.script, error))
        return Parsed::BadScript;
    return Parsed::Ok;
}

// Run prints this text and also records it in the registry, where Start reads it back to print the
// same line. A delay of 0 reads as plain "loopback".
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
                 "       quorvel_device wait [--timeout MS]\n"
                 "                                        until none is plugged in and its log is complete: exit 0;\n"
                 "                                        1 still plugged in after MS ms, 3 it died without unplugging\n"
                 "       quorvel_device picture LOG [HTML] draw a log as one HTML page (default: LOG as .html)\n"
                 "options:\n"
                 "  --silent        take every write, never answer a read\n"
                 "  --delay MS      answer a read only MS ms (0 to 600000) after its pipe opened (a script's too)\n"
                 "  --unopenable    also list a device, before the working one, whose path does not open\n"
                 "  --script FILE   answer writes and reads by the rules of a reply script (below)\n"
                 "  --log FILE      write a line for each transfer the device sees, and last the unplug, to FILE\n"
                 "  --log-append    add to FILE instead of starting it afresh\n"
                 "  --log-pipes PIPE00,PIPE01\n"
                 "                  keep only these pipes' lines (the unplug and flushes are always kept)\n"
                 "  --log-ascii     add the bytes as text beside their hex: |ID?.|\n"
                 "%s",
                 SCRIPT_SUMMARY);
}
