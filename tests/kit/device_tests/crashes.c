/* Finds the device, then crashes; its own handler of the crash ends it
   with status 0, as a program whose crash Wine lets pass would end. */
#include <windows.h>

#include <stdio.h>

#include "quorvel.h"

static LONG WINAPI EndQuietly(EXCEPTION_POINTERS *exception)
{
    (void)exception;
    ExitProcess(0);
    return EXCEPTION_CONTINUE_SEARCH;
}

int main(void)
{
    volatile int *nowhere = NULL;
    if (USBInit() != 0) {
        puts("crashes: USBInit answered -1");
        return 1;
    }
    puts("crashes: device found, writing through a null pointer");
    fflush(stdout);
    SetUnhandledExceptionFilter(EndQuietly);
    *nowhere = 1;
    return 0;
}
