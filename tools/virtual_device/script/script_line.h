#pragma once
// The words of one reply-script line, and how a line's bytes are shown in a
// message.
#include <string>
#include <vector>

// Splits a line into words at spaces and tabs; '#' starts a comment. A word
// that starts with '"' runs to the next '"', spaces and '#' included, so
// that file names can hold them (Windows allows no '"' in a file name, so
// no escape is needed). A quoted word is a name, never a keyword, number or
// hex byte: Peek and Next show it with its quotes, which match none.
class Line {
public:
    // False, with *error, when the line's quotes do not pair up.
    bool Split(const std::string &line, std::string *error);
    bool Done() const { return at_ == words_.size(); }
    bool Empty() const { return words_.empty(); }
    const std::string &Peek() const { return Done() ? empty_ : words_[at_].shown; }
    std::string Next() { return Done() ? empty_ : words_[at_++].shown; }
    bool Take(const char *word);
    // The next word as written, without its quotes; false at the line's end.
    bool NextName(std::string *name);

private:
    struct Word {
        std::string text;  // without quotes
        std::string shown; // as written
    };
    std::vector<Word> words_;
    size_t at_ = 0;
    const std::string empty_;
};

// text with every byte outside printable ASCII written \xNN, so that a
// message about a binary or mis-encoded line stays one readable line.
// Backslashes stay as they are: Windows paths read as typed.
std::string Printable(const std::string &text);
