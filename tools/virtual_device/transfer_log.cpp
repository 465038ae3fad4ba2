/*
 * Writes a line for each transfer, timed from the opening of the log. OpenTransferLog sets the
 * file and clock values that LogTransfer reads, so it must finish before transfers are logged.
 */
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

void LogTransfer(int pipe, const char *what, const std::string &bytes)
{
    if (logFile == nullptr)
        return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Taken before the lock, so waiting does not shift a time, though lines may stand slightly out
    // of time order.
    const double ms = double(now.QuadPart - opened.QuadPart) * 1000.0 / double(frequency.QuadPart);
    std::lock_guard<std::mutex> guard(logLock);
    std::fprintf(logFile, "%10.3f %s %s %zu", ms, PipeName(pipe), what, bytes.size());
    for (unsigned char c : bytes)
        std::fprintf(logFile, " %02x", c);
    std::fputc('\n', logFile);
    std::fflush(logFile);
}
