/* A program that meets two access violations and handles both, as a
   program (or a runtime or DLL it loads) may: IsBadReadPtr, which faults on
   address 16 and takes the fault inside KERNEL32, and a handler of its own
   that commits the pages of a reserved region as they are first written.
   Each says what it saw, and the program ends with status 0 only when both
   went as they should: a runner that calls either fault a crash is wrong.
   Built for the kit's quorvel_add_device_test and for the suite's runner. */
#include <windows.h>

#include <stdio.h>

#define PAGES 4

static char *g_region;
static SIZE_T g_page;
static volatile LONG g_committed;

/* Commits the page of the region that was written, and has the write done
   again; any other fault goes on to the next handler. */
static LONG CALLBACK CommitOnWrite(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    char *address;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    address = (char *)record->ExceptionInformation[1];
    if (g_region == NULL || address < g_region || address >= g_region + PAGES * g_page)
        return EXCEPTION_CONTINUE_SEARCH;
    if (VirtualAlloc(address, 1, MEM_COMMIT, PAGE_READWRITE) == NULL)
        return EXCEPTION_CONTINUE_SEARCH;
    InterlockedIncrement(&g_committed);
    return EXCEPTION_CONTINUE_EXECUTION;
}

static int CommitsOnDemand(void)
{
    SYSTEM_INFO system;
    void *handler;
    int i, ok = 1;
    GetSystemInfo(&system);
    g_page = system.dwPageSize;
    g_region = VirtualAlloc(NULL, PAGES * g_page, MEM_RESERVE, PAGE_NOACCESS);
    if (g_region == NULL) {
        printf("handles_faults: VirtualAlloc(MEM_RESERVE) failed: error %lu\n", GetLastError());
        return 0;
    }
    handler = AddVectoredExceptionHandler(1, CommitOnWrite);
    for (i = 0; i < PAGES; ++i)
        ((volatile char *)g_region)[i * g_page + 7] = (char)('a' + i);
    RemoveVectoredExceptionHandler(handler);
    for (i = 0; i < PAGES; ++i)
        ok = ok && g_region[i * g_page + 7] == (char)('a' + i);
    printf("handles_faults: its own handler committed %ld of %d pages as they were written; %s\n", g_committed,
           PAGES, ok ? "each holds what was written" : "one does not hold what was written");
    VirtualFree(g_region, 0, MEM_RELEASE);
    return ok && g_committed == PAGES;
}

int main(void)
{
    const BOOL bad = IsBadReadPtr((void *)16, 4);
    int ok;
    printf("handles_faults: IsBadReadPtr((void *)16, 4) answered %s\n", bad ? "TRUE" : "FALSE");
    ok = CommitsOnDemand() && bad;
    printf("handles_faults: %s\n", ok ? "both faults handled, exiting" : "FAILED");
    return ok ? 0 : 1;
}
