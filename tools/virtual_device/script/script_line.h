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
// A quoted word right after the word `text` is text instead, with escapes
// \n \r \t \\ \" and \xNN: NextText takes its bytes.
class Line {
public:
    // False, with *error, when the line's quotes do not pair up or a text
    // holds an unknown escape.
    bool Split(const std::string &line, std::string *error);
    bool Done() const { return at_ == words_.size(); }
    bool Empty() const { return words_.empty(); }
    const std::string &Peek() const { return Done() ? empty_ : words_[at_].shown; }
    std::string Next() { return Done() ? empty_ : words_[at_++].shown; }
    bool Take(const char *word);
    // The next word as written, without its quotes; false at the line's end.
    bool NextName(std::string *name);
    // The next word's bytes when it is a text (the quoted word after `text`).
    bool NextText(std::string *bytes);

private:
    struct Word {
        std::string text;  // without quotes; a text's bytes, its escapes done
        std::string shown; // as written
        bool isText = false;
    };
    std::vector<Word> words_;
    size_t at_ = 0;
    const std::string empty_;
};

// text with every byte outside printable ASCII written \xNN, so that a
// message about a binary or mis-encoded line stays one readable line.
// Backslashes stay as they are: Windows paths read as typed.
std::string Printable(const std::string &text);

// A word or path as a message quotes it: in single quotes, cut after
// kQuotedBytes with the count of what was left out, so that a message about
// a line of megabytes stays a line.
constexpr size_t kQuotedBytes = 60;
std::string Quoted(const std::string &text, size_t limit = kQuotedBytes);
