#include "streams.h"

#include <algorithm>
#include <cmath>

#include "stream_progress.h"
#include "transfer_log.h"

namespace {

double NowUs()
{
    static const double perUs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return double(f.QuadPart) / 1e6;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / perUs;
}

} // namespace

Streams::Streams(const Script &script)
{
    for (const Stream &stream : script.streams) {
        Running r;
        r.stream = stream;
        if (r.stream.block == 0)
            r.stream.block = script.packetSize[stream.pipe] != 0 ? script.packetSize[stream.pipe] : 64;
        r.total = StreamBlocks(r.stream);
        r.defined = r.stream;
        streams_.push_back(r);
    }
}

void Streams::Start(int i, const StreamSettings &with)
{
    Running &r = streams_[size_t(i)];
    if (r.on)
        End(r, "restarted");
    r.stream = r.defined;
    if (with.rate != 0) {
        r.stream.blocksPerSecond = with.rate;
        r.stream.periodUs = std::max(1u, (1000000 + with.rate / 2) / with.rate);
    }
    if (with.block != 0)
        r.stream.block = with.block;
    if (with.count != 0)
        r.stream.count = with.count;
    r.total = StreamBlocks(r.stream);
    r.on = true;
    r.startUs = NowUs();
    r.sent = r.bytes = r.dropped = 0;
    LogEvent(std::string(PipeName(r.stream.pipe)) + " stream " + r.stream.name + " started");
}

void Streams::Stop(int i, const std::string &why)
{
    Running &r = streams_[size_t(i)];
    if (r.on)
        End(r, why);
}

void Streams::StopAll(const std::string &why)
{
    for (Running &r : streams_)
        if (r.on)
            End(r, why);
}

void Streams::End(Running &r, const std::string &why)
{
    r.on = false;
    std::string line = std::string(PipeName(r.stream.pipe)) + " stream " + r.stream.name + " stopped " + why + ": " +
                       std::to_string(r.sent - r.dropped) + " blocks, " + std::to_string(r.bytes) + " bytes";
    if (r.dropped > 0)
        line += ", " + std::to_string(r.dropped) + " dropped unread (the pipe held too much)";
    LogEvent(line);
}

bool Streams::RunsOn(int pipe) const
{
    for (const Running &r : streams_)
        if (r.on && r.stream.pipe == pipe)
            return true;
    return false;
}

DWORD Streams::Produce(const std::function<bool(int pipe, Block block)> &queue)
{
    double waitUs = -1;
    const double now = NowUs();
    for (Running &r : streams_) {
        if (!r.on)
            continue;
        // Block k is due k periods after the start: the first at once.
        const double period = 1e6 / r.stream.blocksPerSecond;
        uint64_t due = uint64_t(std::floor((now - r.startUs) / period)) + 1;
        if (r.total != 0 && due > r.total)
            due = r.total;
        for (; r.sent < due; ++r.sent) {
            Block block = std::make_shared<const std::string>(StreamBlock(r.stream, r.sent));
            const size_t size = block->size();
            if (queue(r.stream.pipe, std::move(block)))
                r.bytes += size;
            else
                ++r.dropped;
        }
        NoteStreamProgress(r.stream.pipe, r.stream.name, r.startUs, now, r.sent - r.dropped, r.bytes, r.dropped);
        if (r.total != 0 && r.sent >= r.total) {
            End(r, r.stream.count != 0 ? "after its count" : "at the file's end");
            continue;
        }
        const double next = r.startUs + double(r.sent) * period - now;
        if (waitUs < 0 || next < waitUs)
            waitUs = next;
    }
    if (waitUs < 0)
        return INFINITE;
    return DWORD(std::ceil(std::max(0.0, waitUs) / 1000.0));
}
