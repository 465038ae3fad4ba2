/* Sends and reads back until the device's script unplugs it, then fails,
   so that its test prints the device's log, which must end with the
   unplug. */
#include <windows.h>

#include <stdio.h>

#include "quorvel.h"

int main(void)
{
    unsigned char message[4] = {1, 2, 3, 4};
    unsigned char reply[4];
    unsigned long got = 0;
    int round;
    if (USBInit() != 0) {
        puts("unplugged: USBInit answered -1");
        return 1;
    }
    /* The script unplugs after two round trips; the third cannot be made. */
    for (round = 0; round < 10; ++round) {
        if (WritePort1Ex(message, sizeof message, 5000, &got) != 0) {
            printf("unplugged: a write failed with error %lu\n", GetLastError());
            return 1;
        }
        if (ReadPort1Ex(reply, sizeof reply, 5000, &got) != 0) {
            printf("unplugged: a read failed with error %lu\n", GetLastError());
            return 1;
        }
    }
    puts("unplugged: the device was still there after 10 round trips");
    return 2;
}
