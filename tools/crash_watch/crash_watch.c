/* Runs a test program as its debugger, so that every crash in it or in a
 * program it starts is seen, wherever it happens and whoever handles it.
 *
 * Under Wine a crash can end a process with status 0 and no word: the
 * loader swallows a fault in a DLL's entry point (a DLL that faults as the
 * process exits, or as FreeLibrary unloads it), and a tool started by a
 * test ends as if it had succeeded. A debugger sees each such exception
 * before any handler of the program does. This one reports the crashes,
 * lets the program handle them as it would without a debugger, and answers
 * the program's exit status, or the first crash's code if that was 0.
 *
 * It waits for every process it watches, the programs that its program
 * started included: a command that leaves one running is not for it.
 * With --until-exit it ends with its program instead, and lets what the
 * program left running go on unwatched: the kit's test harness runs a
 * program that may plug in a virtual device of its own, which the harness
 * unplugs after it.
 *
 * Usage: crash_watch [--until-exit] PROGRAM [ARGUMENTS...] (the rest of
 * the command line is passed on as it stands). */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "crash_codes.h"

/* The command line after this program's own name. */
static char *Rest(char *line)
{
    if (*line == '"') {
        ++line;
        while (*line && *line != '"')
            ++line;
        if (*line)
            ++line;
    } else {
        while (*line && *line != ' ' && *line != '\t')
            ++line;
    }
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

/* The processes being debugged, by id, with their names for the report. */
#define MAX_PROCESSES 64
static struct {
    DWORD id;
    char name[MAX_PATH];
} g_processes[MAX_PROCESSES];

/* Answers 0 when the table is full. */
static int Remember(DWORD id, HANDLE process)
{
    int i;
    for (i = 0; i < MAX_PROCESSES; ++i) {
        if (g_processes[i].id == 0) {
            DWORD size = MAX_PATH;
            g_processes[i].id = id;
            if (!QueryFullProcessImageNameA(process, 0, g_processes[i].name, &size))
                strcpy(g_processes[i].name, "a program");
            return 1;
        }
    }
    return 0;
}

static const char *NameOf(DWORD id)
{
    int i;
    for (i = 0; i < MAX_PROCESSES; ++i)
        if (g_processes[i].id == id)
            return g_processes[i].name;
    return "a program";
}

/* Answers whether the process was one the table held. */
static int Forget(DWORD id)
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

int main(void)
{
    static const char UNTIL_EXIT[] = "--until-exit";
    char *command = Rest(GetCommandLineA());
    int untilExit = 0;
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    DWORD status = 0;
    DWORD firstCrash = 0;
    int running = 0;
    int untracked = 0; /* started while the table was full */

    if (strncmp(command, UNTIL_EXIT, sizeof UNTIL_EXIT - 1) == 0 &&
        (command[sizeof UNTIL_EXIT - 1] == ' ' || command[sizeof UNTIL_EXIT - 1] == '\t')) {
        untilExit = 1;
        command = Rest(command);
    }
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    /* Under load a 64-bit prefix now and then refuses a start with error
     * 1359 (ERROR_INTERNAL_ERROR), and the next start works: one more try,
     * then the program is reported as not started, with both errors. */
    if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, DEBUG_PROCESS, NULL, NULL, &si, &pi)) {
        DWORD first = GetLastError();
        if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, DEBUG_PROCESS, NULL, NULL, &si, &pi)) {
            printf("crash_watch: cannot start %s: error %lu, and error %lu on a second try\n", command, first,
                   GetLastError());
            return 127;
        }
        /* On standard error: the program's own output, which the kit's
         * checks compare line for line, stays the program's alone. */
        fprintf(stderr, "crash_watch: %s did not start (error %lu); started on a second try\n", command, first);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    do {
        DEBUG_EVENT event;
        DWORD answer = DBG_CONTINUE;
        if (!WaitForDebugEvent(&event, INFINITE)) {
            printf("crash_watch: lost its program: error %lu\n", GetLastError());
            return 126;
        }
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            ++running;
            if (!Remember(event.dwProcessId, event.u.CreateProcessInfo.hProcess))
                ++untracked;
            if (event.u.CreateProcessInfo.hFile != NULL)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            /* Only the end of a process whose start was seen counts. Counted
             * blindly, an end without a start (as Wine may report a child
             * that died while it was being made) would end the watch while
             * the program still runs, and the program with it (the debugger's
             * end kills what it debugs): its output cut short, status 0. */
            if (Forget(event.dwProcessId)) {
                --running;
            } else if (untracked > 0) {
                --untracked;
                --running;
            } else {
                fprintf(stderr, "crash_watch: process %lu ended, but it was never seen to start: not counted\n",
                        event.dwProcessId);
            }
            if (event.dwProcessId == pi.dwProcessId) {
                status = event.u.ExitProcess.dwExitCode;
                /* What it left running goes on when this watch ends. */
                if (untilExit && running > 0 && DebugSetProcessKillOnExit(FALSE))
                    running = 0;
            }
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile != NULL)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD *record = &event.u.Exception.ExceptionRecord;
            /* Breakpoints (the loader's first among them) are the debugger's
             * to take; everything else goes back to the program. */
            if (record->ExceptionCode == EXCEPTION_BREAKPOINT || record->ExceptionCode == 0x4000001F)
                break;
            answer = DBG_EXCEPTION_NOT_HANDLED;
            if (event.u.Exception.dwFirstChance && IsCrashCode(record->ExceptionCode)) {
                printf("crash_watch: %s crashed: exception 0x%08lX at %p\n", NameOf(event.dwProcessId),
                       record->ExceptionCode, record->ExceptionAddress);
                fflush(stdout);
                if (firstCrash == 0)
                    firstCrash = record->ExceptionCode;
            }
            break;
        }
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
    } while (running > 0);
    return (int)(status != 0 ? status : firstCrash);
}
