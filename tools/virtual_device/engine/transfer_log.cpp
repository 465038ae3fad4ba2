#include "transfer_log.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

#include "script.h"

namespace {

std::mutex logLock;
FILE *logFile = nullptr;
LARGE_INTEGER opened{}, frequency{};

} // namespace

bool OpenTransferLog(const std::string &path)
{
    if (path.empty())
        return true;
    logFile = std::fopen(path.c_str(), "w");
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&opened);
    return logFile != nullptr;
}

namespace {

void WriteLine(const std::string &text)
{
    if (logFile == nullptr)
        return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const double ms = double(now.QuadPart - opened.QuadPart) * 1000.0 / double(frequency.QuadPart);
    std::lock_guard<std::mutex> guard(logLock);
    std::fprintf(logFile, "%10.3f %s\n", ms, text.c_str());
    std::fflush(logFile);
}

} // namespace

namespace {

std::string TransferLine(int pipe, const std::string &what, const std::string &bytes)
{
    std::string line = std::string(PipeName(pipe)) + " " + what + " " + std::to_string(bytes.size());
    static const char hex[] = "0123456789abcdef";
    line.reserve(line.size() + 3 * bytes.size());
    for (unsigned char c : bytes) {
        line += ' ';
        line += hex[c >> 4];
        line += hex[c & 15];
    }
    return line;
}

} // namespace

void LogTransfer(int pipe, const std::string &what, const std::string &bytes)
{
    if (logFile != nullptr)
        WriteLine(TransferLine(pipe, what, bytes));
}

void LogTransfer(int pipe, uint64_t open, const std::string &what, const std::string &bytes)
{
    if (logFile != nullptr)
        WriteLine(TransferLine(pipe, what, bytes) + "  (open " + std::to_string(open) + ")");
}

bool TransferLogOpen()
{
    return logFile != nullptr;
}

void LogEvent(const std::string &text)
{
    WriteLine(text);
}
