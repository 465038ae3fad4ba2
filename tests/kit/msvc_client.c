/* A client built the way Microsoft's toolchain builds one: MSVC target,
   linked by lld-link against Quorvel.lib, no C runtime. In a prefix without
   the device every export answers -1; the exit code counts those that did
   not. */
#include "quorvel.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

void __stdcall ClientEntry(void)
{
    char buffer[64];
    unsigned long count = 1;
    unsigned failures = 0;
    buffer[0] = 'x';
    failures += USBInit() != -1;
    failures += WritePort1(buffer, 1, 0) != -1;
    failures += WritePort2(buffer, 1, 0) != -1;
    failures += ReadPort1(buffer, sizeof buffer, 10) != -1;
    failures += ReadPort2(buffer, sizeof buffer, 10) != -1;
    failures += ReadPort1Ex(buffer, sizeof buffer, 10, &count) != -1 || count != 0;
    failures += ReadPort2Ex(buffer, sizeof buffer, 10, 0) != -1;
    failures += WritePort1Ex(buffer, 1, 10, &count) != -1;
    failures += WritePort2Ex(buffer, 1, 10, 0) != -1;
    ExitProcess(failures);
}
