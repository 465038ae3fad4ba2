#pragma once
// What the statement parsers share while a script is read: the script so
// far, where each statement that may come once was said, and how words
// become bytes, numbers and pipes. Each parser answers the reason a line is
// bad, or "" when it is good.
#include <cstddef>
#include <string>

#include "script.h"
#include "script_line.h"

struct Reading {
    Script script;
    std::string dir; // the script's folder, "" or ending in a slash
    int defaultLine = 0;
    int transfersLine = 0;
    int msLine = 0;
    int replugLine = 0;
    int packetLine[PIPE_COUNT] = {};
    size_t fileBytes = 0; // of replies and stream files so far
};

// The device holds every reply and stream file of its script in memory, a
// few copies of it as the pipes take their share, in a 32-bit process of
// 2 GB: 2,000 rules each naming a 1 MiB file ran out of it. These bounds
// leave room for the blocks queued at run time, and are far beyond what a
// protocol's replies take.
constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;       // one reply or stream file
constexpr size_t kMaxScriptFileBytes = 64 * 1024 * 1024; // all of a script's

bool IsHex(const std::string &word);
// A decimal count from 1 to max.
bool Number(const std::string &word, unsigned long max, unsigned *value);
// A stream's or value's name: letters, digits, '_' and '-', starting with a letter.
bool IsName(const std::string &word);
// PIPE00..PIPE03 as 0..3; -1 for any other word.
int PipeOf(const std::string &word);
// Hex bytes and `text "..."` pieces, mixed, appended to *bytes until a word
// that is neither. "" also when none was there: the caller says what it
// expected.
std::string ParseBytes(Line &line, std::string *bytes);
// The file a script names, relative to the script's folder unless a full
// path, read whole into *bytes; what names it in messages is `what` ("reply
// file"). Counts its bytes toward the script's bound.
std::string ReadNamedFile(Line &line, const char *what, Reading *reading, std::string *bytes);
// "a second 'default': line 3 already said it".
std::string Again(const std::string &statement, int firstLine);

std::string ParseRule(Line &line, Reading *reading, Rule *rule);
// `unplug after N transfers|MS ms`, `replug after ... TIMES times [away MS ms]`.
std::string ParseUnplug(Line &line, Reading *reading, int number);
std::string ParseReplug(Line &line, Reading *reading, int number);
std::string ParseStream(Line &line, Reading *reading, Stream *stream);
// Whether a stream's block holds what it must (a numbered block its number).
std::string CheckBlock(const Stream &stream);

// The state forms (value_statement.cpp, state_pieces.cpp).
// `value NAME DEFAULT [from LOW to HIGH]` or `value NAME text "..."`.
std::string ParseValue(Line &line, Reading *reading, int number);
// The value a rule or stream names, defined above; -1 with *bad when there
// is none, or it is a text where a number is wanted (or the other way).
int ValueOf(const std::string &name, const Reading &reading, bool text, std::string *bad);
// Any number of `when NAME is N`, `when NAME is text "X"`, `when NAME from A to B`.
std::string ParseWhen(Line &line, const Reading &reading, Rule *rule);
// `set NAME N`, `set NAME text "X"`, `add NAME N`, `error BYTES`.
bool IsStateStep(const std::string &word);
std::string ParseStateStep(Line &line, Reading *reading, Step *step);
// A write pattern's bytes and text mixed with `number NAME` and `word NAME`:
// plain bytes into match->bytes, or, with a capture, match->pieces.
std::string ParsePattern(Line &line, const Reading &reading, Match *match);
// A reply's bytes and text mixed with `value NAME`, `value NAME le WIDTH`
// and `oldest error`: a Reply step of fixed bytes, or a Compose step.
std::string ParseReplyPieces(Line &line, const Reading &reading, Step *step);
// A stream option's number from 1 to max, or a number value whose range lies
// within that (its default into *n, its index into *value); usage when the
// word is neither.
std::string StreamNumber(Line &line, const Reading &reading, unsigned long max, const std::string &usage, unsigned *n,
                         int *value);
