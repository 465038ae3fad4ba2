#include "exchange_log.h"

#include <cstdlib>

#include "stream_track.h"

namespace {

bool StartsWith(const std::string &s, const char *prefix, std::string *rest = nullptr)
{
    const std::string p = prefix;
    if (s.compare(0, p.size(), p) != 0)
        return false;
    if (rest != nullptr)
        *rest = s.substr(p.size());
    return true;
}

// "   41.230 PIPE01 ...": the time and what follows it.
bool SplitTime(const std::string &line, double *ms, std::string *text)
{
    size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos || line[i] < '0' || line[i] > '9')
        return false;
    const char *start = line.c_str() + i;
    char *end = nullptr;
    *ms = std::strtod(start, &end);
    if (end == start || *end != ' ' || end[1] == '\0' || end[1] == ' ')
        return false;
    *text = end + 1;
    return true;
}

// "PIPE02 ..." answers 2 and what follows the name; -1 for no pipe's line.
int PipeOf(const std::string &text, std::string *rest)
{
    if (text.size() < 7 || text.compare(0, 5, "PIPE0") != 0 || text[5] < '0' || text[5] > '3' || text[6] != ' ')
        return -1;
    *rest = text.substr(7);
    return text[5] - '0';
}

uint64_t LeadingNumber(const std::string &s)
{
    return std::strtoull(s.c_str(), nullptr, 10);
}

MarkKind KindOf(const std::string &rest, uint64_t *length)
{
    static const struct {
        const char *prefix;
        MarkKind kind;
    } transfers[] = {
        {"write withdrawn by the host before it was taken ", MarkKind::Withdrawn},
        {"write ", MarkKind::Write},
        {"read ", MarkKind::Read},
        {"refused ", MarkKind::Refused},
        {"stalled ", MarkKind::Stalled},
        {"not taken ", MarkKind::NotTaken},
    };
    std::string after;
    for (const auto &t : transfers)
        if (StartsWith(rest, t.prefix, &after) && !after.empty() && after[0] >= '0' && after[0] <= '9') {
            *length = LeadingNumber(after);
            return t.kind;
        }
    if (rest == "read refused" || StartsWith(rest, "read refused "))
        return MarkKind::Refused;
    if (StartsWith(rest, "read ignored"))
        return MarkKind::Ignored;
    if (StartsWith(rest, "stalled write"))
        return MarkKind::Stalled;
    if (StartsWith(rest, "closed ") || StartsWith(rest, "open without a write") ||
        StartsWith(rest, "read still open at the unplug"))
        return MarkKind::Closed;
    return MarkKind::Other;
}

} // namespace

const char *MarkKindName(MarkKind kind)
{
    static const char *const names[MARK_KINDS] = {"write",     "read",    "refused", "stalled", "not taken",
                                                  "withdrawn", "ignored", "closed",  "other"};
    return names[int(kind)];
}

bool ReadExchange(std::istream &in, Exchange *exchange, std::string *error)
{
    *exchange = Exchange();
    StreamTracks streams;
    std::string line;
    // --log-append starts each plug-in's times at 0 again: after an unplug,
    // a time that goes back continues from the unplug.
    double offset = 0, lastUnplug = -1;
    while (std::getline(in, line)) {
        ++exchange->lines;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        double ms = 0;
        std::string text;
        if (!SplitTime(line, &ms, &text)) {
            *error = "line " + std::to_string(exchange->lines) + " is not a device log's line (a time in ms, then " +
                     "what happened): '" + line.substr(0, 80) + "'";
            return false;
        }
        if (lastUnplug >= 0 && ms + offset < lastUnplug)
            offset = lastUnplug;
        ms += offset;
        if (ms > exchange->endMs)
            exchange->endMs = ms;
        std::string rest;
        if (StartsWith(text, "unplugged: ")) {
            exchange->plugs.push_back({ms, true, text});
            streams.Unplugged(ms);
            lastUnplug = ms;
            continue;
        }
        lastUnplug = -1;
        if (StartsWith(text, "plugged in")) {
            exchange->plugs.push_back({ms, false, text});
            continue;
        }
        if (StartsWith(text, "flushed: ")) {
            exchange->dropped.push_back(text);
            continue;
        }
        const int pipe = PipeOf(text, &rest);
        if (pipe < 0)
            continue;
        if (StartsWith(rest, "stream ")) {
            if (streams.Read(pipe, rest.substr(7), ms) && text.find(" dropped unread") != std::string::npos)
                exchange->dropped.push_back(text);
            continue;
        }
        if (StartsWith(rest, "in all: ")) {
            exchange->dropped.push_back(text);
            continue;
        }
        Mark mark;
        mark.ms = ms;
        mark.pipe = pipe;
        mark.kind = KindOf(rest, &mark.length);
        mark.text = text;
        exchange->marks.push_back(std::move(mark));
    }
    if (exchange->lines == 0) {
        *error = "it holds no line: a device log has at least its unplug";
        return false;
    }
    exchange->streams = streams.Finish(exchange->endMs);
    return true;
}
