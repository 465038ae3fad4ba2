/* Finds the device, then waits on a read with no time-out that the device
   never answers: the test's time-out must end it. */
#include <stdio.h>

#include "quorvel.h"

int main(void)
{
    unsigned char reply[4];
    if (USBInit() != 0) {
        puts("hangs: USBInit answered -1");
        return 1;
    }
    puts("hangs: device found, reading with no time-out");
    fflush(stdout);
    ReadPort1(reply, sizeof reply, QUORVEL_INFINITE);
    puts("hangs: the read returned");
    return 1;
}
