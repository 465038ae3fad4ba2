/*
 * Prints the one-line errors with their exit codes and gives long-running commands a clock, a
 * console check and Ctrl-C as an event they can poll.
 */
#include "console.h"

#include <cstdio>

#include "exit_codes.h"

namespace {

HANDLE interrupt = nullptr;

BOOL WINAPI OnControl(DWORD)
{
    SetEvent(interrupt);
    // TRUE marks Ctrl-C as handled, so the default handler does not end the process.
    return TRUE;
}

} // namespace

int UsageError(const std::string &message)
{
    std::fprintf(stderr, "quorvel: %s\n", message.c_str());
    return EXIT_USAGE;
}

int Failure(const std::string &message)
{
    std::fprintf(stderr, "quorvel: %s\n", message.c_str());
    return EXIT_FAILED;
}

HANDLE InterruptEvent()
{
    if (interrupt == nullptr) {
        interrupt = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // Registered after the event is made, because OnControl may run at once.
        SetConsoleCtrlHandler(OnControl, TRUE);
    }
    return interrupt;
}

bool Interrupted()
{
    // A zero wait only polls; the manual-reset event stays set, so later calls answer true too.
    return WaitForSingleObject(InterruptEvent(), 0) == WAIT_OBJECT_0;
}

std::string Timestamp()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

bool StderrIsConsole()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

double Now()
{
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    return double(count.QuadPart) / double(frequency.QuadPart);
}
