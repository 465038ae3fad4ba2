/* Reads until the device's script unplugs it, then fails, so that its
   test prints the device's log, which must end with the unplug. */
#include <windows.h>

#include <stdio.h>

#include "quorvel.h"

int main(void)
{
    unsigned char reply[4];
    unsigned long got = 0;
    int reads;
    if (USBInit() != 0) {
        puts("unplugged: USBInit answered -1");
        return 1;
    }
    /* At most 100 reads of 100 ms: the script unplugs after 300 ms. */
    for (reads = 0; reads < 100; ++reads) {
        if (ReadPort1Ex(reply, sizeof reply, 100, &got) != 0 && GetLastError() != ERROR_TIMEOUT) {
            printf("unplugged: a read failed with error %lu\n", GetLastError());
            return 1;
        }
    }
    puts("unplugged: the device was still there after 100 reads");
    return 2;
}
