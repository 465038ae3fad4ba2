#include "streams.h"

#include <algorithm>
#include <cmath>

#include "pacing.h"
#include "stream_progress.h"
#include "transfer_log.h"

namespace {

// A turn's blocks go as one block of bytes only when each is whole packets:
// a file's last block may be short, so a file stream goes block by block.
bool Batched(const Stream &stream, unsigned packet)
{
    return stream.block % packet == 0 && stream.source != Stream::Source::File;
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
        r.packet = script.packetSize[stream.pipe] != 0 ? script.packetSize[stream.pipe] : 64;
        r.batched = Batched(r.stream, r.packet);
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
    r.batched = Batched(r.stream, r.packet);
    r.on = true;
    r.startUs = NowUs();
    r.sent = r.bytes = r.dropped = r.late = 0;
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
                       std::to_string(r.sent - r.dropped - r.late) + " blocks, " + std::to_string(r.bytes) + " bytes";
    if (r.dropped > 0)
        line += ", " + std::to_string(r.dropped) + " dropped unread (the pipe held too much)";
    if (r.late > 0)
        line += ", " + std::to_string(r.late) + " dropped unmade (the device fell behind the rate)";
    LogEvent(line);
}

bool Streams::RunsOn(int pipe) const
{
    for (const Running &r : streams_)
        if (r.on && r.stream.pipe == pipe)
            return true;
    return false;
}

DWORD Streams::Produce(const StreamSink &sink)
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
        if (due > r.sent)
            Make(r, due, sink);
        NoteStreamProgress(r.stream.pipe, r.stream.name, r.startUs, now, r.sent - r.dropped - r.late, r.bytes,
                           r.dropped + r.late);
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

// Blocks r.sent to due - 1: the late ones and those past room dropped
// without being built, the rest queued.
void Streams::Make(Running &r, uint64_t due, const StreamSink &sink)
{
    const int pipe = r.stream.pipe;
    const uint64_t blockBytes = std::max(1u, r.stream.block);
    const uint64_t turnBlocks = std::max<uint64_t>(1, STREAM_TURN_BYTES / blockBytes);
    const uint64_t turn = r.batched ? turnBlocks : std::min<uint64_t>(STREAM_TURN_ITEMS, turnBlocks);
    if (due - r.sent > turn) {
        // The oldest go: what is sent stays as close to its time as it can.
        const uint64_t late = due - r.sent - turn;
        r.late += late;
        r.sent = due - turn;
        sink.dropped(pipe, late, late * blockBytes, true);
    }
    const uint64_t made = std::min<uint64_t>(due - r.sent, sink.room(pipe) / blockBytes);
    const uint64_t first = r.sent;
    if (const uint64_t overrun = due - r.sent - made) {
        r.dropped += overrun;
        sink.dropped(pipe, overrun, overrun * blockBytes, false);
    }
    r.sent = due;
    // One block of bytes for the batch, or one a block when each ends in a
    // short packet (a read ends there: the queue keeps them apart).
    const uint64_t each = r.batched ? made : 1;
    for (uint64_t at = first; at < first + made; at += each) {
        std::string bytes;
        AppendStreamBlocks(r.stream, at, each, &bytes);
        const size_t size = bytes.size();
        if (sink.queue(pipe, std::make_shared<const std::string>(std::move(bytes)), each))
            r.bytes += size;
        else
            r.dropped += each;
    }
}
