/*
 * Turns the text of a reply script into a Script, and answers questions about pipes and patterns.
 * LoadScript reads the file and hands its text to ParseScript, which goes line by line: a Line
 * splits it into words, and ParseStatement picks the parser for the first word. The parsers take
 * words from that same Line in turn, so the order of their calls is the grammar. The first bad
 * line ends the reading, and the caller's Script is written only when the whole text is good.
 */
#include "script.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr const char *kPipeNames[PIPE_COUNT] = {"PIPE00", "PIPE01", "PIPE02", "PIPE03"};
// Longer than any time-out a test would wait for, short enough to be a typo
// when exceeded.
constexpr unsigned long kMaxDelayMs = 600000;

bool ReadWhole(const std::string &path, std::string *contents)
{
    // Binary mode keeps reply bytes as they are, with no line-end translation on Windows. An empty
    // file is a success with empty contents.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    *contents = all.str();
    return true;
}

bool IsHex(const std::string &token)
{
    // An empty word is not hex, which is what ends the loops that call this: past the last word
    // Peek gives an empty one.
    if (token.empty() || token.size() % 2 != 0)
        return false;
    for (char c : token)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Needs a word that passed IsHex: two digits make one byte, so "0aFF" appends 0x0A and 0xFF.
void AppendHex(const std::string &token, std::string *bytes)
{
    for (size_t i = 0; i < token.size(); i += 2)
        bytes->push_back(char(std::strtoul(token.substr(i, 2).c_str(), nullptr, 16)));
}

// The words of one statement, and where the reading stands.
class Line {
public:
    explicit Line(const std::string &text)
    {
        std::istringstream in(text.substr(0, text.find('#')));
        for (std::string word; in >> word;)
            words_.push_back(word);
    }
    bool Done() const { return at_ == words_.size(); }
    bool Empty() const { return words_.empty(); }
    // Past the last word Peek and Next give an empty string, so a parser can ask for a word
    // without testing Done first.
    const std::string &Peek() const { return Done() ? empty_ : words_[at_]; }
    std::string Next() { return Done() ? empty_ : words_[at_++]; }
    bool Take(const char *word)
    {
        if (Peek() != word)
            return false;
        ++at_;
        return true;
    }

private:
    std::vector<std::string> words_;
    size_t at_ = 0;
    const std::string empty_;
};

bool Number(const std::string &word, unsigned long max, unsigned *value)
{
    // strtoul would accept a sign and turn "-1" into a huge number, so only digits get through.
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    const unsigned long n = std::strtoul(word.c_str(), nullptr, 10);
    // errno catches a number too large for unsigned long, which strtoul would cap instead of
    // refusing.
    if (errno != 0 || n == 0 || n > max)
        return false;
    *value = unsigned(n);
    return true;
}

int PipeOf(const std::string &word)
{
    for (int p = 0; p < PIPE_COUNT; ++p)
        if (word == kPipeNames[p])
            return p;
    return -1;
}

// Each statement parser answers the reason a line is bad, or "" when it is good.

std::string ParseMatch(Line &line, Match *match)
{
    if (line.Take("any"))
        return "";
    match->any = false;
    // "01 02" and "0102" give the same two bytes, and a '*' after them makes them a prefix. A '*'
    // alone is an empty prefix, which fits every write.
    while (IsHex(line.Peek()))
        AppendHex(line.Next(), &match->bytes);
    if (line.Take("*"))
        match->prefix = true;
    if (match->bytes.empty() && !match->prefix)
        return "expected 'any' or hex bytes to match, found '" + line.Peek() + "'";
    return "";
}

std::string ParseReply(Line &line, const std::string &dir, Rule *rule)
{
    rule->replyPipe = PipeOf(line.Next());
    if (rule->replyPipe < 0 || IsWritePipe(rule->replyPipe))
        return "a reply goes to PIPE00 or PIPE02";
    if (line.Take("file")) {
        const std::string file = line.Next();
        if (file.empty())
            return "'file' needs a path";
        // A path that starts with '/' or with a drive such as C: is used as it stands. Other names
        // are taken from the script's folder: with dir "tests/", "a.bin" becomes "tests/a.bin".
        const std::string path = file.size() > 1 && (file[0] == '/' || file[1] == ':') ? file : dir + file;
        // The file is read now, so a missing one fails the loading of the script and not a
        // transfer later on.
        if (!ReadWhole(path, &rule->reply))
            return "cannot read reply file '" + path + "'";
    } else {
        while (IsHex(line.Peek()))
            AppendHex(line.Next(), &rule->reply);
        if (rule->reply.empty())
            return "expected hex bytes or 'file PATH' after the reply's pipe";
    }
    if (line.Take("after") && !Number(line.Next(), kMaxDelayMs, &rule->afterMs))
        return "'after' takes milliseconds from 1 to 600000";
    return "";
}

std::string ParseRule(Line &line, const std::string &dir, Rule *rule)
{
    rule->pipe = PipeOf(line.Next());
    if (rule->pipe < 0)
        return "expected a pipe name (PIPE00 to PIPE03) after 'on'";
    if (IsWritePipe(rule->pipe)) {
        const std::string bad = ParseMatch(line, &rule->match);
        if (!bad.empty())
            return bad;
    } else {
        line.Take("any"); // a read carries no bytes to match
    }
    if (line.Take("every") && !Number(line.Next(), 1000000, &rule->every))
        return "'every' takes a count from 1";
    const std::string action = line.Next();
    if (action == "refuse") {
        rule->action = Action::Refuse;
    } else if (action == "ignore") {
        rule->action = Action::Ignore;
    } else if (!IsWritePipe(rule->pipe)) {
        // Refuse and ignore fit both kinds of pipe and were taken above, so anything else in a
        // read pipe's rule ends here. The actions below can then count on a write pipe.
        return "a read pipe's rule is 'refuse' or 'ignore'";
    } else if (action == "loopback") {
        rule->action = Action::Loopback;
    } else if (action == "stall") {
        rule->action = Action::Stall;
    } else if (action == "reply") {
        rule->action = Action::Reply;
        return ParseReply(line, dir, rule);
    } else {
        return "expected 'reply', 'loopback', 'ignore', 'refuse' or 'stall', found '" + action + "'";
    }
    return "";
}

std::string ParseStatement(Line &line, const std::string &dir, Script *script, int number)
{
    const std::string first = line.Next();
    if (first == "on") {
        Rule rule;
        rule.line = number;
        const std::string bad = ParseRule(line, dir, &rule);
        if (bad.empty())
            script->rules.push_back(rule);
        return bad;
    }
    if (first == "default") {
        const std::string action = line.Next();
        if (action == "loopback")
            script->fallback = Action::Loopback;
        else if (action == "ignore")
            script->fallback = Action::Ignore;
        else if (action == "refuse")
            script->fallback = Action::Refuse;
        else
            return "'default' is 'loopback', 'ignore' or 'refuse'";
        return "";
    }
    if (first == "unplug") {
        unsigned n = 0;
        if (!line.Take("after") || !Number(line.Next(), 1000000000, &n))
            return "expected 'unplug after N transfers' or 'unplug after MS ms'";
        // The two units fill separate fields, so a script may set both limits.
        const std::string unit = line.Next();
        if (unit == "transfers" || unit == "transfer")
            script->unplugAfterTransfers = n;
        else if (unit == "ms")
            script->unplugAfterMs = n;
        else
            return "'unplug after N' ends in 'transfers' or 'ms'";
        return "";
    }
    return "unknown statement '" + first + "' (expected 'on', 'default' or 'unplug')";
}

} // namespace

const char *PipeName(int pipe)
{
    return kPipeNames[pipe];
}

int PairedReadPipe(int writePipe)
{
    // A write pipe's number is one above that of its read pipe: 1 is paired with 0, and 3 with 2.
    // Needs a write pipe, since 0 would give -1.
    return writePipe - 1;
}

bool IsWritePipe(int pipe)
{
    return pipe % 2 == 1;
}

bool Matches(const Match &match, const std::string &data)
{
    if (match.any)
        return true;
    // With bytes 01 02, a prefix match takes 01 02 03 but not 01 alone; without prefix, data must
    // be exactly 01 02.
    if (match.prefix)
        return data.size() >= match.bytes.size() && data.compare(0, match.bytes.size(), match.bytes) == 0;
    return data == match.bytes;
}

bool ParseScript(const std::string &text, const std::string &name, const std::string &dir, Script *script,
                 std::string *error)
{
    Script parsed;
    std::istringstream in(text);
    int number = 0;
    for (std::string raw; std::getline(in, raw);) {
        // Blank and comment lines count too, so the number in a message is the one an editor
        // shows.
        ++number;
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        Line line(raw);
        if (line.Empty())
            continue;
        std::string bad = ParseStatement(line, dir, &parsed, number);
        // A parser stops after the words it knows, so leftovers are caught here for all
        // statements: "default ignore now" is good up to 'now', which is then reported.
        if (bad.empty() && !line.Done())
            bad = "unexpected '" + line.Peek() + "' at the end of the line";
        if (!bad.empty()) {
            *error = name + ":" + std::to_string(number) + ": " + bad;
            return false;
        }
    }
    *script = parsed;
    return true;
}

bool LoadScript(const std::string &path, Script *script, std::string *error)
{
    std::string text;
    if (!ReadWhole(path, &text)) {
        *error = path + ": cannot read the script";
        return false;
    }
    // Keeps the slash, so that a reply's file name can be appended directly: "t\a.txt" gives "t\",
    // and a bare "a.txt" gives an empty dir, which means the current folder.
    const size_t slash = path.find_last_of("\\/");
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return ParseScript(text, path, dir, script, error);
}
