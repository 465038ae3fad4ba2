/*
 * Turns a parsed script, and the steps decided for a write, into short text that tests compare
 * with expected strings. Described() hands a script's rules, streams and values to their own
 * helpers, while Shown() takes one decision; both reach StepsShown(), so an action reads the same
 * in a rule as in a decision. Bytes are shown as hex, except a file stream's, of which the size
 * alone is given. Several settings are left out at their neutral value, such as a delay of 0. No
 * function keeps state, but a changed word or space here breaks the expected strings.
 */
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
    // The loop variable is unsigned so that a byte such as ff prints as two digits; a negative
    // char would be widened to ffffffff. The buffer holds exactly a space, two digits and the
    // closing zero.
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%s%02x", text.empty() ? "" : " ", c);
        text += two;
    }
    return text;
}

// A start's settings from values, when any: " rate 500 block 64 count 9".
inline std::string StartShown(const StreamSettings &with)
{
    std::string text;
    // A zero means that the start does not set this field, so a start with no settings of its own
    // adds nothing and reads "start 0".
    if (with.rate != 0)
        text += " rate " + std::to_string(with.rate);
    if (with.block != 0)
        text += " block " + std::to_string(with.block);
    if (with.count != 0)
        text += " count " + std::to_string(with.count);
    return text;
}

// A composed reply: "61 62 value 0 le4 1 oldest-error".
inline std::string PiecesShown(const std::vector<ReplyPiece> &pieces)
{
    std::string text;
    for (const ReplyPiece &piece : pieces) {
        text += text.empty() ? "" : " ";
        switch (piece.kind) {
        case ReplyPiece::Kind::Bytes: text += HexOf(piece.bytes); break;
        case ReplyPiece::Kind::Text: text += "value " + std::to_string(piece.value); break;
        case ReplyPiece::Kind::Binary:
            text += "le" + std::to_string(piece.width) + " " + std::to_string(piece.value);
            break;
        case ReplyPiece::Kind::OldestError: text += "oldest-error"; break;
        }
    }
    return text;
}

// A captured pattern: "52 20 number 0 0a", "word 1 *".
inline std::string MatchShown(const Match &match)
{
    std::string text;
    for (const MatchPiece &piece : match.pieces) {
        text += text.empty() ? "" : " ";
        switch (piece.kind) {
        case MatchPiece::Kind::Bytes: text += HexOf(piece.bytes); break;
        case MatchPiece::Kind::Number: text += "number " + std::to_string(piece.value); break;
        case MatchPiece::Kind::Word: text += "word " + std::to_string(piece.value); break;
        }
    }
    // The star brings its own leading space, so this needs at least one piece before it;
    // RuleShown() calls here only when there are pieces.
    return text + (match.prefix ? " *" : "");
}

// " when 0 1..5", " when 1 is 41 42"
inline std::string WhenShown(const std::vector<Condition> &when)
{
    std::string text;
    for (const Condition &c : when)
        text += " when " + std::to_string(c.value) +
                (c.range ? " " + std::to_string(c.low) + ".." + std::to_string(c.high)
                 : !c.text.empty() ? " is " + HexOf(c.text) : " is " + std::to_string(c.low));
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
    case Action::StartStream: return "start " + std::to_string(step.stream) + StartShown(step.with);
    case Action::StopStream: return "stop " + std::to_string(step.stream);
    case Action::Compose: return std::string("reply ") + PipeName(step.replyPipe) + " " + PiecesShown(step.pieces) +
                                 (step.afterMs != 0 ? " after " + std::to_string(step.afterMs) : "");
    case Action::Set:
        return "set " + std::to_string(step.value) + " " +
               (step.setting.text.empty() ? std::to_string(step.setting.number) : "text " + HexOf(step.setting.text));
    case Action::Add: return "add " + std::to_string(step.value) + " " + std::to_string(step.setting.number);
    case Action::PushError: return "error " + HexOf(step.setting.text);
    }
    // Reached only for an action that no case above returns for, so a newly added action shows up
    // in a test as "?" until it gets a case.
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
    // An empty prefix pattern has no bytes to stand after, so it reads "*" without a leading
    // space.
    if (!rule.match.any && rule.match.prefix)
        match += match.empty() ? "*" : " *";
    // A pattern with pieces replaces the text built so far, star included, because MatchShown()
    // adds the star itself.
    if (!rule.match.pieces.empty())
        match = MatchShown(rule.match);
    return std::string(PipeName(rule.pipe)) + " " + match + WhenShown(rule.when) +
           (rule.every != 1 ? " every " + std::to_string(rule.every) : "") + ": " + StepsShown(rule.steps);
}

// "data PIPE02 counter block 64 period 1000 us 1000/s count 0 numbered running"
inline std::string StreamShown(const Stream &stream)
{
    std::string source;
    switch (stream.source) {
    case Stream::Source::Counter: source = "counter"; break;
    case Stream::Source::Pattern: source = "pattern " + HexOf(stream.bytes); break;
    // Two files of the same length read alike here; what a file's bytes turn into is checked
    // through StreamBlock() instead.
    case Stream::Source::File: source = "file " + std::to_string(stream.bytes.size()) + " bytes"; break;
    }
    char rate[32];
    // %g keeps six significant digits and drops trailing zeros: 1000 reads "1000/s", and 1000000
    // reads "1e+06/s".
    std::snprintf(rate, sizeof rate, "%g/s", stream.blocksPerSecond);
    return stream.name + " " + PipeName(stream.pipe) + " " + source + " block " + std::to_string(stream.block) +
           " period " + std::to_string(stream.periodUs) + " us " + rate + " count " + std::to_string(stream.count) +
           (stream.numbered ? " numbered" : "") + (stream.running ? " running" : "") +
           (stream.rateValue >= 0 ? " rate from " + std::to_string(stream.rateValue) : "") +
           (stream.blockValue >= 0 ? " block from " + std::to_string(stream.blockValue) : "") +
           (stream.countValue >= 0 ? " count from " + std::to_string(stream.countValue) : "");
}

// "rate 1000 from 1 to 20000", "mode text 49 44"
inline std::string ValueShown(const Value &value)
{
    // A text value returns here, before the range is looked at, so limits are shown for numbers
    // alone.
    if (value.isText)
        return value.name + " text " + HexOf(value.text);
    return value.name + " " + std::to_string(value.number) +
           (value.ranged ? " from " + std::to_string(value.low) + " to " + std::to_string(value.high) : "");
}

// Every rule, then every stream, every value, then the packet sizes when not 64.
inline std::vector<std::string> Described(const Script &script)
{
    std::vector<std::string> lines;
    for (const Rule &rule : script.rules)
        lines.push_back(RuleShown(rule));
    for (const Stream &stream : script.streams)
        lines.push_back("stream " + StreamShown(stream));
    for (const Value &value : script.values)
        lines.push_back("value " + ValueShown(value));
    // The order is fixed at PIPE00, then PIPE02, whatever order the script names them in. A size
    // of 64 gives no line, so a script that sets 64 reads the same as one that sets nothing.
    for (int pipe : {0, 2})
        if (script.packetSize[pipe] != 64)
            lines.push_back(std::string("packet ") + PipeName(pipe) + " " + std::to_string(script.packetSize[pipe]));
    return lines;
}
