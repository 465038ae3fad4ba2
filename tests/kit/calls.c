/* Includes the public header and calls every export; compiled as C and as
   C++ under each standard with warnings as errors. The function types must
   match the declarations: a mismatch is an error in C++ and, with
   -Werror, in C. */
#include <stddef.h>

#include "quorvel.h"

/* Checks the public header from two sides. One function stores each export's address in a pointer
   of its published type and calls through the pointers; the other calls the exports by name, in
   the order a program would use them, and counts the calls that did not answer as expected. They
   share no state, and the second answers 0 when every check held. */
int QuorvelCallsEveryExport(void);
int QuorvelTypesMatch(void);

int QuorvelTypesMatch(void)
{
    QuorvelReadPort1Proc read1 = &ReadPort1;
    QuorvelReadPort2Proc read2 = &ReadPort2;
    QuorvelWritePort1Proc write1 = &WritePort1;
    QuorvelWritePort2Proc write2 = &WritePort2;
    QuorvelUSBInitProc init = &USBInit;
    QuorvelReadPort1ExProc read1Ex = &ReadPort1Ex;
    QuorvelReadPort2ExProc read2Ex = &ReadPort2Ex;
    QuorvelWritePort1ExProc write1Ex = &WritePort1Ex;
    QuorvelWritePort2ExProc write2Ex = &WritePort2Ex;
    QuorvelGetDevicePathProc list = &GetDevicePath;
    QuorvelOpenSessionProc open = &OpenSession;
    QuorvelOpenSessionPathProc openPath = &OpenSessionPath;
    QuorvelReadSessionPortProc readSession = &ReadSessionPort;
    QuorvelWriteSessionPortProc writeSession = &WriteSessionPort;
    QuorvelCloseSessionProc close = &CloseSession;
    QuorvelWaitForDeviceProc wait = &WaitForDevice;
    QuorvelStartSessionStreamProc start = &StartSessionStream;
    QuorvelReadSessionStreamProc readStream = &ReadSessionStream;
    QuorvelStopSessionStreamProc stop = &StopSessionStream;
    /* Set before the calls because C and C++ leave the order of the operands of + open: whichever
       call runs first, count and session hold defined values. */
    char buffer[4];
    unsigned long count = 0;
    QuorvelSession session = NULL;
    return init() + read1(buffer, 4, QUORVEL_INFINITE) + read2(buffer, 4, 0) + write1(buffer, 4, 0) +
           write2(buffer, 4, 0) + read1Ex(buffer, 4, 0, &count) + read2Ex(buffer, 4, 0, &count) +
           write1Ex(buffer, 4, QUORVEL_INFINITE, &count) + write2Ex(buffer, 4, 0, NULL) +
           list(0, buffer, 4, &count) + open(0, &session) + openPath(NULL, &session) +
           readSession(session, 1, buffer, 4, 0, &count) + writeSession(session, 2, buffer, 4, 0, NULL) +
           start(session, 1, 4, 2) + readStream(session, 1, buffer, 4, 0, &count) + stop(session, 1, NULL) +
           close(session) + wait(0, &count);
}

int QuorvelCallsEveryExport(void)
{
    char buffer[64];
    const char command[] = "hello";
    unsigned long received = 0, sent = 0;
    int failures = 0;
    /* Each comparison gives 0 or 1, so failures counts failed checks, not error codes. */
    failures += USBInit() != 0;
    failures += WritePort1(command, 5, 0) != 0;
    failures += WritePort2(command, 5, 0) != 0;
    failures += ReadPort1(buffer, sizeof buffer, 100) != 0;
    failures += ReadPort2(buffer, sizeof buffer, QUORVEL_INFINITE) != 0;
    /* Success with nothing received also counts, and a call that fails adds one, not two, since ||
       yields a single 0 or 1. */
    failures += ReadPort1Ex(buffer, sizeof buffer, 100, &received) != 0 || received == 0;
    failures += ReadPort2Ex(buffer, sizeof buffer, 100, NULL) != 0;
    /* 5 leaves out the terminating null, as command is 6 bytes long. */
    failures += WritePort1Ex(command, 5, 100, &sent) != 0 || sent != 5;
    failures += WritePort2Ex(command, 5, QUORVEL_INFINITE, NULL) != 0;
    {
        char path[256];
        unsigned long openError = 0, index = 0;
        QuorvelSession session = NULL;
        /* The index found here picks the device for both GetDevicePath and OpenSession below. */
        failures += WaitForDevice(1000, &index) != 0;
        failures += GetDevicePath(index, path, sizeof path, &openError) != 0 || openError != 0;
        failures += OpenSession(index, &session) != 0;
        failures += WriteSessionPort(session, 1, command, 5, 100, &sent) != 0;
        failures += ReadSessionPort(session, 1, buffer, sizeof buffer, 100, &received) != 0;
        {
            unsigned long left = 0;
            failures += StartSessionStream(session, 1, sizeof buffer, 2) != 0;
            /* Stop sets left, the number of reads still to make: with left at 2 the loop reads
               twice, with 0 not at all. */
            failures += StopSessionStream(session, 1, &left) != 0;
            for (; left > 0; --left)
                failures += ReadSessionStream(session, 1, buffer, sizeof buffer, 0, &received) != 0;
        }
        failures += CloseSession(session) != 0;
        /* Needs the path filled in above. If the open fails, || skips the close, so a handle that
           was not opened again is not closed twice. */
        failures += OpenSessionPath(path, &session) != 0 || CloseSession(session) != 0;
    }
    return failures;
}
