// `on PIPEnn PATTERN [every N] ACTION...`: a rule and its actions.
#include "script_reading.h"

namespace {

// Longer than any time-out a test would wait for, short enough to be a typo
// when exceeded.
constexpr unsigned long kMaxDelayMs = 600000;

// Leaves the match at its default, any bytes, when the word is 'any'; otherwise the pattern must
// yield bytes, pieces or a prefix mark.
std::string ParseMatch(Line &line, const Reading &reading, Match *match)
{
    if (line.Take("any"))
        return "";
    match->any = false;
    const std::string bad = ParsePattern(line, reading, match);
    if (!bad.empty())
        return bad;
    // A prefix mark with no bytes before it is enough: Matches then compares zero bytes and
    // accepts every write.
    if (match->bytes.empty() && match->pieces.empty() && !match->prefix)
        return "expected 'any', hex bytes or text to match, found " + Quoted(line.Peek());
    return "";
}

// Fills either step->reply with finished bytes or step->pieces with parts to be put together when
// the rule acts. The file form is read here, while parsing, so a bad file stops the script from
// loading instead of failing during a transfer.
std::string ParseReply(Line &line, Reading *reading, Step *step)
{
    step->replyPipe = PipeOf(line.Next());
    if (step->replyPipe < 0 || IsWritePipe(step->replyPipe))
        return "a reply goes to PIPE00 or PIPE02";
    if (line.Take("file")) {
        const std::string bad = ReadNamedFile(line, "reply file", reading, &step->reply);
        if (!bad.empty())
            return bad;
    } else {
        const std::string bad = ParseReplyPieces(line, *reading, step);
        if (!bad.empty())
            return bad;
        if (step->reply.empty() && step->pieces.empty())
            return "expected hex bytes, text, 'value NAME', 'oldest error' or 'file PATH' after the reply's pipe";
        // Inline bytes join the total that ReadLine reports when memory runs out.
        reading->fileBytes += step->reply.size();
    }
    // Optional; without it afterMs stays 0 and the reply has no delay.
    if (line.Take("after") && !Number(line.Next(), kMaxDelayMs, &step->afterMs))
        return "'after' takes milliseconds from 1 to 600000";
    return "";
}

// `start NAME` and `stop NAME`: a stream defined above the rule.
std::string ParseStreamStep(Line &line, const Reading &reading, Step *step)
{
    // Any verb but 'start' counts as 'stop'. That holds because ParseSteps comes here only for a
    // word Combines accepted, after taking out replies and state steps.
    const std::string verb = line.Next();
    step->action = verb == "start" ? Action::StartStream : Action::StopStream;
    const std::string name = line.Next();
    if (name.empty())
        return "'" + verb + "' takes the name of a stream";
    const std::vector<Stream> &streams = reading.script.streams;
    // The step keeps an index, not a pointer: ParseStatement appends later streams to the vector,
    // which may move its elements but leaves their positions alone.
    for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i].name == name) {
            step->stream = int(i);
            return "";
        }
    }
    // Dropping the opening quote of the quoted name puts verb and name inside one pair of quotes.
    return "'" + verb + " " + Quoted(name).substr(1) + ": no stream of that name is defined above this line";
}

// Loopback, ignore, refuse and stall: what happens to the write itself, so
// one a rule. A refused or stalled write failed: nothing answers it.
bool StandsAlone(const std::string &word, Action *action)
{
    // Writes *action only when the word is one of the four, so a caller's value survives a false
    // answer.
    if (word == "loopback")
        *action = Action::Loopback;
    else if (word == "ignore")
        *action = Action::Ignore;
    else if (word == "refuse")
        *action = Action::Refuse;
    else if (word == "stall")
        *action = Action::Stall;
    else
        return false;
    return true;
}

// Also decides where a rule's action list ends: ParseSteps goes on as long as the next word passes
// here, and a leftover word it does not know is reported by ReadLine as unexpected.
bool Combines(const std::string &word)
{
    return word == "reply" || word == "start" || word == "stop" || IsStateStep(word);
}

// Leaves the rule with either one stand-alone step or one or more combining steps, never none and
// never a mix. Responder::OnRead relies on this when it takes the first step unchecked.
std::string ParseSteps(Line &line, Reading *reading, bool writePipe, Rule *rule)
{
    Step step;
    const std::string first = line.Peek();
    if (StandsAlone(first, &step.action)) {
        line.Next();
        // Loopback and stall concern a write's bytes, so a read pipe refuses them here; every
        // other action is refused for it further down.
        if (!writePipe && step.action != Action::Refuse && step.action != Action::Ignore)
            return "a read pipe's rule is 'refuse' or 'ignore'";
        // Pushed before the next check, because that check reuses step.action as its output: in
        // 'refuse ignore' it would turn Refuse into Ignore.
        rule->steps.push_back(step);
        if (Combines(line.Peek()) || StandsAlone(line.Peek(), &step.action))
            return "'" + first + "' stands alone: a rule that says it has no other action";
        return "";
    }
    if (!writePipe)
        return "a read pipe's rule is 'refuse' or 'ignore'";
    if (!Combines(first))
        return "expected 'reply', 'start', 'stop', 'set', 'add', 'error', 'loopback', 'ignore', 'refuse' or 'stall', "
               "found " +
               Quoted(first);
    // Several actions, in order, each a reply or a stream's start or stop.
    do {
        // A fresh step each time round, so a delay, pieces or stream index from one action cannot
        // leak into the next.
        Step next;
        std::string bad;
        if (line.Take("reply")) {
            next.action = Action::Reply;
            bad = ParseReply(line, reading, &next);
        } else if (IsStateStep(line.Peek())) {
            bad = ParseStateStep(line, reading, &next);
        } else {
            bad = ParseStreamStep(line, *reading, &next);
        }
        if (!bad.empty())
            return bad;
        rule->steps.push_back(next);
    } while (Combines(line.Peek()));
    // Only there to receive StandsAlone's output; its value is not used.
    Action action = Action::Reply;
    if (StandsAlone(line.Peek(), &action))
        return "'" + line.Peek() + "' stands alone: a rule that says it has no other action";
    return "";
}

} // namespace

// The parts are read in a fixed order: pipe, pattern, conditions, 'every', actions. On failure the
// rule may be half filled, but ParseStatement adds it to the script only when the reason comes
// back empty.
std::string ParseRule(Line &line, Reading *reading, Rule *rule)
{
    rule->pipe = PipeOf(line.Next());
    if (rule->pipe < 0)
        return "expected a pipe name (PIPE00 to PIPE03) after 'on'";
    if (IsWritePipe(rule->pipe)) {
        const std::string bad = ParseMatch(line, *reading, &rule->match);
        if (!bad.empty())
            return bad;
    } else {
        line.Take("any"); // a read carries no bytes to match
    }
    const std::string bad = ParseWhen(line, *reading, rule);
    if (!bad.empty())
        return bad;
    // Without 'every' the count stays 1, and since any number modulo 1 is 0, the rule acts on each
    // match. With 3, matches 3, 6 and 9 act.
    if (line.Take("every") && !Number(line.Next(), 1000000, &rule->every))
        return "'every' takes a count from 1";
    return ParseSteps(line, reading, IsWritePipe(rule->pipe), rule);
}
