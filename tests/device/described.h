#pragma once
// A parsed script and a decision as short lines, so that a table row states
// what a script means the way its author would read it back.
#include <cstdio>
#include <string>
#include <vector>

#include "responder.h"
#include "script.h"

inline std::string HexOf(const std::string &bytes)
{
    std::string text;
    char two[4];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%s%02x", text.empty() ? "" : " ", c);
        text += two;
    }
    return text;
}

// "reply PIPE00 61 62 after 5", "refuse", "start 0" ...
inline std::string StepShown(const Step &step)
{
    switch (step.action) {
    case Action::Reply:
        return std::string("reply ") + PipeName(step.replyPipe) + " " + HexOf(step.reply) +
               (step.afterMs != 0 ? " after " + std::to_string(step.afterMs) : "");
    case Action::Loopback: return "loopback";
    case Action::Ignore: return "ignore";
    case Action::Refuse: return "refuse";
    case Action::Stall: return "stall";
    case Action::StartStream: return "start " + std::to_string(step.stream);
    case Action::StopStream: return "stop " + std::to_string(step.stream);
    }
    return "?";
}

inline std::string StepsShown(const std::vector<Step> &steps)
{
    std::string text;
    for (const Step &step : steps)
        text += (text.empty() ? "" : "; ") + StepShown(step);
    return text;
}

// A decision: "ignore" for no steps, else its steps in order.
inline std::string Shown(const Decision &decision)
{
    return decision.steps.empty() ? "ignore" : StepsShown(decision.steps);
}

// "PIPE01 49 44 * every 2: reply PIPE00 4f 4b; start 0"
inline std::string RuleShown(const Rule &rule)
{
    std::string match = rule.match.any ? "any" : HexOf(rule.match.bytes);
    if (!rule.match.any && rule.match.prefix)
        match += match.empty() ? "*" : " *";
    return std::string(PipeName(rule.pipe)) + " " + match +
           (rule.every != 1 ? " every " + std::to_string(rule.every) : "") + ": " + StepsShown(rule.steps);
}

// "data PIPE02 counter block 64 period 1000 us 1000/s count 0 numbered running"
inline std::string StreamShown(const Stream &stream)
{
    std::string source;
    switch (stream.source) {
    case Stream::Source::Counter: source = "counter"; break;
    case Stream::Source::Pattern: source = "pattern " + HexOf(stream.bytes); break;
    case Stream::Source::File: source = "file " + std::to_string(stream.bytes.size()) + " bytes"; break;
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g/s", stream.blocksPerSecond);
    return stream.name + " " + PipeName(stream.pipe) + " " + source + " block " + std::to_string(stream.block) +
           " period " + std::to_string(stream.periodUs) + " us " + rate + " count " + std::to_string(stream.count) +
           (stream.numbered ? " numbered" : "") + (stream.running ? " running" : "");
}

// Every rule, then every stream, then the packet sizes when not 64.
inline std::vector<std::string> Described(const Script &script)
{
    std::vector<std::string> lines;
    for (const Rule &rule : script.rules)
        lines.push_back(RuleShown(rule));
    for (const Stream &stream : script.streams)
        lines.push_back("stream " + StreamShown(stream));
    for (int pipe : {0, 2})
        if (script.packetSize[pipe] != 64)
            lines.push_back(std::string("packet ") + PipeName(pipe) + " " + std::to_string(script.packetSize[pipe]));
    return lines;
}
