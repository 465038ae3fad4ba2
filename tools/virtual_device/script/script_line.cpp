#include "script_line.h"

#include <cstdio>

#include "text_escapes.h"

namespace {

// What std::isspace calls space in the C locale: a line saved with CR LF
// ends in '\r', and tabs line up columns.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The word that starts at start, quotes and all: up to the first space at
// or after from.
std::string AsWritten(const std::string &line, size_t start, size_t from)
{
    // The search starts at from because a quoted word can hold spaces of its own: for `"a b"c d`
    // with from at the closing quote, the answer is `"a b"c`.
    size_t end = from;
    while (end < line.size() && !IsSpace(line[end]))
        ++end;
    return line.substr(start, end - start);
}

// The text that starts with the '"' at line[open], up to the '"' no
// backslash escapes: its bytes into *bytes, and where it closes into *close.
// The reason it is bad, or "".
std::string ReadText(const std::string &line, size_t open, std::string *bytes, size_t *close)
{
    return ReadEscapedText(line, open + 1, '"', bytes, close);
}

} // namespace

// Clears the words first, so one Line can serve many lines. On false, the words before the bad one
// are still in the list; go by the answer, not by *error, which a good line without a text leaves
// as it was.
bool Line::Split(const std::string &line, std::string *error)
{
    words_.clear();
    at_ = 0;
    size_t i = 0;
    for (;;) {
        while (i < line.size() && IsSpace(line[i]))
            ++i;
        // An unquoted word also ends at '#', so `a0#note` gives the word a0 and the rest is
        // dropped here.
        if (i == line.size() || line[i] == '#')
            return true;
        Word word;
        // Only an unquoted `text` makes the next quoted word a text.
        word.isText = line[i] == '"' && !words_.empty() && words_.back().shown == "text";
        if (word.isText) {
            size_t close = 0;
            *error = ReadText(line, i, &word.text, &close);
            if (!error->empty())
                return false;
            // A closing quote must be followed by a space, a comment or the line's end; `"a"b` is
            // refused rather than split into two words.
            if (close + 1 < line.size() && !IsSpace(line[close + 1]) && line[close + 1] != '#') {
                *error = "'\"' goes around a whole word: found " + Quoted(AsWritten(line, i, close));
                return false;
            }
            word.shown = line.substr(i, close + 1 - i);
            i = close + 1;
        } else if (line[i] == '"') {
            // No escapes here: backslashes in a Windows path stay as typed. `""` gives an empty
            // name, which ReadNamedFile refuses.
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                *error = "a '\"' opens a name that no '\"' closes";
                return false;
            }
            word.text = line.substr(i + 1, close - i - 1);
            if (close + 1 < line.size() && !IsSpace(line[close + 1]) && line[close + 1] != '#') {
                *error = "'\"' goes around a whole word: found " + Quoted(AsWritten(line, i, close));
                return false;
            }
            i = close + 1;
            word.shown = '"' + word.text + '"';
        } else {
            const size_t start = i;
            while (i < line.size() && !IsSpace(line[i]) && line[i] != '#' && line[i] != '"')
                ++i;
            // A quote inside an unquoted word, as in `my"file"`, is an error, so it cannot quietly
            // start a new word.
            if (i < line.size() && line[i] == '"') {
                *error = "'\"' goes around a whole word: found " + Quoted(AsWritten(line, start, start));
                return false;
            }
            word.text = line.substr(start, i - start);
            word.shown = word.text;
        }
        words_.push_back(word);
    }
}

bool Line::Take(const char *word)
{
    // At the line's end Peek gives an empty string, which matches no keyword, so the place does
    // not move.
    if (Peek() != word)
        return false;
    ++at_;
    return true;
}

bool Line::NextName(std::string *name)
{
    if (Done())
        return false;
    *name = words_[at_++].text;
    return true;
}

bool Line::NextText(std::string *bytes)
{
    // On false the place stays on the offending word, so the caller can still show it with Peek. A
    // text is appended, which lets ParseBytes join several pieces.
    if (Done() || !words_[at_].isText)
        return false;
    *bytes += words_[at_++].text;
    return true;
}

std::string Printable(const std::string &text)
{
    std::string out;
    // Unsigned, because a byte from 0x80 up held in a signed char would be negative and print as
    // more than two hex digits. The buffer of five holds `\x`, two digits and the final null.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        out += escaped;
    }
    return out;
}

std::string Quoted(const std::string &text, size_t limit)
{
    // A text of exactly limit bytes is shown whole; one of 75 with a limit of 60 ends in "(15 more
    // bytes)".
    if (text.size() <= limit)
        return "'" + text + "'";
    return "'" + text.substr(0, limit) + "...' (" + std::to_string(text.size() - limit) + " more bytes)";
}
