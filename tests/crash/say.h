#pragma once
// Writes a line straight to the standard output handle: the crash programs
// say where they are at points where the C runtime may already be gone (an
// exit handler, a DLL's detach during ExitProcess). Their entries pass only
// on these lines, so that a run that never got there proves nothing.
#include <windows.h>

#include <cstring>

inline void Say(const char *line)
{
    DWORD written = 0;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    WriteFile(out, line, DWORD(std::strlen(line)), &written, nullptr);
    WriteFile(out, "\n", 1, &written, nullptr);
}
