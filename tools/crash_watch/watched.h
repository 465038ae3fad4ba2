#ifndef QUORVEL_WATCHED_H
#define QUORVEL_WATCHED_H
/* The processes crash_watch debugs, by id, with their names for its lines.
 * Their handles are the debug events': the system closes them. */
#include <windows.h>

/* Answers 0 when the table is full. */
int Remember(DWORD id, HANDLE process);
/* Answers whether the process was one the table held. */
int Forget(DWORD id);
/* The process's image path, or "a program". */
const char *NameOf(DWORD id);
HANDLE HandleOf(DWORD id);
/* Ends every process being watched, with status 124: the limit has passed. */
void EndAll(void);

#endif
