#ifndef QUORVEL_START_TWICE_H
#define QUORVEL_START_TWICE_H
/* A program started with one more try when the first is refused. Under load
 * a 64-bit Wine prefix now and then refuses a CreateProcess with error 1359
 * (ERROR_INTERNAL_ERROR) and takes the next one at once; a start that fails
 * for good (no such file) fails twice, in no time. Every program of the
 * project that starts another goes through this: the runner (crash_watch),
 * quorvel_device's start of itself, the device's control library and the
 * tool tests. C and C++.
 *
 * attempt makes one CreateProcess call with what context holds and answers
 * whether it started the program, its error left for GetLastError. *first
 * is the first try's error (0 when it worked), *second the second's (0 when
 * there was none or it worked). */
#include <windows.h>

typedef BOOL (*QuorvelStartAttempt)(void *context);

static inline BOOL StartTwice(QuorvelStartAttempt attempt, void *context, DWORD *first, DWORD *second)
{
    *first = 0;
    *second = 0;
    if (attempt(context))
        return TRUE;
    *first = GetLastError();
    if (attempt(context))
        return TRUE;
    *second = GetLastError();
    return FALSE;
}

#endif
