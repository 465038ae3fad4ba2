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

// Writes the crash line and ends the process with the exception's code.
__attribute__((noinline)) void Report(DWORD code, ULONG_PTR address)
{
    char line[400] = "\ntest program crashed: exception ";
    AppendHex(line, sizeof line, code);
    Append(line, sizeof line, " at ");
    AppendHex(line, sizeof line, address);
    Append(line, sizeof line, " ");
    Append(line, sizeof line, g_running);
    Append(line, sizeof line, "\n");
    // Straight to the handle: the C runtime's buffers may be what broke.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, DWORD(std::strlen(line)), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), code);
}

// The crash, handed from the faulting thread to the reporter.
volatile LONG g_taken = 0;
DWORD g_code = 0;
ULONG_PTR g_address = 0;
HANDLE g_crashed = nullptr;
HANDLE g_reporter = nullptr;

// Reports on a stack of its own: after a stack overflow the faulting thread
// has too little left for Report (a 64-bit handler faulted again in its own
// frame, and the program hung).
DWORD WINAPI Reporter(void *)
{
    WaitForSingleObject(g_crashed, INFINITE);
    Report(g_code, g_address);
    return 0;
}

// Kept to a few calls and a small frame, for the same reason.
LONG CALLBACK OnException(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    if (!IsCrashCode(record->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    if (InterlockedCompareExchange(&g_taken, 1, 0) == 0) {
        g_code = record->ExceptionCode;
        g_address = ULONG_PTR(record->ExceptionAddress);
        SetEvent(g_crashed);
    }
    // The reporter ends the process. As the process exits (a DLL's detach)
    // the reporter has been ended already, and this thread reports itself.
    WaitForSingleObject(g_reporter, INFINITE);
    Report(g_code, g_address);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void WatchForCrashes()
{
    g_crashed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_reporter = CreateThread(nullptr, 0, Reporter, nullptr, 0, nullptr);
    // First in line: before any handler that might swallow the exception.
    AddVectoredExceptionHandler(1, OnException);
}

void NoteWhatRuns(const char *what)
{
    std::strncpy(g_running, what, sizeof g_running - 1);
    g_running[sizeof g_running - 1] = '\0';
}
