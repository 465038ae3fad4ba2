#pragma once
// An instrument's state in a reply script: named values (a number with a
// default and maybe a range, or a text), captured from a write, tested by a
// rule's `when`, changed by `set` and `add`, and put into replies; and an
// error queue that `error` adds to and a reply's `oldest error` reads out.
//
//   value rate 1000 from 1 to 20000     # a number: its default, its range
//   value mode text "IDLE"              # a text
//   value commands 0                    # a counter: no range, `add commands 1`
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

// Numbers are whole, from 0 to this (18 digits: none overflows a uint64).
constexpr uint64_t kMaxValueNumber = 999999999999999999ULL;

struct Value {
    int line = 0;
    std::string name;
    bool isText = false;
    uint64_t number = 0; // the default
    std::string text;    // the default of a text
    bool ranged = false; // a number's range, low to high, both in it
    uint64_t low = 0, high = 0;
};

// A number or a text a value is given.
struct Setting {
    uint64_t number = 0;
    std::string text;
};

// A pattern piece by piece: bytes as written, or a capture into a value.
// A number capture takes the decimal digits there (and matches only when
// the value's range holds it); a word capture takes the bytes up to the
// bytes that follow it in the pattern, or to the write's end.
struct MatchPiece {
    enum class Kind { Bytes, Number, Word } kind = Kind::Bytes;
    std::string bytes; // Bytes
    int value = -1;    // Number, Word: index in the script's values
};

// `when NAME is N`, `when NAME is text "X"`, `when NAME from A to B`.
struct Condition {
    int value = -1;
    bool range = false;
    uint64_t low = 0, high = 0; // is N: low == high == N
    std::string text;           // a text value's `is`
};

// A reply piece by piece: bytes, a value as decimal text (or a text
// value's bytes), a number's low `width` bytes little-endian, the oldest
// error.
struct ReplyPiece {
    enum class Kind { Bytes, Text, Binary, OldestError } kind = Kind::Bytes;
    std::string bytes; // Bytes
    int value = -1;    // Text, Binary
    unsigned width = 0; // Binary: 1, 2, 4 or 8
};

// A stream's rate, block and count as its values said when it started; 0:
// the stream's own.
struct StreamSettings {
    unsigned rate = 0, block = 0, count = 0;
};

// What the responder holds: every value's present setting, and the errors
// not yet read out, oldest first.
class State {
public:
    explicit State(const std::vector<Value> &values);
    // Whether data matches the pattern, the values it captures into
    // *captured (index, setting), applied only once the rule acts.
    bool Match(const std::vector<MatchPiece> &pieces, bool prefix, const std::string &data,
               std::vector<std::pair<int, Setting>> *captured) const;
    bool Holds(const std::vector<Condition> &when) const;
    void Set(int value, const Setting &setting);
    // A number's setting plus n; a ranged value past its top goes on from
    // its bottom, as a counter of a fixed width does.
    void Add(int value, uint64_t n);
    void PushError(const std::string &error);
    std::string Compose(const std::vector<ReplyPiece> &pieces);
    uint64_t Number(int value) const { return settings_[size_t(value)].number; }

private:
    std::vector<Value> values_;
    std::vector<Setting> settings_;
    std::deque<std::string> errors_;
};

// The error queue holds this many; more are dropped until one is read out
// (an instrument's queue overflows too).
constexpr size_t kMaxErrors = 64;
// What `oldest error` answers when the queue is empty.
extern const char *const kNoError;
// A word capture takes at most this many bytes; a longer one does not match.
constexpr size_t kMaxWordBytes = 4096;
