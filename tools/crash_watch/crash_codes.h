#ifndef QUORVEL_CRASH_CODES_H
#define QUORVEL_CRASH_CODES_H
/* The exception codes that are crashes, for the test programs' crash report
 * and for crash_watch. Others pass through: C++ exceptions and debugger
 * notices are raised as exceptions too, and are handled. C and C++. */
#include <windows.h>

static inline int IsCrashCode(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case 0xC0000374: /* STATUS_HEAP_CORRUPTION */
    case 0xC0000409: /* STATUS_STACK_BUFFER_OVERRUN, the fast-fail code */
        return 1;
    default:
        return 0;
    }
}

#endif
