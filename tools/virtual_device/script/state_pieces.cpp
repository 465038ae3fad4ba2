// Values in patterns, replies and streams: `number NAME` and `word NAME` in
// a write's pattern, `value NAME [le WIDTH]` and `oldest error` in a reply,
// a value for a stream's rate, block or count.
#include "script_reading.h"

namespace {

void AddBytes(std::vector<MatchPiece> *pieces, const std::string &bytes)
{
    if (bytes.empty())
        return;
    if (!pieces->empty() && pieces->back().kind == MatchPiece::Kind::Bytes) {
        pieces->back().bytes += bytes;
        return;
    }
    MatchPiece piece;
    piece.bytes = bytes;
    pieces->push_back(piece);
}

bool IsCapture(const MatchPiece &piece)
{
    return piece.kind != MatchPiece::Kind::Bytes;
}

} // namespace

std::string ParsePattern(Line &line, const Reading &reading, Match *match)
{
    std::vector<MatchPiece> pieces;
    bool captures = false;
    for (;;) {
        std::string bytes;
        const std::string bad = ParseBytes(line, &bytes);
        if (!bad.empty())
            return bad;
        AddBytes(&pieces, bytes);
        const std::string kind = line.Peek();
        if (kind != "number" && kind != "word")
            break;
        line.Next();
        if (!pieces.empty() && IsCapture(pieces.back()))
            return "two captures in a row: bytes or text between them say where the first ends";
        std::string why;
        MatchPiece piece;
        piece.kind = kind == "number" ? MatchPiece::Kind::Number : MatchPiece::Kind::Word;
        piece.value = ValueOf(line.Next(), reading, kind == "word", &why);
        if (piece.value < 0)
            return "'" + kind + "' captures into a " + (kind == "word" ? "text" : "number") + " value: " + why;
        pieces.push_back(piece);
        captures = true;
    }
    match->prefix = line.Take("*");
    if (captures && match->prefix && pieces.back().kind == MatchPiece::Kind::Word)
        return "a 'word' right before '*' has no end: put the bytes or text that end it between them";
    if (!captures) {
        for (const MatchPiece &piece : pieces)
            match->bytes += piece.bytes;
        return "";
    }
    match->pieces = pieces;
    return "";
}

std::string ParseReplyPieces(Line &line, const Reading &reading, Step *step)
{
    std::vector<ReplyPiece> pieces;
    bool composed = false;
    for (;;) {
        ReplyPiece piece;
        const std::string bad = ParseBytes(line, &piece.bytes);
        if (!bad.empty())
            return bad;
        if (!piece.bytes.empty())
            pieces.push_back(piece);
        if (line.Take("oldest")) {
            if (!line.Take("error"))
                return "'oldest' is 'oldest error': the error queue's oldest";
            ReplyPiece error;
            error.kind = ReplyPiece::Kind::OldestError;
            pieces.push_back(error);
            composed = true;
            continue;
        }
        if (!line.Take("value"))
            break;
        const std::string name = line.Next();
        ReplyPiece value;
        value.kind = ReplyPiece::Kind::Text;
        std::string why;
        if (line.Take("le")) {
            value.kind = ReplyPiece::Kind::Binary;
            const std::string width = line.Next();
            if (width != "1" && width != "2" && width != "4" && width != "8")
                return "'le' takes the width in bytes: 1, 2, 4 or 8";
            value.width = unsigned(std::stoul(width));
            value.value = ValueOf(name, reading, false, &why);
        } else {
            value.value = ValueOf(name, reading, false, &why);
            if (value.value < 0)
                value.value = ValueOf(name, reading, true, &why);
        }
        if (value.value < 0)
            return why;
        pieces.push_back(value);
        composed = true;
    }
    if (!composed) {
        step->action = Action::Reply;
        for (const ReplyPiece &piece : pieces)
            step->reply += piece.bytes;
        return "";
    }
    step->action = Action::Compose;
    step->pieces = pieces;
    return "";
}

std::string StreamNumber(Line &line, const Reading &reading, unsigned long max, const std::string &usage, unsigned *n,
                         int *value)
{
    const std::string word = line.Next();
    if (Number(word, max, n))
        return "";
    if (!IsName(word))
        return usage;
    std::string why;
    const int found = ValueOf(word, reading, false, &why);
    if (found < 0)
        return why;
    const Value &defined = reading.script.values[size_t(found)];
    if (!defined.ranged || defined.low < 1 || defined.high > max)
        return "'" + word + "' sets a stream's option from 1 to " + std::to_string(max) +
               ": its range must lie within that (say 'value " + word + " N from 1 to " + std::to_string(max) + "')";
    *n = unsigned(defined.number);
    *value = found;
    return "";
}
