// The same application for Clang's MSVC target. This machine has no
// Microsoft C runtime, so it brings its own entry point and writes through
// KERNEL32 alone (an import library made from tests/kit/kernel32.def).
// Prints what USBInit answered and exits 0: the package test runs it
// without the device, the README test with it, and each judges the line.
#include "quorvel.h"

extern "C" {
__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *data, unsigned long size,
                                               unsigned long *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

void __stdcall AppEntry(void)
{
    const unsigned long STD_OUTPUT = 0xFFFFFFF5ul; // STD_OUTPUT_HANDLE, (DWORD)-11
    const int answer = USBInit();
    // Static, so that no copy to the stack calls a memcpy there is none of.
    static const char none[] = "USBInit answered -1\n";
    static const char found[] = "USBInit answered 0\n";
    const char *text = answer == -1 ? none : found;
    const unsigned long size = answer == -1 ? sizeof none - 1 : sizeof found - 1;
    unsigned long written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT), text, size, &written, 0);
    ExitProcess(0);
}
}
