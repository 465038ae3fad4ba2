/* An application linked against Quorvel through its import library and
   header, run in a Wine prefix that has no such device: every call must
   resolve, run and answer -1. Exits 0, with a closing line, when all of
   them did. */
#include <stdio.h>

#include "quorvel.h"

int main(void)
{
    char buffer[16] = {0};
    int failures = 0;
    unsigned long count = 1;
    int answers[16];
    int i;
    QuorvelSession session = NULL;
    char path[256];
    answers[0] = USBInit();
    answers[1] = WritePort1(buffer, 4, 0);
    answers[2] = WritePort2(buffer, 4, 0);
    answers[3] = ReadPort1(buffer, sizeof buffer, 10);
    answers[4] = ReadPort2(buffer, sizeof buffer, 10);
    answers[5] = WritePort1Ex(buffer, 4, 10, &count);
    answers[6] = WritePort2Ex(buffer, 4, 10, NULL);
    answers[7] = ReadPort1Ex(buffer, sizeof buffer, 10, &count);
    answers[8] = ReadPort2Ex(buffer, sizeof buffer, 10, NULL);
    /* No entry of that number, even where a registration that opens
       nothing is left in the prefix. */
    answers[9] = GetDevicePath(1000, path, sizeof path, &count);
    answers[10] = OpenSession(0, &session);
    answers[11] = OpenSessionPath(NULL, &session);
    answers[12] = ReadSessionPort(session, 1, buffer, sizeof buffer, 10, &count);
    answers[13] = WriteSessionPort(session, 1, buffer, 4, 10, &count);
    answers[14] = CloseSession(session);
    answers[15] = WaitForDevice(10, &count);
    for (i = 0; i < 16; ++i) {
        printf("call %d answered %d\n", i, answers[i]);
        if (answers[i] != -1)
            ++failures;
    }
    if (failures != 0)
        return 1;
    printf("import_client: every export answered -1\n");
    return 0;
}
