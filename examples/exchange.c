/* The typical exchange with the device: find it, send a command, read the
   answer with a time-out. Prints each step and what it answered. */
#include <stdio.h>
#include <string.h>

#include "quorvel.h"

int main(void)
{
    const char command[] = "hello";
    const unsigned long length = (unsigned long)strlen(command);
    char answer[64];

    if (USBInit() != 0) {
        printf("USBInit: no device found\n");
        return 1;
    }
    printf("USBInit: device found\n");

    if (WritePort1(command, length, 0) != 0) {
        printf("WritePort1: failed\n");
        return 1;
    }
    printf("WritePort1: %lu bytes sent: %s\n", length, command);

    memset(answer, 0, sizeof answer);
    if (ReadPort1(answer, length, 2000) != 0) {
        printf("ReadPort1: no answer within 2000 ms\n");
        return 1;
    }
    printf("ReadPort1: %lu bytes received: %.*s\n", length, (int)length, answer);
    return 0;
}
