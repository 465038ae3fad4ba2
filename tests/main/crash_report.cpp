#include "crash_report.h"

#include <windows.h>
#include <winternl.h>

#include <cstdlib>
#include <cstring>

#include "crash_codes.h"
#include "loader_lock.h"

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

// Hands the crash to the reporter, or reports it here once the reporter is
// gone. Kept to a few calls and a small frame, for the same reason.
void Take(const EXCEPTION_RECORD *record)
{
    if (InterlockedCompareExchange(&g_taken, 1, 0) == 0) {
        g_code = record->ExceptionCode;
        g_address = ULONG_PTR(record->ExceptionAddress);
        SetEvent(g_crashed);
    }
    // The reporter ends the process. As the process exits (a DLL's detach)
    // the reporter has been ended already, and this thread reports itself.
    WaitForSingleObject(g_reporter, INFINITE);
    Report(g_code, g_address);
}

PEB *Peb()
{
    // Through ntdll's own accessor: GCC warns on the header's inline TEB read.
    using GetPeb = PEB *(WINAPI *)();
    static const auto getPeb = reinterpret_cast<GetPeb>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetCurrentPeb")));
    return getPeb != nullptr ? getPeb() : nullptr;
}

// Whether this thread holds the loader's lock: it runs a DLL's entry point,
// where the loader takes any exception and goes on (loader_lock.h).
bool InTheLoader()
{
    PEB *peb = Peb();
    if (peb == nullptr)
        return true;
    const char *lock = *reinterpret_cast<char *const *>(reinterpret_cast<const char *>(peb) + QUORVEL_PEB_LOADER_LOCK);
    return lock != nullptr &&
           DWORD(*reinterpret_cast<const ULONG_PTR *>(lock + QUORVEL_CS_OWNER)) == GetCurrentThreadId();
}

// First in line. A crash code inside the loader is a crash now, since the
// loader's handler would swallow it; elsewhere the program's own handlers
// get their turn, and OnUnhandled hears of what none of them took.
LONG CALLBACK OnException(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    if (IsCrashCode(record->ExceptionCode) && InTheLoader())
        Take(record);
    return EXCEPTION_CONTINUE_SEARCH;
}

// The unhandled-exception filter. Wine calls it only while the PEB says no
// debugger is attached: under crash_watch (32-bit, or a 64-bit program once
// it shows the debugger again) the debugger hears of the unhandled
// exception instead, and names it.
LONG WINAPI OnUnhandled(EXCEPTION_POINTERS *info)
{
    if (IsCrashCode(info->ExceptionRecord->ExceptionCode))
        Take(info->ExceptionRecord);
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
//
// Wine also tells the debugger of an exception only while the flag is set:
// with it clear, crash_watch hears of nothing in this program. So the flag is
// clear only while the tests run, where this report is alive to see each
// crash, and set again after the closing line (ShowTheDebugger): as the
// process exits this report's thread is gone, and a detach that overflowed
// its stack then ended the 64-bit program with status 0 and no word, its
// report faulting again on the little stack left (4 of 5 e2e_tests shards
// passed so).
//
// So this report is the judge only where the runner cannot see: while the
// flag is clear, or in a program run without the runner. Where the runner
// sees the program (32-bit, or 64-bit once the flag is set again) it is the
// one judge, and this report stands down.
namespace {
BOOLEAN g_debugged = FALSE; // the flag as the program started
PVOID g_first = nullptr;    // the vectored handler, while it is installed

bool DebuggerSees()
{
    PEB *peb = Peb();
    return peb != nullptr && peb->BeingDebugged;
}

void StandDown()
{
    if (g_first == nullptr)
        return;
    RemoveVectoredExceptionHandler(g_first);
    g_first = nullptr;
    SetUnhandledExceptionFilter(nullptr);
    EndCrashReporter();
}
} // namespace

void HideTheDebuggerFromRaiseException()
{
#ifdef _WIN64
    PEB *peb = Peb();
    if (peb == nullptr)
        return;
    g_debugged = peb->BeingDebugged;
    peb->BeingDebugged = FALSE;
#endif
}

void ShowTheDebugger()
{
    PEB *peb = Peb();
    if (peb == nullptr || !g_debugged)
        return;
    peb->BeingDebugged = TRUE;
    StandDown();
}

void WatchForCrashes()
{
    HideTheDebuggerFromRaiseException();
    if (DebuggerSees())
        return;
    g_crashed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_leaving = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_reporter = CreateThread(nullptr, 0, Reporter, nullptr, 0, nullptr);
    // First in line: before the loader's handler, which would swallow it.
    g_first = AddVectoredExceptionHandler(1, OnException);
    SetUnhandledExceptionFilter(OnUnhandled);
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
    if (g_reporter == nullptr)
        return;
    SetEvent(g_leaving);
    WaitForSingleObject(g_reporter, INFINITE);
}
