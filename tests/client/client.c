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
    int answers[5];
    int i;
    answers[0] = USBInit();
    answers[1] = WritePort1(buffer, 4, 0);
    answers[2] = WritePort2(buffer, 4, 0);
    answers[3] = ReadPort1(buffer, sizeof buffer, 10);
    answers[4] = ReadPort2(buffer, sizeof buffer, 10);
    for (i = 0; i < 5; ++i) {
        printf("call %d answered %d\n", i, answers[i]);
        if (answers[i] != -1)
            ++failures;
    }
    if (failures != 0)
        return 1;
    printf("import_client: every export answered -1\n");
    return 0;
}
