#include "bytes.h"

#include <sys/stat.h>

#include <exception>

#include "text.h"
#include "text_escapes.h"

namespace {

// A write takes an unsigned long of bytes.
constexpr unsigned long long MAX_SEND = 0xFFFFFFFFULL;

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ':' || c == '-';
}

std::string ParseHexWord(const std::string &word, Bytes &bytes)
{
    // ParseHex passes no empty word, so only a bare "0x" is left without digits below.
    const bool prefixed = word.size() >= 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const std::string digits = prefixed ? word.substr(2) : word;
    if (digits.empty())
        return "bad hex '" + word + "': no digits after 0x";
    // The whole word is checked before anything is appended, so a bad word adds no byte of its
    // own.
    for (char c : digits) {
        if (HexDigit(c) < 0)
            return "bad hex '" + word + "': '" + std::string(1, c) + "' is not a hex digit";
    }
    if (digits.size() % 2 != 0)
        return "bad hex '" + word + "': " + std::to_string(digits.size()) +
               " digits, not whole bytes (two digits a byte: 0a, not a)";
    // The even count keeps i + 1 in range; "a0" becomes 10 * 16 + 0 = 160.
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1])));
    return std::string();
}

// Closes the file on every path.
struct File {
    std::FILE *f;
    ~File()
    {
        if (f)
            std::fclose(f);
    }
};

} // namespace

std::string ParseHex(const std::vector<std::string> &words, Bytes &bytes)
{
    for (const std::string &argument : words) {
        std::string word;
        // Runs one step past the end so that the end closes the last word as a separator would:
        // "01,a0" yields "01" at i = 2 and "a0" at i = 5.
        for (size_t i = 0; i <= argument.size(); ++i) {
            if (i < argument.size() && !IsSeparator(argument[i])) {
                word += argument[i];
                continue;
            }
            if (word.empty())
                continue;
            const std::string error = ParseHexWord(word, bytes);
            if (!error.empty())
                return error;
            word.clear();
        }
    }
    if (bytes.empty())
        return "DATA holds no hex byte (a write of no bytes: --text \"\")";
    return std::string();
}

std::string ReadFileToSend(const std::string &path, Bytes &bytes, bool &tooLarge)
{
    tooLarge = false;
    File file{_wfopen(Wide(path).c_str(), L"rb")};
    if (!file.f)
        return "cannot read file '" + path + "'";
    struct _stat64 status;
    if (_fstat64(_fileno(file.f), &status) != 0)
        return "cannot read file '" + path + "'";
    // A device or a pipe has no size to check first, and may never end.
    if ((status.st_mode & _S_IFMT) != _S_IFREG)
        return "'" + path + "' is not a regular file: send takes a file's bytes";
    const unsigned long long size = static_cast<unsigned long long>(status.st_size);
    // Set ahead of both size refusals and cleared once the buffer exists, so a failed read is not
    // reported as a file too large.
    tooLarge = true;
    // Must come before the cast below, which would cut a larger size short where size_t has 32
    // bits.
    if (size > MAX_SEND)
        return "file '" + path + "' has " + ByteCount(size) + ", more than the " + ByteCount(MAX_SEND) +
               " a write takes";
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::exception &) { // bad_alloc, or length_error past max_size()
        return "file '" + path + "' has " + ByteCount(size) + ", more than quorvel.exe can hold in memory";
    }
    tooLarge = false;
    // An empty file skips the read and succeeds; a short read counts as a failure.
    if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), file.f) != bytes.size())
        return "cannot read file '" + path + "'";
    return std::string();
}

std::string ByteCount(unsigned long long count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

void HexDump(std::FILE *out, const unsigned char *data, size_t size)
{
    constexpr size_t PER_LINE = 16;
    for (size_t offset = 0; offset < size; offset += PER_LINE) {
        const size_t n = size - offset < PER_LINE ? size - offset : PER_LINE;
        // With a 16-digit offset a full line takes 18 + 40 + 1 + 16 characters and the terminator,
        // 76 in all.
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
