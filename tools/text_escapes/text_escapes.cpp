#include "text_escapes.h"

#include <algorithm>

namespace {

std::string Quote(const std::string &text)
{
    return "'" + text + "'";
}

} // namespace

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string ReadEscapedText(const std::string &text, size_t from, char close, std::string *bytes, size_t *end)
{
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (close != '\0' && c == close) {
            *end = i;
            return "";
        }
        if (c != '\\') {
            bytes->push_back(c);
            continue;
        }
        if (++i == text.size())
            return close != '\0' ? std::string("a '") + close + "' opens a text that no '" + close + "' closes"
                                 : "a text cannot end with a lone '\\' (a backslash is '\\\\')";
        switch (text[i]) {
        case 'n': bytes->push_back('\n'); break;
        case 'r': bytes->push_back('\r'); break;
        case 't': bytes->push_back('\t'); break;
        case '\\': bytes->push_back('\\'); break;
        case '"': bytes->push_back('"'); break;
        case 'x': {
            const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return "'\\x' in a text takes two hex digits: found " +
                       Quote(text.substr(i - 1, std::min<size_t>(4, text.size() - (i - 1))));
            bytes->push_back(char(high * 16 + low));
            i += 2;
            break;
        }
        default:
            return "unknown escape " + Quote(text.substr(i - 1, 2)) +
                   " in a text (known: \\n \\r \\t \\\\ \\\" \\xNN)";
        }
    }
    *end = text.size();
    if (close != '\0')
        return std::string("a '") + close + "' opens a text that no '" + close + "' closes";
    return "";
}
