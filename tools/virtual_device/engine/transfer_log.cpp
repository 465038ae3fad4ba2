/*
 * Callers stamp an entry with the time and append it to a shared queue; one writer thread takes
 * the whole queue at once, formats the entries and writes them to the file. Opening sets the
 * settings, clock and file before it starts that thread, which reads them without the lock.
 * Closing raises a flag, waits for the thread to write what is left, and only then closes the
 * file. With no log open, the logging calls return without queueing anything.
 */
#include "transfer_log.h"

#include <windows.h>

#include <cstdio>
#include <deque>
#include <utility>

#include "script.h"

namespace {

// What the caller hands over: its time and the line's makings, the bytes
// already cut to what will be shown. The writer makes the text.
struct Entry {
    LONGLONG ticks = 0;
    bool transfer = false;
    int pipe = 0;
    uint64_t open = 0;
    std::string text;   // a transfer's what, or the whole event line
    std::string shown;  // a transfer's first bytes
    size_t size = 0;    // a transfer's whole length
};

// The writer's state. The lock is held only to add or take entries, never
// while writing, so a slow disk delays the writer alone.
struct Log {
    LogSettings settings;
    FILE *file = nullptr;
    LARGE_INTEGER opened{}, frequency{};
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;
    std::deque<Entry> pending;
    bool closing = false;
    HANDLE writer = nullptr;
};

Log theLog;

bool Kept(int pipe)
{
    // A mask of 0 keeps every pipe; otherwise bit n stands for pipe n, so 5 keeps pipes 0 and 2.
    return theLog.settings.pipes == 0 || (theLog.settings.pipes & (1u << pipe)) != 0;
}

// The pipe a line is about, from its first word; -1 for the device's own.
int PipeOfLine(const std::string &text)
{
    for (int pipe = 0; pipe < PIPE_COUNT; ++pipe) {
        const std::string name = PipeName(pipe);
        // The name must be followed by a space or the end of the text, so a longer word that only
        // begins with it does not match.
        if (text.compare(0, name.size(), name) == 0 && (text.size() == name.size() || text[name.size()] == ' '))
            return pipe;
    }
    return -1;
}

std::string TransferText(const Entry &entry)
{
    static const char hex[] = "0123456789abcdef";
    std::string line = std::string(PipeName(entry.pipe)) + " " + entry.text + " " + std::to_string(entry.size);
    // Three characters a byte for the hex and one for the ASCII column, plus the fixed parts.
    line.reserve(line.size() + 4 * entry.shown.size() + 64);
    for (unsigned char c : entry.shown) {
        line += ' ';
        line += hex[c >> 4];
        line += hex[c & 15];
    }
    if (entry.size > entry.shown.size())
        line += " ... (" + std::to_string(entry.size - entry.shown.size()) + " more bytes)";
    if (theLog.settings.ascii) {
        line += "  |";
        for (unsigned char c : entry.shown)
            line += c >= 0x20 && c < 0x7f ? char(c) : '.';
        line += '|';
    }
    if (entry.open != 0)
        line += "  (open " + std::to_string(entry.open) + ")";
    return line;
}

void Write(const Entry &entry)
{
    const double ms = double(entry.ticks - theLog.opened.QuadPart) * 1000.0 / double(theLog.frequency.QuadPart);
    const std::string text = entry.transfer ? TransferText(entry) : entry.text;
    std::fprintf(theLog.file, "%10.3f %s\n", ms, text.c_str());
}

DWORD WINAPI Writer(void *)
{
    for (;;) {
        std::deque<Entry> batch;
        AcquireSRWLockExclusive(&theLog.lock);
        // Tested in a loop because a condition variable can wake without cause. The wait gives up
        // the lock while it sleeps.
        while (theLog.pending.empty() && !theLog.closing)
            SleepConditionVariableSRW(&theLog.wake, &theLog.lock, INFINITE, 0);
        // Swapping empties the queue in one step, so callers can add entries again while this
        // batch is written.
        batch.swap(theLog.pending);
        const bool closing = theLog.closing;
        ReleaseSRWLockExclusive(&theLog.lock);
        for (const Entry &entry : batch)
            Write(entry);
        std::fflush(theLog.file);
        // Ends only after a round that took nothing. Since HandOver adds nothing once closing is
        // set, the round after the last batch is sure to be empty.
        if (closing && batch.empty())
            return 0;
    }
}

void HandOver(Entry entry)
{
    // Stamped before waiting for the lock, so the time is that of the call. Entries from two
    // threads may thus stand slightly out of time order.
    QueryPerformanceCounter(reinterpret_cast<LARGE_INTEGER *>(&entry.ticks));
    AcquireSRWLockExclusive(&theLog.lock);
    const bool open = theLog.file != nullptr && !theLog.closing;
    if (open)
        theLog.pending.push_back(std::move(entry));
    ReleaseSRWLockExclusive(&theLog.lock);
    if (open)
        WakeConditionVariable(&theLog.wake);
}

} // namespace

bool OpenTransferLog(const LogSettings &settings)
{
    if (settings.path.empty())
        return true;
    FILE *file = std::fopen(settings.path.c_str(), settings.append ? "a" : "w");
    if (file == nullptr)
        return false;
    theLog.settings = settings;
    QueryPerformanceFrequency(&theLog.frequency);
    QueryPerformanceCounter(&theLog.opened);
    theLog.closing = false;
    theLog.file = file;
    theLog.writer = CreateThread(nullptr, 0, Writer, nullptr, 0, nullptr);
    if (theLog.writer == nullptr) {
        // Cleared again, so that the logging calls see no open log.
        theLog.file = nullptr;
        std::fclose(file);
        return false;
    }
    return true;
}

bool CanWriteLog(const std::string &path)
{
    // Append mode leaves an existing file's contents alone, but creates the file if it is missing.
    FILE *file = std::fopen(path.c_str(), "a");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

void CloseTransferLog()
{
    if (theLog.writer == nullptr)
        return;
    AcquireSRWLockExclusive(&theLog.lock);
    // Set under the lock, so the change cannot fall between the writer's test and its sleep, where
    // the wake would be lost.
    theLog.closing = true;
    ReleaseSRWLockExclusive(&theLog.lock);
    WakeConditionVariable(&theLog.wake);
    WaitForSingleObject(theLog.writer, INFINITE);
    CloseHandle(theLog.writer);
    theLog.writer = nullptr;
    std::fclose(theLog.file);
    theLog.file = nullptr;
}

void LogTransfer(int pipe, uint64_t open, const std::string &what, const std::string &bytes)
{
    if (theLog.file == nullptr || !Kept(pipe))
        return;
    Entry entry;
    entry.transfer = true;
    entry.pipe = pipe;
    entry.open = open;
    entry.text = what;
    // Only the bytes to be shown are copied; size keeps the full length for the "more bytes" note.
    entry.shown = bytes.substr(0, LOG_BYTES_SHOWN);
    entry.size = bytes.size();
    HandOver(std::move(entry));
}

bool TransferLogOpen()
{
    return theLog.file != nullptr;
}

void LogEvent(const std::string &text)
{
    if (theLog.file == nullptr)
        return;
    const int pipe = PipeOfLine(text);
    // Lines that name no pipe (-1) are kept whatever the mask.
    if (pipe >= 0 && !Kept(pipe))
        return;
    Entry entry;
    entry.text = text;
    HandOver(std::move(entry));
}
