#include "watched.h"

#include <string.h>

/* The processes being debugged, by id, with their names for the report. */
#define MAX_PROCESSES 64
static struct {
    DWORD id;
    HANDLE process; /* the debug event's: the system closes it */
    char name[MAX_PATH];
} g_processes[MAX_PROCESSES];

/* Answers 0 when the table is full. */
int Remember(DWORD id, HANDLE process)
{
    int i;
    for (i = 0; i < MAX_PROCESSES; ++i) {
        if (g_processes[i].id == 0) {
            DWORD size = MAX_PATH;
            g_processes[i].id = id;
            g_processes[i].process = process;
            if (!QueryFullProcessImageNameA(process, 0, g_processes[i].name, &size))
                strcpy(g_processes[i].name, "a program");
            return 1;
        }
    }
    return 0;
}

const char *NameOf(DWORD id)
{
    int i;
    for (i = 0; i < MAX_PROCESSES; ++i)
        if (g_processes[i].id == id)
            return g_processes[i].name;
    return "a program";
}

HANDLE HandleOf(DWORD id)
{
    int i;
    for (i = 0; i < MAX_PROCESSES; ++i)
        if (g_processes[i].id == id)
            return g_processes[i].process;
    return NULL;
}

/* Answers whether the process was one the table held. */
int Forget(DWORD id)
{
    int i, known = 0;
    for (i = 0; i < MAX_PROCESSES; ++i) {
        if (g_processes[i].id == id) {
            g_processes[i].id = 0;
            known = 1;
        }
    }
    return known;
}

/* Ends every process being watched: the limit has passed. */
void EndAll(void)
{
    int i;
    for (i = 0; i < MAX_PROCESSES; ++i)
        if (g_processes[i].id != 0 && g_processes[i].process != NULL)
            TerminateProcess(g_processes[i].process, 124);
}
