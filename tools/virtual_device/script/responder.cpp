#include "responder.h"

Responder::Responder(const Script &script) : script_(script), matched_(script.rules.size(), 0) {}

int Responder::Acting(int pipe, const std::string &data)
{
    for (size_t i = 0; i < script_.rules.size(); ++i) {
        const Rule &rule = script_.rules[i];
        if (rule.pipe != pipe || !Matches(rule.match, data))
            continue;
        // "every N": the Nth, 2Nth, ... match acts; the others fall through
        // to the rules after it.
        if (++matched_[i] % rule.every == 0)
            return int(i);
    }
    return -1;
}

Decision Responder::OnWrite(int pipe, const std::string &data)
{
    std::lock_guard<std::mutex> guard(lock_);
    const int acting = Acting(pipe, data);
    Decision decision;
    decision.rule = acting;
    decision.action = acting < 0 ? script_.fallback : script_.rules[size_t(acting)].action;
    decision.replyPipe = PairedReadPipe(pipe);
    if (decision.action == Action::Loopback)
        decision.reply = data;
    if (decision.action == Action::Reply) {
        const Rule &rule = script_.rules[size_t(acting)];
        decision.replyPipe = rule.replyPipe;
        decision.reply = rule.reply;
        decision.afterMs = rule.afterMs;
    }
    return decision;
}

Action Responder::OnRead(int pipe)
{
    std::lock_guard<std::mutex> guard(lock_);
    const int acting = Acting(pipe, std::string());
    return acting < 0 ? Action::Loopback : script_.rules[size_t(acting)].action;
}
