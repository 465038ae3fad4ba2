/* Includes the public header and calls every export; compiled as C and as
   C++ under each standard with warnings as errors. */
#include "quorvel.h"

int QuorvelCallsEveryExport(void);

int QuorvelCallsEveryExport(void)
{
    char buffer[64];
    const char command[] = "hello";
    int failures = 0;
    failures += USBInit() != 0;
    failures += WritePort1(command, 5, 0) != 0;
    failures += WritePort2(command, 5, 0) != 0;
    failures += ReadPort1(buffer, sizeof buffer, 100) != 0;
    failures += ReadPort2(buffer, sizeof buffer, 0xFFFFFFFFul) != 0;
    return failures;
}
