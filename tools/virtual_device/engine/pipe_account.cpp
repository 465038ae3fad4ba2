#include "pipe_account.h"

namespace {

std::string Count(uint64_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

void PipeAccount::Queued(size_t bytes, bool stream, uint64_t blocks)
{
    queued_ += bytes;
    (stream ? blocks_ : replies_) += blocks;
}

void PipeAccount::Capped(size_t bytes, uint64_t blocks)
{
    Queued(bytes, true, blocks);
    capped_ += bytes;
    cappedBlocks_ += blocks;
}

void PipeAccount::Late(size_t bytes, uint64_t blocks)
{
    Queued(bytes, true, blocks);
    late_ += bytes;
    lateBlocks_ += blocks;
}

std::string PipeAccount::Line(const char *pipe, size_t stillQueued) const
{
    std::string what;
    if (replies_ != 0)
        what = Count(replies_, "reply", "replies");
    if (blocks_ != 0)
        what += (what.empty() ? "" : ", ") + Count(blocks_, "stream block", "stream blocks");
    std::string line = std::string(pipe) + " in all: " + Count(queued_, "byte", "bytes") + " queued" +
                       (what.empty() ? "" : " (" + what + ")") + ", " + std::to_string(taken_) + " taken, " +
                       std::to_string(capped_ + late_ + flushed_ + unplugged_) + " dropped";
    std::string why;
    const auto add = [&why](const std::string &part) { why += (why.empty() ? ": " : ", ") + part; };
    if (capped_ != 0)
        add(std::to_string(capped_) + " by the stream cap (" + Count(cappedBlocks_, "block", "blocks") + ")");
    if (late_ != 0)
        add(std::to_string(late_) + " late, never made (" + Count(lateBlocks_, "block", "blocks") + ")");
    if (flushed_ != 0)
        add(std::to_string(flushed_) + " by flush");
    if (unplugged_ != 0)
        add(std::to_string(unplugged_) + " at the unplug" +
            (onOffer_ != 0 ? " (" + std::to_string(onOffer_) + " of them on offer)" : ""));
    line += why;
    if (stillQueued != 0)
        line += "; " + std::to_string(stillQueued) + " still queued";
    return line;
}
