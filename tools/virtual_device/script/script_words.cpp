#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "file_contents.h"
#include "script_reading.h"

namespace {

// The order is the pipe number, which PipeName and PipeOf both rely on. Write pipes must stay at
// the odd places, each right after its read pipe, for IsWritePipe and PairedReadPipe to hold.
constexpr const char *kPipeNames[PIPE_COUNT] = {"PIPE00", "PIPE01", "PIPE02", "PIPE03"};

// Names beside the script are relative to its folder; these are not.
bool IsAbsolute(const std::string &path)
{
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

void AppendHex(const std::string &word, std::string *bytes)
{
    // Needs a word that passed IsHex: an even number of digits, taken two at a time, so `0d0a`
    // gives 0d and 0a.
    for (size_t i = 0; i < word.size(); i += 2)
        bytes->push_back(char(std::strtoul(word.substr(i, 2).c_str(), nullptr, 16)));
}

// A path as a message quotes it: longer than a word, as long as a path Windows takes whole.
constexpr size_t kQuotedPathBytes = 300;

} // namespace

const char *PipeName(int pipe)
{
    // There is no range check: a -1 from PipeOf must be turned away before it gets here.
    return kPipeNames[pipe];
}

int PairedReadPipe(int writePipe)
{
    return writePipe - 1;
}

bool IsWritePipe(int pipe)
{
    return pipe % 2 == 1;
}

bool IsHex(const std::string &word)
{
    if (word.empty() || word.size() % 2 != 0)
        return false;
    for (char c : word)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool Number(const std::string &word, unsigned long max, unsigned *value)
{
    // Digits only, as strtoull would also take a sign or leading spaces. Ten digits fit in 64
    // bits, so the value is compared with max before it is narrowed.
    if (word.empty() || word.size() > 10 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    const unsigned long long n = std::strtoull(word.c_str(), nullptr, 10);
    if (errno != 0 || n == 0 || n > max)
        return false;
    *value = unsigned(n);
    return true;
}

bool IsName(const std::string &word)
{
    if (word.empty() || !std::isalpha(static_cast<unsigned char>(word[0])))
        return false;
    for (char c : word)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            return false;
    return true;
}

int PipeOf(const std::string &word)
{
    for (int p = 0; p < PIPE_COUNT; ++p)
        if (word == kPipeNames[p])
            return p;
    return -1;
}

std::string ParseBytes(Line &line, std::string *bytes)
{
    for (;;) {
        // A quoted word is peeked at with its quotes and so is never hex. `text "QRV-1" 0d 0a`
        // appends 5 + 2 = 7 bytes.
        if (IsHex(line.Peek())) {
            AppendHex(line.Next(), bytes);
            continue;
        }
        if (!line.Take("text"))
            return "";
        if (!line.NextText(bytes))
            return "'text' takes a text in double quotes, such as text \"ID?\\n\": found " + Quoted(line.Peek());
    }
}

std::string ReadNamedFile(Line &line, const char *what, Reading *reading, std::string *bytes)
{
    std::string file;
    if (!line.NextName(&file) || file.empty())
        return "'file' needs a path";
    const std::string path = IsAbsolute(file) ? file : reading->dir + file;
    const std::string shown = std::string(what) + " " + Quoted(path, kQuotedPathBytes);
    std::string why;
    switch (ReadAtMost(path, kMaxFileBytes, bytes, &why)) {
    case FileRead::Unreadable:
        return "cannot read " + shown + ": " + why;
    case FileRead::TooLarge:
        return shown + " is larger than " + SizeText(kMaxFileBytes);
    case FileRead::Read:
        break;
    }
    // StreamBlock takes the block index modulo the file's block count, which would be 0 for an
    // empty file.
    if (bytes->empty())
        return shown + " is empty";
    // A file named by two statements counts twice, as each holds its own bytes. Four files of 16
    // MiB just fit the total.
    reading->fileBytes += bytes->size();
    if (reading->fileBytes > kMaxScriptFileBytes)
        return "the script's reply and stream files add up to more than " + SizeText(kMaxScriptFileBytes);
    return "";
}

std::string Again(const std::string &statement, int firstLine)
{
    return "a second '" + statement + "': line " + std::to_string(firstLine) + " already said it";
}
