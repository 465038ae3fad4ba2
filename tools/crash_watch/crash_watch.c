/* Runs a test program as its debugger, so that every crash in it or in a
 * program it starts is seen, wherever it happens.
 *
 * A crash is an exception with a crash code (crash_codes.h) that the
 * program did not handle: the debugger hears of it a second time, after
 * every handler of the program declined it. One that a handler took (a
 * program that handles its own access violation, IsBadReadPtr inside
 * KERNEL32) is not a crash. But under Wine a crash can also end a process
 * with status 0 and no second chance: the loader swallows a fault in a
 * DLL's entry point (a DLL that faults as the process exits, or as
 * FreeLibrary unloads it), and a tool started by a test ends as if it had
 * succeeded. Such a fault is raised on the thread that holds the loader's
 * lock, which this debugger reads in the process at the exception's first
 * chance (loader_lock.h): there a crash code is a crash at once. This one
 * reports the crashes, lets the program handle its exceptions as it would
 * without a debugger, and answers the program's exit status, or the first
 * crash's code if that was 0.
 *
 * It waits for every process it watches, the programs that its program
 * started included: a command that leaves one running is not for it.
 * With --until-exit it ends with its program instead, and lets what the
 * program left running go on unwatched: the kit's test harness runs a
 * program that may plug in a virtual device of its own, which the harness
 * unplugs after it.
 *
 * The program's standard output and error come through pipes of this
 * runner's (relay.c), passed on as they come, and its lines tell the
 * runner where the program is (story.c): the GoogleTest test that runs,
 * and, with --closing-line TEXT, whether the line starting with TEXT came.
 * Under Wine a process whose Wine side dies of a signal ends with status 0
 * and no exception, its output cut short: a status 0 in the middle of a
 * test, or without the closing line, fails.
 *
 * With --limit SECONDS it ends every process it watches once that long has
 * passed, the one clock of a run, and names the test that ran; a test that
 * says it goes on (a line "[ GOING ON ]": tests/main/going_on.h) has
 * --grace SECONDS from then (60 unless told).
 *
 * It is the runner of every Windows program of the suite (scripts/wine/
 * run.sh) and of the kit's quorvel_add_device_test, and its last line, on
 * standard error (the program's standard output stays its own: the kit's
 * checks compare it line for line), is the run's verdict, which both read
 * (WHERE is " in TEST" or " after TEST" for a GoogleTest program):
 *   crash_watch: passed: PROGRAM ended with status 0[ after its closing line 'LINE']
 *   crash_watch: failed: PROGRAM crashed (exception 0x... at ..., ...), status N[WHERE]
 *   crash_watch: failed: PROGRAM ended at its limit of N s[WHERE]
 *   crash_watch: failed: PROGRAM ended with status N[WHERE]
 *   crash_watch: failed: PROGRAM ended without its closing line[WHERE]
 *   crash_watch: failed: PROGRAM cannot start: error N, and error M on a second try
 * and its exit status is the program's, or the first crash's code when that
 * was 0 (124 at the limit, 1 without the closing line, 127 when it never
 * started).
 *
 * Usage: crash_watch [--until-exit] [--limit SECONDS] [--grace SECONDS]
 *                    [--closing-line TEXT] PROGRAM [ARGUMENTS...]
 * (the rest of the command line is passed on as it stands). */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "command_line.h"
#include "crash_rule.h"
#include "relay.h"
#include "watched.h"
#include "start_twice.h"

struct Start {
    char *command;
    STARTUPINFOA *si;
    PROCESS_INFORMATION *pi;
};

static BOOL StartDebugged(void *context)
{
    const struct Start *start = (const struct Start *)context;
    return CreateProcessA(NULL, start->command, NULL, NULL, TRUE, DEBUG_PROCESS, NULL, NULL, start->si, start->pi);
}

/* What the ended processes leave: how long a watch waits for the end of
 * what it ended at the limit. */
#define ENDING_MS 10000
/* How often the program's output is passed on while no debug event comes:
 * soon after it wrote, less often while it is quiet. */
#define POLL_MIN_MS 5
#define POLL_MAX_MS 50
/* How long a test that says it goes on (story.h) is given from then, unless
 * --grace says otherwise: a long test of the suite says so every 5 s. */
#define GRACE_S 60

/* Whether WaitForDebugEvent's failure was its time-out. */
static int TimedOut(void)
{
    const DWORD error = GetLastError();
    return error == ERROR_SEM_TIMEOUT || error == WAIT_TIMEOUT || error == 0;
}

/* The run's verdict, the last line, on standard error. */
static int Verdict(const char *program, const struct Story *story, DWORD status, DWORD firstCrash,
                   const char *crashLine, int endedAtLimit, unsigned long limitSeconds)
{
    char where[STORY_NAME + 10];
    StoryWhere(story, where, sizeof where);
    if (endedAtLimit) {
        fprintf(stderr, "crash_watch: failed: %s ended at its limit of %lu s%s%s\n", program, limitSeconds,
                story->wentOn != 0 ? " and its grace after it last said it went on" : "", where);
        return 124;
    }
    if (firstCrash != 0) {
        fprintf(stderr, "crash_watch: failed: %s crashed (%s), status %lu%s\n", program, crashLine, status, where);
        return (int)status;
    }
    if (status != 0) {
        fprintf(stderr, "crash_watch: failed: %s ended with status %lu%s\n", program, status, where);
        return (int)status;
    }
    /* Status 0 in the middle of a test, or without the closing line: under
     * Wine a process whose Wine side dies of a signal ends so, with no
     * Windows exception and its output cut short. */
    if (story->running[0] != '\0' || (story->closingLine != NULL && story->closing[0] == '\0')) {
        fprintf(stderr, "crash_watch: failed: %s ended without its closing line%s\n", program, where);
        return 1;
    }
    if (story->closingLine != NULL)
        fprintf(stderr, "crash_watch: passed: %s ended with status 0 after its closing line '%s'\n", program,
                story->closing);
    else
        fprintf(stderr, "crash_watch: passed: %s ended with status 0\n", program);
    return 0;
}

int main(void)
{
    char *command = Rest(GetCommandLineA());
    int untilExit = 0;
    unsigned long limitSeconds = 0, graceSeconds = GRACE_S;
    const char *closingLine = NULL;
    char *value;
    ULONGLONG deadline = 0, wentOn = 0;
    int endedAtLimit = 0;
    char program[MAX_PATH];
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    struct Start start;
    struct Story story;
    struct Relay relay;
    DWORD first = 0, second = 0;
    DWORD status = 0;
    DWORD firstCrash = 0;
    DWORD poll = POLL_MIN_MS;
    char crashLine[MAX_PATH + 100] = "";
    int running = 0;
    int untracked = 0; /* started while the table was full */

    for (;;) {
        if (TakeOption(&command, "--until-exit")) {
            untilExit = 1;
        } else if ((value = TakeValue(&command, "--limit")) != NULL) {
            limitSeconds = strtoul(value, NULL, 10);
        } else if ((value = TakeValue(&command, "--grace")) != NULL) {
            graceSeconds = strtoul(value, NULL, 10);
        } else if ((value = TakeValue(&command, "--closing-line")) != NULL) {
            closingLine = value;
        } else {
            break;
        }
    }
    FirstWord(command, program, sizeof program);
    StoryBegin(&story, closingLine);
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    if (!RelayOpen(&relay, &story, &si)) {
        fprintf(stderr, "crash_watch: failed: %s cannot start: no pipe for its output (error %lu)\n",
                BaseName(program), GetLastError());
        return 127;
    }
    start.command = command;
    start.si = &si;
    start.pi = &pi;
    if (!StartTwice(StartDebugged, &start, &first, &second)) {
        RelayFinish(&relay);
        fprintf(stderr, "crash_watch: failed: %s cannot start: error %lu, and error %lu on a second try\n", BaseName(program),
               first, second);
        return 127;
    }
    RelayStarted(&relay);
    /* On standard error: the program's own output, which the kit's checks
     * compare line for line, stays the program's alone. */
    if (first != 0)
        fprintf(stderr, "crash_watch: %s did not start (error %lu); started on a second try\n", BaseName(program),
                first);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (limitSeconds > 0)
        deadline = GetTickCount64() + 1000ULL * limitSeconds;

    do {
        DEBUG_EVENT event;
        DWORD answer = DBG_CONTINUE;
        DWORD wait = poll;
        const ULONGLONG now = GetTickCount64();
        /* A test that says it goes on has its grace from then. */
        if (deadline != 0 && !endedAtLimit && story.wentOn != wentOn) {
            wentOn = story.wentOn;
            if (wentOn + 1000ULL * graceSeconds > deadline)
                deadline = wentOn + 1000ULL * graceSeconds;
        }
        if (deadline != 0 && now >= deadline) {
            if (endedAtLimit)
                break;
            /* The limit: everything ends; the ends are still waited for, a
             * while, so that what they leave is reported. */
            endedAtLimit = 1;
            EndAll();
            deadline = now + ENDING_MS;
            continue;
        }
        if (deadline != 0 && deadline - now < wait)
            wait = (DWORD)(deadline - now);
        if (!WaitForDebugEvent(&event, wait)) {
            if (!TimedOut()) {
                RelayFinish(&relay);
                fprintf(stderr, "crash_watch: failed: %s lost: error %lu\n", BaseName(program), GetLastError());
                return 126;
            }
            poll = RelayMove(&relay) > 0 ? POLL_MIN_MS : (poll * 2 > POLL_MAX_MS ? POLL_MAX_MS : poll * 2);
            continue;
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
            if (IsCrash(&event, HandleOf(event.dwProcessId))) {
                printf("crash_watch: %s crashed: exception 0x%08lX at %p%s\n", NameOf(event.dwProcessId),
                       record->ExceptionCode, record->ExceptionAddress,
                       event.u.Exception.dwFirstChance ? " inside the loader (a DLL's entry point)" : ", unhandled");
                fflush(stdout);
                if (firstCrash == 0) {
                    firstCrash = record->ExceptionCode;
                    snprintf(crashLine, sizeof crashLine, "exception 0x%08lX at %p in %s%s", record->ExceptionCode,
                             record->ExceptionAddress, BaseName(NameOf(event.dwProcessId)),
                             event.u.Exception.dwFirstChance ? ", inside the loader" : ", unhandled");
                }
            }
            break;
        }
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
        RelayMove(&relay);
    } while (running > 0);

    /* Everything the watched processes wrote is in the pipes now. */
    RelayFinish(&relay);
    if (status == 0)
        status = firstCrash;
    fflush(stdout);
    return Verdict(BaseName(program), &story, status, firstCrash, crashLine, endedAtLimit, limitSeconds);
}
