#include "reply_blocks.h"

unsigned PacketSize(const Script &script, int pipe)
{
    return script.packetSize[pipe] != 0 ? script.packetSize[pipe] : 64;
}

Block PaddedReply(const Script &script, int pipe, std::string bytes)
{
    const size_t packet = PacketSize(script, pipe);
    if (pipe == 2 && bytes.size() % packet != 0)
        bytes.resize(bytes.size() + packet - bytes.size() % packet, '\0');
    return std::make_shared<const std::string>(std::move(bytes));
}

std::vector<std::vector<Block>> TakeReplies(Script &script)
{
    std::vector<std::vector<Block>> all;
    for (Rule &rule : script.rules) {
        std::vector<Block> replies;
        for (Step &step : rule.steps)
            replies.push_back(step.action == Action::Reply
                                  ? PaddedReply(script, step.replyPipe, std::move(step.reply))
                                  : nullptr);
        all.push_back(std::move(replies));
    }
    return all;
}
