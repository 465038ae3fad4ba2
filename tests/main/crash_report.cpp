#include "crash_report.h"

#include <windows.h>

#include <cstring>

#include "crash_codes.h"

namespace {

// What is running, kept in a buffer of fixed size: the handler must not
// allocate, since it may run on the little stack a stack overflow leaves.
char g_running[200] = "before the first test";

// Appends text to a line under construction, within its size.
void Append(char *line, size_t size, const char *text)
{
    const size_t used = std::strlen(line);
    std::strncat(line, text, size - used - 1);
}

// Appends a value in hex, all its digits, as the platform prints addresses.
void AppendHex(char *line, size_t size, ULONG_PTR value)
{
    char digits[2 + 2 * sizeof value + 1] = "0x";
    for (size_t i = 0; i < 2 * sizeof value; ++i)
        digits[2 + i] = "0123456789ABCDEF"[(value >> (4 * (2 * sizeof value - 1 - i))) & 0xF];
    digits[sizeof digits - 1] = '\0';
    Append(line, size, digits);
}

LONG CALLBACK OnException(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    if (!IsCrashCode(record->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    char line[400] = "\ntest program crashed: exception ";
    AppendHex(line, sizeof line, record->ExceptionCode);
    Append(line, sizeof line, " at ");
    AppendHex(line, sizeof line, ULONG_PTR(record->ExceptionAddress));
    Append(line, sizeof line, " ");
    Append(line, sizeof line, g_running);
    Append(line, sizeof line, "\n");
    // Straight to the handle: the C runtime's buffers may be what broke.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, DWORD(std::strlen(line)), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void WatchForCrashes()
{
    // First in line: before any handler that might swallow the exception.
    AddVectoredExceptionHandler(1, OnException);
}

void NoteWhatRuns(const char *what)
{
    std::strncpy(g_running, what, sizeof g_running - 1);
    g_running[sizeof g_running - 1] = '\0';
}
