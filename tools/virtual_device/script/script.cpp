#include "script.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <sstream>
#include <utility>

#include "file_contents.h"
#include "script_line.h"

namespace {

constexpr const char *kPipeNames[PIPE_COUNT] = {"PIPE00", "PIPE01", "PIPE02", "PIPE03"};
// Longer than any time-out a test would wait for, short enough to be a typo
// when exceeded.
constexpr unsigned long kMaxDelayMs = 600000;
// The device holds every reply of its script in memory, a few copies of it
// as the pipes take their share, in a 32-bit process of 2 GB: 2,000 rules
// each naming a 1 MiB file ran out of it. These bounds leave room for the
// blocks queued at run time, and are far beyond what a protocol's replies
// take.
constexpr size_t kMaxReplyBytes = 16 * 1024 * 1024;      // one reply
constexpr size_t kMaxScriptReplyBytes = 64 * 1024 * 1024; // all of a script's
// A script is typed or generated; one this large is a wrong file.
constexpr size_t kMaxScriptBytes = 8 * 1024 * 1024;
// Notepad starts a UTF-8 file with this byte-order mark.
constexpr const char kUtf8Bom[] = "\xef\xbb\xbf";

bool IsHex(const std::string &token)
{
    if (token.empty() || token.size() % 2 != 0)
        return false;
    for (char c : token)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

void AppendHex(const std::string &token, std::string *bytes)
{
    for (size_t i = 0; i < token.size(); i += 2)
        bytes->push_back(char(std::strtoul(token.substr(i, 2).c_str(), nullptr, 16)));
}

bool Number(const std::string &word, unsigned long max, unsigned *value)
{
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    const unsigned long n = std::strtoul(word.c_str(), nullptr, 10);
    if (errno != 0 || n == 0 || n > max)
        return false;
    *value = unsigned(n);
    return true;
}

// Names beside the script are relative to its folder; these are not.
bool IsAbsolute(const std::string &path)
{
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

int PipeOf(const std::string &word)
{
    for (int p = 0; p < PIPE_COUNT; ++p)
        if (word == kPipeNames[p])
            return p;
    return -1;
}

// What reading a script keeps beside the script: where each statement that
// may come once was said, and the reply bytes so far.
struct Reading {
    Script script;
    int defaultLine = 0;
    int transfersLine = 0;
    int msLine = 0;
    size_t replyBytes = 0;
};

std::string Again(const char *statement, int firstLine)
{
    return std::string("a second '") + statement + "': line " + std::to_string(firstLine) + " already said it";
}

// Each statement parser answers the reason a line is bad, or "" when it is good.

std::string ParseMatch(Line &line, Match *match)
{
    if (line.Take("any"))
        return "";
    match->any = false;
    while (IsHex(line.Peek()))
        AppendHex(line.Next(), &match->bytes);
    if (line.Take("*"))
        match->prefix = true;
    if (match->bytes.empty() && !match->prefix)
        return "expected 'any' or hex bytes to match, found '" + line.Peek() + "'";
    return "";
}

std::string ParseReply(Line &line, const std::string &dir, Step *rule)
{
    rule->replyPipe = PipeOf(line.Next());
    if (rule->replyPipe < 0 || IsWritePipe(rule->replyPipe))
        return "a reply goes to PIPE00 or PIPE02";
    if (line.Take("file")) {
        std::string file;
        if (!line.NextName(&file) || file.empty())
            return "'file' needs a path";
        const std::string path = IsAbsolute(file) ? file : dir + file;
        std::string why;
        switch (ReadAtMost(path, kMaxReplyBytes, &rule->reply, &why)) {
        case FileRead::Unreadable:
            return "cannot read reply file '" + path + "': " + why;
        case FileRead::TooLarge:
            return "reply file '" + path + "' is larger than " + SizeText(kMaxReplyBytes);
        case FileRead::Read:
            break;
        }
        if (rule->reply.empty())
            return "reply file '" + path + "' is empty: a reply has at least one byte";
    } else {
        while (IsHex(line.Peek()))
            AppendHex(line.Next(), &rule->reply);
        if (rule->reply.empty())
            return "expected hex bytes or 'file PATH' after the reply's pipe";
    }
    if (line.Take("after") && !Number(line.Next(), kMaxDelayMs, &rule->afterMs))
        return "'after' takes milliseconds from 1 to 600000";
    return "";
}

std::string ParseAction(Line &line, const std::string &dir, bool writePipe, Step *step)
{
    const std::string action = line.Next();
    if (action == "refuse") {
        step->action = Action::Refuse;
    } else if (action == "ignore") {
        step->action = Action::Ignore;
    } else if (!writePipe) {
        return "a read pipe's rule is 'refuse' or 'ignore'";
    } else if (action == "loopback") {
        step->action = Action::Loopback;
    } else if (action == "stall") {
        step->action = Action::Stall;
    } else if (action == "reply") {
        step->action = Action::Reply;
        return ParseReply(line, dir, step);
    } else {
        return "expected 'reply', 'loopback', 'ignore', 'refuse' or 'stall', found '" + action + "'";
    }
    return "";
}

std::string ParseRule(Line &line, const std::string &dir, Rule *rule)
{
    rule->pipe = PipeOf(line.Next());
    if (rule->pipe < 0)
        return "expected a pipe name (PIPE00 to PIPE03) after 'on'";
    if (IsWritePipe(rule->pipe)) {
        const std::string bad = ParseMatch(line, &rule->match);
        if (!bad.empty())
            return bad;
    } else {
        line.Take("any"); // a read carries no bytes to match
    }
    if (line.Take("every") && !Number(line.Next(), 1000000, &rule->every))
        return "'every' takes a count from 1";
    Step step;
    const std::string bad = ParseAction(line, dir, IsWritePipe(rule->pipe), &step);
    rule->steps.push_back(step);
    return bad;
}

std::string ParseStatement(Line &line, const std::string &dir, Reading *reading, int number)
{
    Script *script = &reading->script;
    const std::string first = line.Next();
    if (first == "on") {
        Rule rule;
        rule.line = number;
        const std::string bad = ParseRule(line, dir, &rule);
        if (!bad.empty())
            return bad;
        for (const Step &step : rule.steps)
            reading->replyBytes += step.reply.size();
        if (reading->replyBytes > kMaxScriptReplyBytes)
            return "the script's replies add up to more than " + SizeText(kMaxScriptReplyBytes);
        script->rules.push_back(rule);
        return "";
    }
    if (first == "default") {
        if (reading->defaultLine != 0)
            return Again("default", reading->defaultLine);
        reading->defaultLine = number;
        const std::string action = line.Next();
        if (action == "loopback")
            script->fallback = Action::Loopback;
        else if (action == "ignore")
            script->fallback = Action::Ignore;
        else if (action == "refuse")
            script->fallback = Action::Refuse;
        else
            return "'default' is 'loopback', 'ignore' or 'refuse'";
        return "";
    }
    if (first == "unplug") {
        unsigned n = 0;
        if (!line.Take("after") || !Number(line.Next(), 1000000000, &n))
            return "expected 'unplug after N transfers' or 'unplug after MS ms'";
        const std::string unit = line.Next();
        if (unit == "transfers" || unit == "transfer") {
            if (reading->transfersLine != 0)
                return Again("unplug after N transfers", reading->transfersLine);
            reading->transfersLine = number;
            script->unplugAfterTransfers = n;
        } else if (unit == "ms") {
            if (reading->msLine != 0)
                return Again("unplug after MS ms", reading->msLine);
            reading->msLine = number;
            script->unplugAfterMs = n;
        } else {
            return "'unplug after N' ends in 'transfers' or 'ms'";
        }
        return "";
    }
    return "unknown statement '" + first + "' (expected 'on', 'default' or 'unplug')";
}

// One line's statement, into reading; the reason the line is bad, or "".
std::string ReadLine(const std::string &text, const std::string &dir, Reading *reading, int number)
{
    Line line;
    std::string bad;
    if (!line.Split(text, &bad) || line.Empty())
        return bad;
    try {
        bad = ParseStatement(line, dir, reading, number);
    } catch (const std::bad_alloc &) {
        return "out of memory, with " + std::to_string(reading->replyBytes / (1024 * 1024)) +
               " MiB of replies read";
    }
    if (bad.empty() && !line.Done())
        bad = "unexpected '" + line.Peek() + "' at the end of the line";
    return bad;
}

} // namespace

const char *PipeName(int pipe)
{
    return kPipeNames[pipe];
}

int PairedReadPipe(int writePipe)
{
    return writePipe - 1;
}

bool IsWritePipe(int pipe)
{
    return pipe % 2 == 1;
}

bool Matches(const Match &match, const std::string &data)
{
    if (match.any)
        return true;
    if (match.prefix)
        return data.size() >= match.bytes.size() && data.compare(0, match.bytes.size(), match.bytes) == 0;
    return data == match.bytes;
}

bool ParseScript(const std::string &text, const std::string &name, const std::string &dir, Script *script,
                 std::string *error)
{
    // Notepad's "Unicode" is UTF-16, whose every other byte is 0 in ASCII
    // text: each line would be refused for a reason that does not say why.
    if (text.compare(0, 2, "\xff\xfe") == 0 || text.compare(0, 2, "\xfe\xff") == 0) {
        *error = Printable(name) + ":1: the script is UTF-16; save it as UTF-8";
        return false;
    }
    Reading reading;
    std::istringstream in(text.compare(0, 3, kUtf8Bom) == 0 ? text.substr(3) : text);
    int number = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++number;
        const std::string bad = ReadLine(raw, dir, &reading, number);
        if (!bad.empty()) {
            // The line may hold any bytes; the message stays one line.
            *error = Printable(name + ":" + std::to_string(number) + ": " + bad);
            return false;
        }
    }
    *script = std::move(reading.script);
    return true;
}

bool LoadScript(const std::string &path, Script *script, std::string *error)
{
    std::string text, why;
    FileRead read = FileRead::Read;
    try {
        read = ReadAtMost(path, kMaxScriptBytes, &text, &why);
    } catch (const std::bad_alloc &) {
        *error = Printable(path + ": out of memory reading the script");
        return false;
    }
    switch (read) {
    case FileRead::Unreadable:
        *error = Printable(path + ": cannot read the script: " + why);
        return false;
    case FileRead::TooLarge:
        *error = Printable(path + ": the script is larger than " + SizeText(kMaxScriptBytes));
        return false;
    case FileRead::Read:
        break;
    }
    const size_t slash = path.find_last_of("\\/");
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return ParseScript(text, path, dir, script, error);
}
