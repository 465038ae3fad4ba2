#include "script.h"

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
    if (stream.numbered)
        for (unsigned i = 0; i < kNumberBytes; ++i)
            block.push_back(char((index >> (8 * i)) & 0xff));
    const unsigned payload = Payload(stream);
    switch (stream.source) {
    case Stream::Source::Counter: {
        // One counter across the stream: each block goes on where the last stopped.
        const uint64_t first = index * payload;
        for (unsigned i = 0; i < payload; ++i)
            block.push_back(char((first + i) & 0xff));
        break;
    }
    case Stream::Source::Pattern:
        for (unsigned i = 0; i < payload && !stream.bytes.empty(); ++i)
            block.push_back(stream.bytes[i % stream.bytes.size()]);
        break;
    case Stream::Source::File: {
        // Past the file's end (a count beyond it) the file starts again.
        const uint64_t at = (index % FileBlocks(stream)) * payload;
        if (at < stream.bytes.size())
            block.append(stream.bytes, size_t(at), payload);
        break;
    }
    }
    return block;
}
