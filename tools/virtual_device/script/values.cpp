#include "values.h"

const char *const kNoError = "0,No error";

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

State::State(const std::vector<Value> &values) : values_(values)
{
    for (const Value &value : values) {
        Setting setting;
        setting.number = value.number;
        setting.text = value.text;
        settings_.push_back(setting);
    }
}

bool State::Match(const std::vector<MatchPiece> &pieces, bool prefix, const std::string &data,
                  std::vector<std::pair<int, Setting>> *captured) const
{
    captured->clear();
    size_t at = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const MatchPiece &piece = pieces[i];
        if (piece.kind == MatchPiece::Kind::Bytes) {
            if (data.compare(at, piece.bytes.size(), piece.bytes) != 0)
                return false;
            at += piece.bytes.size();
            continue;
        }
        Setting setting;
        if (piece.kind == MatchPiece::Kind::Number) {
            size_t end = at;
            while (end < data.size() && IsDigit(data[end]))
                ++end;
            if (end == at || end - at > 18)
                return false;
            setting.number = std::stoull(data.substr(at, end - at));
            const Value &value = values_[size_t(piece.value)];
            if (value.ranged && (setting.number < value.low || setting.number > value.high))
                return false;
            at = end;
        } else {
            // A word runs to the bytes that follow it in the pattern (the
            // parser puts bytes after every word that is not last).
            const size_t end = i + 1 < pieces.size() ? data.find(pieces[i + 1].bytes, at) : data.size();
            if (end == std::string::npos || end == at || end - at > kMaxWordBytes)
                return false;
            setting.text = data.substr(at, end - at);
            at = end;
        }
        captured->emplace_back(piece.value, setting);
    }
    return prefix || at == data.size();
}

bool State::Holds(const std::vector<Condition> &when) const
{
    for (const Condition &condition : when) {
        const Setting &now = settings_[size_t(condition.value)];
        if (values_[size_t(condition.value)].isText ? now.text != condition.text
                                                    : now.number < condition.low || now.number > condition.high)
            return false;
    }
    return true;
}

void State::Set(int value, const Setting &setting)
{
    settings_[size_t(value)] = setting;
}

void State::Add(int value, uint64_t n)
{
    const Value &defined = values_[size_t(value)];
    uint64_t &number = settings_[size_t(value)].number;
    if (!defined.ranged) {
        number = (number + n) % (kMaxValueNumber + 1);
        return;
    }
    const uint64_t span = defined.high - defined.low + 1;
    number = defined.low + (number - defined.low + n % span) % span;
}

void State::PushError(const std::string &error)
{
    if (errors_.size() < kMaxErrors)
        errors_.push_back(error);
}

std::string State::Compose(const std::vector<ReplyPiece> &pieces)
{
    std::string bytes;
    for (const ReplyPiece &piece : pieces) {
        switch (piece.kind) {
        case ReplyPiece::Kind::Bytes:
            bytes += piece.bytes;
            break;
        case ReplyPiece::Kind::Text: {
            const Setting &now = settings_[size_t(piece.value)];
            bytes += values_[size_t(piece.value)].isText ? now.text : std::to_string(now.number);
            break;
        }
        case ReplyPiece::Kind::Binary:
            for (unsigned i = 0; i < piece.width; ++i)
                bytes.push_back(char((settings_[size_t(piece.value)].number >> (8 * i)) & 0xff));
            break;
        case ReplyPiece::Kind::OldestError:
            if (errors_.empty()) {
                bytes += kNoError;
                break;
            }
            bytes += errors_.front();
            errors_.pop_front();
            break;
        }
    }
    return bytes;
}
