#include "crash_rule.h"

#include <winternl.h>

#include <stdio.h>

#include "crash_codes.h"
#include "loader_lock.h"

/* Reads a pointer-sized value of the process: 4 bytes wide or 8. */
static int ReadValue(HANDLE process, ULONG_PTR address, size_t width, ULONG_PTR *value)
{
    SIZE_T got = 0;
    *value = 0;
    return address != 0 && ReadProcessMemory(process, (void *)address, value, width, &got) && got == width;
}

/* Whether the thread holds the loader's lock of its process (loader_lock.h):
 * 1 it does, 0 it does not, -1 it cannot be read. A 32-bit program in a
 * 64-bit prefix keeps its own lock, in a 32-bit PEB of the 32-bit layout.
 * Windows names that PEB in ProcessWow64Information; Wine 8 answers only
 * TRUE there for another process, and keeps the 32-bit PEB one page after
 * the 64-bit one (read so in its WoW64 prefixes: the lock's owner there is
 * the thread whose DLL's detach overflowed its stack). */
static int InLoader(HANDLE process, DWORD thread)
{
    ULONG_PTR lock = 0, owner = 0, peb32 = 0;
    size_t width = sizeof(ULONG_PTR);
    ULONG_PTR peb, lockOffset = QUORVEL_PEB_LOADER_LOCK, ownerOffset = QUORVEL_CS_OWNER;
    PROCESS_BASIC_INFORMATION basic;
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, NULL) != 0)
        return -1;
    peb = (ULONG_PTR)basic.PebBaseAddress;
#ifdef _WIN64
    if (NtQueryInformationProcess(process, ProcessWow64Information, &peb32, sizeof peb32, NULL) == 0 &&
        peb32 != 0) {
        peb = peb32 > 1 ? peb32 : peb + 0x1000;
        width = 4;
        lockOffset = QUORVEL_PEB32_LOADER_LOCK;
        ownerOffset = QUORVEL_CS32_OWNER;
    }
#else
    (void)peb32;
#endif
    if (!ReadValue(process, peb + lockOffset, width, &lock) || !ReadValue(process, lock + ownerOffset, width, &owner))
        return -1;
    return (DWORD)owner == thread;
}

/* Whether the exception is a crash: a crash code that no handler of the
 * program took, or one raised inside the loader, which would swallow it.
 * One whose side cannot be told is taken for a crash, and said so: a crash
 * let pass costs more than a false alarm. */
int IsCrash(const DEBUG_EVENT *event, HANDLE process)
{
    const EXCEPTION_RECORD *record = &event->u.Exception.ExceptionRecord;
    int inLoader;
    if (!IsCrashCode(record->ExceptionCode))
        return 0;
    if (!event->u.Exception.dwFirstChance)
        return 1;
    inLoader = InLoader(process, event->dwThreadId);
    if (inLoader < 0)
        fprintf(stderr, "crash_watch: cannot read the loader's lock of process %lu: its exception 0x%08lX counts as a crash\n",
                event->dwProcessId, record->ExceptionCode);
    return inLoader != 0;
}
