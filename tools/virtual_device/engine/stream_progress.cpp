#include "stream_progress.h"

#include <map>
#include <utility>

#include "script.h"
#include "transfer_log.h"

namespace {

// What the last line of a stream's run said, and when.
struct Reported {
    double startUs = 0;
    double atUs = 0;
    uint64_t blocks = 0, bytes = 0, dropped = 0;
};

// One a stream, kept by the engine's loop alone, which is the only caller.
std::map<std::pair<int, std::string>, Reported> reported;

} // namespace

void NoteStreamProgress(int pipe, const std::string &name, double startUs, double nowUs, uint64_t blocks,
                        uint64_t bytes, uint64_t dropped)
{
    if (!TransferLogOpen())
        return;
    Reported &last = reported[{pipe, name}];
    if (last.startUs != startUs) {
        last = Reported();
        last.startUs = startUs;
        last.atUs = startUs;
    }
    const double sinceUs = nowUs - last.atUs;
    if (sinceUs < STREAM_PROGRESS_MS * 1000.0)
        return;
    // The loop comes round for every transfer and every other stream: a
    // stream with no block due since its last line waits for its next
    // block, whose line then covers the whole while. Lines of no blocks
    // would read as a stream that sent nothing.
    if (blocks == last.blocks && dropped == last.dropped)
        return;
    LogEvent(std::string(PipeName(pipe)) + " stream " + name + ": " + std::to_string(blocks - last.blocks) +
             " blocks (" + std::to_string(bytes - last.bytes) + " bytes) in " +
             std::to_string(uint64_t(sinceUs / 1000.0 + 0.5)) + " ms, " + std::to_string(dropped - last.dropped) +
             " dropped");
    last.atUs = nowUs;
    last.blocks = blocks;
    last.bytes = bytes;
    last.dropped = dropped;
}
