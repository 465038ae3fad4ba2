#include "crash_report.h"

#include <windows.h>
#include <winternl.h>

#include <cstdlib>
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
HANDLE g_leaving = nullptr;
HANDLE g_reporter = nullptr;

// Reports on a stack of its own: after a stack overflow the faulting thread
// has too little left for Report (a 64-bit handler faulted again in its own
// frame, and the program hung).
DWORD WINAPI Reporter(void *)
{
    HANDLE either[] = {g_crashed, g_leaving};
    if (WaitForMultipleObjects(2, either, FALSE, INFINITE) == WAIT_OBJECT_0)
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

// Wine 8's 64-bit RaiseException takes the system-call path when the
// process's PEB says a debugger is attached (run.sh runs every program as
// crash_watch's debuggee), so that the debugger hears of the exception
// first; on that path the context the unwinder starts from is damaged, and
// the first frame with a frame pointer unwinds to garbage: every C++ throw
// (GCC's x64 runtime raises one per throw) faulted in RtlVirtualUnwind, and
// a test that threw ended the whole program with an access violation. With
// the flag clear the exception is dispatched in the process as without a
// debugger; crash_watch still sees this program start, end and start other
// programs, and this report sees its crashes. 32-bit C++ exceptions use
// DWARF tables and never raise one, so there crash_watch keeps seeing them.
void HideTheDebuggerFromRaiseException()
{
#ifdef _WIN64
    // Through ntdll's own accessor: GCC warns on the header's inline TEB read.
    using GetPeb = PEB *(WINAPI *)();
    const auto getPeb = reinterpret_cast<GetPeb>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetCurrentPeb")));
    if (getPeb != nullptr)
        getPeb()->BeingDebugged = FALSE;
#endif
}

void WatchForCrashes()
{
    HideTheDebuggerFromRaiseException();
    g_crashed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_leaving = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_reporter = CreateThread(nullptr, 0, Reporter, nullptr, 0, nullptr);
    // First in line: before any handler that might swallow the exception.
    AddVectoredExceptionHandler(1, OnException);
    // Registered first, so run last of the exit handlers: the reporter still
    // reports a crash in the others, then ends before ExitProcess would
    // kill it.
    std::atexit(EndCrashReporter);
}

void NoteWhatRuns(const char *what)
{
    std::strncpy(g_running, what, sizeof g_running - 1);
    g_running[sizeof g_running - 1] = '\0';
}

void EndCrashReporter()
{
    SetEvent(g_leaving);
    WaitForSingleObject(g_reporter, INFINITE);
}
