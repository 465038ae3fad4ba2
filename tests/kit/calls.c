/* Includes the public header and calls every export; compiled as C and as
   C++ under each standard with warnings as errors. The function types must
   match the declarations: a mismatch is an error in C++ and, with
   -Werror, in C. */
#include "quorvel.h"

int QuorvelCallsEveryExport(void);
int QuorvelTypesMatch(void);

int QuorvelTypesMatch(void)
{
    QuorvelReadPort1Proc read1 = &ReadPort1;
    QuorvelReadPort2Proc read2 = &ReadPort2;
    QuorvelWritePort1Proc write1 = &WritePort1;
    QuorvelWritePort2Proc write2 = &WritePort2;
    QuorvelUSBInitProc init = &USBInit;
    char buffer[4];
    return init() + read1(buffer, 4, QUORVEL_INFINITE) + read2(buffer, 4, 0) + write1(buffer, 4, 0) +
           write2(buffer, 4, 0);
}

int QuorvelCallsEveryExport(void)
{
    char buffer[64];
    const char command[] = "hello";
    int failures = 0;
    failures += USBInit() != 0;
    failures += WritePort1(command, 5, 0) != 0;
    failures += WritePort2(command, 5, 0) != 0;
    failures += ReadPort1(buffer, sizeof buffer, 100) != 0;
    failures += ReadPort2(buffer, sizeof buffer, QUORVEL_INFINITE) != 0;
    return failures;
}
