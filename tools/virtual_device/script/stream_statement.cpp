// `stream NAME on PIPEnn SOURCE OPTIONS...`: blocks a read pipe sends on its
// own. The options come in any order, each at most once.
#include "script_reading.h"

namespace {

constexpr unsigned long kMaxBlockBytes = 1024 * 1024;
// In microseconds this is 600,000,000, which still fits the 32-bit period.
constexpr unsigned long kMaxEveryMs = 600000;
// Far above what a USB bulk pipe delivers (high speed: about 13 packets a
// 125 us microframe, ~105,000 a second).
constexpr unsigned long kMaxRate = 1000000;
constexpr unsigned long kMaxCount = 1000000000;
// Must agree with the number size in stream_block.cpp, or CheckBlock would let through blocks too
// small for their number.
constexpr unsigned kNumberBytes = 4;

std::string ParseSource(Line &line, Reading *reading, Stream *stream)
{
    const std::string source = line.Next();
    if (source == "counter") {
        stream->source = Stream::Source::Counter;
        return "";
    }
    if (source == "pattern") {
        stream->source = Stream::Source::Pattern;
        // Stops at the first word that is neither hex nor `text`. None of the option words reads
        // as hex, so the options after a pattern are left for ParseOption.
        const std::string bad = ParseBytes(line, &stream->bytes);
        if (!bad.empty())
            return bad;
        if (stream->bytes.empty())
            return "'pattern' takes hex bytes or text, found " + Quoted(line.Peek());
        return "";
    }
    if (source == "file") {
        stream->source = Stream::Source::File;
        return ReadNamedFile(line, "stream file", reading, &stream->bytes);
    }
    return "expected the stream's source ('counter', 'pattern BYTES' or 'file PATH'), found " + Quoted(source);
}

// `every N ms` or `rate N per second` (N a number or a value), after its first word.
std::string ParseTiming(Line &line, const Reading &reading, bool every, Stream *stream)
{
    unsigned n = 0;
    if (every) {
        if (!Number(line.Next(), kMaxEveryMs, &n) || !line.Take("ms"))
            return "'every' takes 'every N ms', N from 1 to 600000";
        stream->periodUs = n * 1000;
        stream->blocksPerSecond = 1000.0 / n;
        return "";
    }
    const std::string usage = "'rate' takes 'rate N per second', N from 1 to 1000000";
    const std::string bad = StreamNumber(line, reading, kMaxRate, usage, &n, &stream->rateValue);
    if (!bad.empty())
        return bad;
    if (!line.Take("per") || !line.Take("second"))
        return usage;
    stream->blocksPerSecond = n;
    stream->periodUs = (1000000 + n / 2) / n;
    if (stream->periodUs == 0)
        stream->periodUs = 1;
    return "";
}

std::string ParseOption(Line &line, const Reading &reading, Stream *stream, std::string *said)
{
    const std::string option = line.Next();
    const std::string key = option == "rate" ? "every" : option;
    if (said->find(" " + key + " ") != std::string::npos)
        return option == "rate" || option == "every" ? "a stream has one 'every N ms' or 'rate N per second'"
                                                     : "a second '" + option + "' in one stream";
    *said += key + " ";
    if (option == "block") {
        return StreamNumber(line, reading, kMaxBlockBytes, "'block' takes bytes from 1 to 1048576", &stream->block,
                            &stream->blockValue);
    }
    if (option == "every" || option == "rate")
        return ParseTiming(line, reading, option == "every", stream);
    if (option == "count") {
        return StreamNumber(line, reading, kMaxCount, "'count' takes blocks from 1 to 1000000000", &stream->count,
                            &stream->countValue);
    }
    if (option == "numbered") {
        stream->numbered = true;
        return "";
    }
    if (option == "running") {
        stream->running = true;
        return "";
    }
    return "expected 'block', 'every', 'rate', 'count', 'numbered' or 'running' in a stream, found " + Quoted(option);
}

} // namespace

// Expects the real block size, as a 0 would fail the test. A counter or pattern block of 4 bytes
// may carry just its number, but a file needs 5 or more, or none of its bytes would ever be sent.
std::string CheckBlock(const Stream &stream)
{
    if (!stream.numbered)
        return "";
    const unsigned least = stream.source == Stream::Source::File ? kNumberBytes + 1 : kNumberBytes;
    if (stream.block < least)
        return "a numbered stream's blocks start with their 4-byte number: 'block' from " + std::to_string(least) +
               (stream.source == Stream::Source::File ? ", so that the file's bytes fit beside it" : "");
    return "";
}

std::string ParseStream(Line &line, Reading *reading, Stream *stream)
{
    stream->name = line.Next();
    if (!IsName(stream->name))
        return "a stream's name is letters, digits, '_' and '-', starting with a letter: found " +
               Quoted(stream->name);
    for (const Stream &other : reading->script.streams)
        if (other.name == stream->name)
            return "a second stream named '" + stream->name + "': line " + std::to_string(other.line) +
                   " already defined it";
    stream->pipe = line.Take("on") ? PipeOf(line.Next()) : -1;
    if (stream->pipe < 0 || IsWritePipe(stream->pipe))
        return "expected 'on PIPE00' or 'on PIPE02' after the stream's name: a stream goes to a read pipe";
    std::string bad = ParseSource(line, reading, stream);
    std::string said = " ";
    while (bad.empty() && !line.Done())
        bad = ParseOption(line, *reading, stream, &said);
    if (!bad.empty())
        return bad;
    if (said.find(" every ") == std::string::npos)
        return "a stream needs 'every N ms' or 'rate N per second'";
    // A block of the pipe's packet size is checked once the script's
    // `packet` statements are all read.
    if (stream->blockValue >= 0) {
        // Every block the value may set must hold what CheckBlock wants.
        Stream smallest = *stream;
        smallest.block = unsigned(reading->script.values[size_t(stream->blockValue)].low);
        return CheckBlock(smallest);
    }
    return stream->block == 0 ? "" : CheckBlock(*stream);
}
