#include "script.h"

#include <algorithm>

namespace {

constexpr unsigned kNumberBytes = 4;

unsigned BlockBytes(const Stream &stream)
{
    return stream.block != 0 ? stream.block : 64;
}

// Bytes of the source in a block, after its number.
unsigned Payload(const Stream &stream)
{
    const unsigned block = BlockBytes(stream);
    return stream.numbered ? (block > kNumberBytes ? block - kNumberBytes : 0) : block;
}

// A file source's blocks: the file cut in payloads, the last one short.
uint64_t FileBlocks(const Stream &stream)
{
    const unsigned payload = Payload(stream);
    return payload == 0 ? 1 : (stream.bytes.size() + payload - 1) / payload;
}

} // namespace

uint64_t StreamBlocks(const Stream &stream)
{
    if (stream.count != 0)
        return stream.count;
    return stream.source == Stream::Source::File ? FileBlocks(stream) : 0;
}

std::string StreamBlock(const Stream &stream, uint64_t index)
{
    std::string block;
    AppendStreamBlocks(stream, index, 1, &block);
    return block;
}

void AppendStreamBlocks(const Stream &stream, uint64_t first, uint64_t count, std::string *out)
{
    const unsigned payload = Payload(stream);
    const size_t fileBlocks = stream.source == Stream::Source::File ? size_t(FileBlocks(stream)) : 0;
    // Written in place: a stream at 100 MB/s builds its bytes at that rate.
    size_t at = out->size();
    out->resize(at + size_t(count) * (payload + (stream.numbered ? kNumberBytes : 0)));
    char *p = &(*out)[0];
    for (uint64_t index = first; index < first + count; ++index) {
        if (stream.numbered)
            for (unsigned i = 0; i < kNumberBytes; ++i)
                p[at++] = char((index >> (8 * i)) & 0xff);
        switch (stream.source) {
        case Stream::Source::Counter: {
            // One counter across the stream: each block goes on where the last stopped.
            const uint64_t start = index * payload;
            for (unsigned i = 0; i < payload; ++i)
                p[at++] = char((start + i) & 0xff);
            break;
        }
        case Stream::Source::Pattern: {
            const size_t repeat = stream.bytes.size();
            for (unsigned i = 0; i < payload && repeat != 0; ++i)
                p[at++] = stream.bytes[i % repeat];
            break;
        }
        case Stream::Source::File: {
            // Past the file's end (a count beyond it) the file starts again;
            // the file's last block is short.
            const size_t from = size_t(index % fileBlocks) * payload;
            const size_t n = from < stream.bytes.size() ? std::min<size_t>(payload, stream.bytes.size() - from) : 0;
            stream.bytes.copy(p + at, n, from);
            at += n;
            break;
        }
        }
    }
    out->resize(at);
}
