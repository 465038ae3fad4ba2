// A write taken: its rule's steps played in order.
#include "engine.h"

#include "reply_blocks.h"

void Engine::Play(Decision &decision)
{
    for (size_t i = 0; i < decision.steps.size(); ++i) {
        Step &step = decision.steps[i];
        if (step.action == Action::StartStream) {
            streams_.Start(step.stream, step.with);
            continue;
        }
        if (step.action == Action::StopStream) {
            streams_.Stop(step.stream, "by a rule");
            continue;
        }
        if (step.action != Action::Reply)
            continue;
        // A rule's own reply is padded once and shared; a loopback's bytes are the write's.
        const bool own = decision.rule >= 0 &&
                         behaviour_.script.rules[size_t(decision.rule)].steps[i].action == Action::Reply;
        const Block block = own ? ruleReplies_[size_t(decision.rule)][i] : PaddedReply(behaviour_.script, step.replyPipe, std::move(step.reply));
        if (step.afterMs == 0) {
            Queue(step.replyPipe, block, false);
            continue;
        }
        Due due;
        due.kind = Due::Kind::Reply;
        due.at = GetTickCount64() + step.afterMs;
        due.pipe = step.replyPipe;
        due.block = block;
        scheduler_.Add(std::move(due));
    }
}
