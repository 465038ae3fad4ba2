/*
 * Picks the rule that answers a transfer and turns its steps into what the engine is to carry out.
 * Writes and reads share one search, which also advances the rules' match counts and stores
 * captured values, so asking twice about one transfer changes later answers. A write's steps are
 * then copied and resolved in order against the current state, while a read yields just one
 * action.
 */
#include "responder.h"

Responder::Responder(const Script &script)
    : script_(script), state_(script.values), matched_(script.rules.size(), 0), fallback_(1)
{
    fallback_[0].action = script.fallback;
}

int Responder::Acting(int pipe, const std::string &data)
{
    std::vector<std::pair<int, Setting>> captured;
    for (size_t i = 0; i < script_.rules.size(); ++i) {
        const Rule &rule = script_.rules[i];
        captured.clear();
        if (rule.pipe != pipe || !state_.Holds(rule.when))
            continue;
        // Captures wait in a local list until the rule is known to act, so a match that 'every'
        // passes over leaves the values untouched.
        if (rule.match.pieces.empty() ? !Matches(rule.match, data)
                                      : !state_.Match(rule.match.pieces, rule.match.prefix, data, &captured))
            continue;
        // "every N": the Nth, 2Nth, ... match acts; the others fall through
        // to the rules after it.
        if (++matched_[i] % rule.every != 0)
            continue;
        // Stored before any step runs, so a reply in this same rule already shows the new value.
        for (const auto &capture : captured)
            state_.Set(capture.first, capture.second);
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
        // A copy, because Perform rewrites the step; the script's own must stay as parsed for the
        // next write.
        Step done = step;
        if (step.action == Action::Loopback) {
            done.action = Action::Reply;
            done.replyPipe = PairedReadPipe(pipe);
            done.reply = data;
        }
        // Order matters: a Compose sees the Set and Add steps before it, not those after.
        Perform(done);
        decision.steps.push_back(done);
    }
    return decision;
}

void Responder::Perform(Step &step)
{
    switch (step.action) {
    case Action::Compose:
        step.action = Action::Reply;
        step.reply = state_.Compose(step.pieces);
        step.pieces.clear();
        break;
    case Action::Set:
        state_.Set(step.value, step.setting);
        break;
    case Action::Add:
        state_.Add(step.value, step.setting.number);
        break;
    case Action::PushError:
        state_.PushError(step.setting.text);
        break;
    case Action::StartStream: {
        const Stream &stream = script_.streams[size_t(step.stream)];
        step.with.rate = stream.rateValue < 0 ? 0 : unsigned(state_.Number(stream.rateValue));
        step.with.block = stream.blockValue < 0 ? 0 : unsigned(state_.Number(stream.blockValue));
        step.with.count = stream.countValue < 0 ? 0 : unsigned(state_.Number(stream.countValue));
        break;
    }
    default:
        break;
    }
}

Action Responder::OnRead(int pipe)
{
    // ParseRule leaves a read rule's match at 'any', so the empty data always fits. With 'every 2
    // ignore' the first read counts 1 and falls through to Loopback, the second counts 2 and is
    // ignored. ParseSteps gives such a rule exactly one step, hence front().
    const int acting = Acting(pipe, std::string());
    return acting < 0 ? Action::Loopback : script_.rules[size_t(acting)].steps.front().action;
}
