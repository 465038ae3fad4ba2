/*
 * Picks the rule that acts on a transfer and turns its steps, or the default's, into what the
 * device is to do. Each call moves the rules' counts on, so it must be made once per transfer.
 */
#include "responder.h"

Responder::Responder(const Script &script) : script_(script), matched_(script.rules.size(), 0), fallback_(1)
{
    fallback_[0].action = script.fallback;
}

int Responder::Acting(int pipe, const std::string &data)
{
    // The search ends at the rule that acts, so the rules after it do not count this transfer.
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
    const int acting = Acting(pipe, data);
    Decision decision;
    decision.rule = acting;
    const std::vector<Step> &steps = acting < 0 ? fallback_ : script_.rules[size_t(acting)].steps;
    for (const Step &step : steps) {
        if (step.action == Action::Ignore)
            continue;
        // A copy, so that filling in a loopback's bytes leaves the script's own step unchanged.
        Step done = step;
        if (step.action == Action::Loopback) {
            done.action = Action::Reply;
            done.replyPipe = PairedReadPipe(pipe);
            done.reply = data;
        }
        decision.steps.push_back(done);
    }
    return decision;
}

Action Responder::OnRead(int pipe)
{
    const int acting = Acting(pipe, std::string());
    // front() relies on ParseSteps, which gives a read pipe's rule exactly one step, refuse or
    // ignore. The script's default is not consulted for reads.
    return acting < 0 ? Action::Loopback : script_.rules[size_t(acting)].steps.front().action;
}
