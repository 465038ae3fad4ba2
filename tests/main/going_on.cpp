#include "going_on.h"

#include <windows.h>

#include <cstdio>

#include "going_on_line.h"

void SayItGoesOn()
{
    static ULONGLONG said = 0;
    const ULONGLONG now = GetTickCount64();
    if (said != 0 && now - said < GOING_ON_EVERY_MS)
        return;
    said = now;
    // After what the C runtime holds, so that the line starts a line; then
    // straight to the handle, which takes no buffer of the runtime's.
    std::fflush(stdout);
    static const char line[] = QUORVEL_GOING_ON " the test goes on\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, sizeof line - 1, &written, nullptr);
}
