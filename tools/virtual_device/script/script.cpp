#include "script.h"

#include <new>
#include <sstream>
#include <utility>

#include "file_contents.h"
#include "script_line.h"
#include "script_reading.h"

namespace {

// A script is typed or generated; one this large is a wrong file.
constexpr size_t kMaxScriptBytes = 8 * 1024 * 1024;
// Notepad starts a UTF-8 file with this byte-order mark.
constexpr const char kUtf8Bom[] = "\xef\xbb\xbf";
// A read pipe's packets: a USB full-speed bulk packet is 8 to 64 bytes, a
// high-speed one 512, a SuperSpeed one 1024; larger stand for a driver that
// hands out whole transfers.
constexpr unsigned long kMinPacket = 8;
constexpr unsigned long kMaxPacket = 65536;

std::string ParseDefault(Line &line, Reading *reading, int number)
{
    // Line numbers start at 1, so 0 means that no 'default' was read yet. The other fields that
    // hold a setting's line work the same way.
    if (reading->defaultLine != 0)
        return Again("default", reading->defaultLine);
    reading->defaultLine = number;
    const std::string action = line.Next();
    if (action == "loopback")
        reading->script.fallback = Action::Loopback;
    else if (action == "ignore")
        reading->script.fallback = Action::Ignore;
    else if (action == "refuse")
        reading->script.fallback = Action::Refuse;
    else
        return "'default' is 'loopback', 'ignore' or 'refuse'";
    return "";
}

std::string ParsePacket(Line &line, Reading *reading, int number)
{
    const int pipe = PipeOf(line.Next());
    // Refusing unknown and write pipes first also keeps a negative number from being used as an
    // index into packetLine and packetSize.
    if (pipe < 0 || IsWritePipe(pipe))
        return "expected 'packet PIPE00 N' or 'packet PIPE02 N': a read pipe's packet size";
    if (reading->packetLine[pipe] != 0)
        return Again(std::string("packet ") + PipeName(pipe), reading->packetLine[pipe]);
    reading->packetLine[pipe] = number;
    unsigned size = 0;
    // Number is given the upper bound, and the lower one is tested here: 7 is refused and 8
    // passes.
    if (!Number(line.Next(), kMaxPacket, &size) || size < kMinPacket)
        return "'packet' takes bytes from 8 to 65536";
    reading->script.packetSize[pipe] = size;
    return "";
}

std::string ParseStatement(Line &line, Reading *reading, int number)
{
    const std::string first = line.Next();
    if (first == "on") {
        Rule rule;
        rule.line = number;
        const std::string bad = ParseRule(line, reading, &rule);
        if (bad.empty())
            reading->script.rules.push_back(std::move(rule));
        return bad;
    }
    if (first == "stream") {
        Stream stream;
        stream.line = number;
        const std::string bad = ParseStream(line, reading, &stream);
        if (bad.empty())
            reading->script.streams.push_back(std::move(stream));
        return bad;
    }
    if (first == "value")
        return ParseValue(line, reading, number);
    if (first == "default")
        return ParseDefault(line, reading, number);
    if (first == "unplug")
        return ParseUnplug(line, reading, number);
    if (first == "packet")
        return ParsePacket(line, reading, number);
    if (first == "replug")
        return ParseReplug(line, reading, number);
    return "unknown statement " + Quoted(first) + " (expected 'on', 'stream', 'value', 'packet', 'default', 'unplug' or 'replug')";
}

// One line's statement, into reading; the reason the line is bad, or "".
std::string ReadLine(const std::string &text, Reading *reading, int number)
{
    Line line;
    std::string bad;
    if (!line.Split(text, &bad) || line.Empty())
        return bad;
    // Replies are kept in memory, so a script can name more than there is room for. Caught here,
    // that becomes a message with the line's number instead of ending the program.
    try {
        bad = ParseStatement(line, reading, number);
    } catch (const std::bad_alloc &) {
        return "out of memory, with " + std::to_string(reading->fileBytes / (1024 * 1024)) +
               " MiB of replies and stream files read";
    }
    // The parsers stop after the words they know: "default ignore now" is good up to 'now', which
    // is refused here.
    if (bad.empty() && !line.Done())
        bad = "unexpected " + Quoted(line.Peek()) + " at the end of the line";
    return bad;
}

// A stream's block of its pipe's packet size, once every `packet` is read;
// the line of the first stream that cannot be, and why.
int CheckDefaultBlocks(Script *script, std::string *bad)
{
    for (Stream &stream : script->streams) {
        // A block of 0 is one still to be filled in. It has to wait until now, since the 'packet'
        // line for its pipe may stand below the stream's.
        if (stream.block != 0)
            continue;
        stream.block = script->packetSize[stream.pipe];
        *bad = CheckBlock(stream);
        if (!bad->empty())
            return stream.line;
    }
    // No line has the number 0, so it tells ParseScript that every block is good.
    return 0;
}

std::string Located(const std::string &name, int number, const std::string &bad)
{
    // The line may hold any bytes; the message stays one line.
    return Printable(name + ":" + std::to_string(number) + ": " + bad);
}

} // namespace

bool Matches(const Match &match, const std::string &data)
{
    if (match.any)
        return true;
    // With bytes 01 02, the prefix takes 01 02 03 but not 01, which is too short; an empty prefix
    // takes any data.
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
    reading.dir = dir;
    // Left in, the three bytes of the mark would become part of the first line's text.
    std::istringstream in(text.compare(0, 3, kUtf8Bom) == 0 ? text.substr(3) : text);
    int number = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++number;
        const std::string bad = ReadLine(raw, &reading, number);
        if (!bad.empty()) {
            *error = Located(name, number, bad);
            return false;
        }
    }
    std::string bad;
    // The line reported is the stream's, even where the size that does not suit it came from a
    // 'packet' line elsewhere.
    if (const int line = CheckDefaultBlocks(&reading.script, &bad)) {
        *error = Located(name, line, bad);
        return false;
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
