#ifndef QUORVEL_CRASH_RULE_H
#define QUORVEL_CRASH_RULE_H
/* Whether an exception the debugger hears of is a crash: a crash code
 * (crash_codes.h) that no handler of the program took (its second chance),
 * or one raised inside the loader, which would swallow it (loader_lock.h).
 * One whose side cannot be told is taken for a crash, and said so on
 * standard error: a crash let pass costs more than a false alarm. */
#include <windows.h>

int IsCrash(const DEBUG_EVENT *event, HANDLE process);

#endif
