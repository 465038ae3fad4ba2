#include "bytes.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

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

std::string ParseHexWord(const std::string &word, Bytes &bytes)
{
    if (word.size() % 2 != 0)
        return "bad hex '" + word + "': an odd number of digits";
    for (size_t i = 0; i < word.size(); i += 2) {
        const int high = HexDigit(word[i]);
        const int low = HexDigit(word[i + 1]);
        if (high < 0 || low < 0)
            return "bad hex '" + word + "': '" + word.substr(i, 2) + "' is not a hex byte";
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return std::string();
}

} // namespace

std::string ParseHex(const std::vector<std::string> &words, Bytes &bytes)
{
    for (const std::string &argument : words) {
        std::istringstream split(argument);
        std::string word;
        while (split >> word) {
            const std::string error = ParseHexWord(word, bytes);
            if (!error.empty())
                return error;
        }
    }
    return std::string();
}

std::string ReadWholeFile(const std::string &path, Bytes &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot read file '" + path + "'";
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return "cannot read file '" + path + "'";
    return std::string();
}

void HexDump(std::FILE *out, const unsigned char *data, size_t size)
{
    constexpr size_t PER_LINE = 16;
    for (size_t offset = 0; offset < size; offset += PER_LINE) {
        const size_t n = size - offset < PER_LINE ? size - offset : PER_LINE;
        char line[80];
        int at = std::snprintf(line, sizeof line, "%08zx: ", offset);
        for (size_t i = 0; i < PER_LINE; ++i) {
            if (i < n)
                at += std::snprintf(line + at, sizeof line - at, "%02x", data[offset + i]);
            else
                at += std::snprintf(line + at, sizeof line - at, "  ");
            if (i % 2 == 1)
                line[at++] = ' ';
        }
        line[at++] = ' ';
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = data[offset + i];
            line[at++] = c >= 0x20 && c < 0x7F ? char(c) : '.';
        }
        line[at] = '\0';
        std::fprintf(out, "%s\n", line);
    }
}
