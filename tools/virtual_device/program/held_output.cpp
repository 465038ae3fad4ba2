#include "held_output.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

namespace {

ULONGLONG CreationTime(HANDLE process)
{
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Wine sets a process's creation time once its start is done, after the
// prefix's first program has had wineboot bring the services up: so the
// services of a start look 0.4 s (32-bit prefix) to 8 s (a fresh WoW64
// one) older than the program that started them (observed under Wine 8).
// What tells them apart from services that were running already is the
// process id, which Wine's server hands out in order (it reuses an id only
// once 256 are free): services with a higher id than the command that
// started this process, begun shortly before it, came up for it. In a
// 64-bit prefix Debian's wine runs a 64-bit program through start.exe,
// which is then that first program, this one's parent.
constexpr ULONGLONG SERVICES_START_WINDOW = 60ull * 10000000ull; // 60 s, a fresh prefix's slowest first start

struct Listed {
    DWORD id;
    DWORD parent;
    bool services;
};

// The running processes, at most MAX_LISTED of them (a prefix runs a few
// dozen at a time).
constexpr size_t MAX_LISTED = 1024;

size_t ListProcesses(Listed *listed)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    size_t count = 0;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more && count < MAX_LISTED;
         more = Process32Next(snapshot, &entry))
        listed[count++] = {entry.th32ProcessID, entry.th32ParentProcessID,
                           _stricmp(entry.szExeFile, "services.exe") == 0};
    CloseHandle(snapshot);
    return count;
}

const Listed *Find(const Listed *listed, size_t count, DWORD id)
{
    for (size_t i = 0; i < count; ++i) {
        if (listed[i].id == id)
            return &listed[i];
    }
    return nullptr;
}

// The lowest id of this process and the ancestors of it that still run.
DWORD FirstOfCommand(const Listed *listed, size_t count)
{
    DWORD first = GetCurrentProcessId();
    const Listed *at = Find(listed, count, first);
    for (size_t step = 0; at != nullptr && at->parent != 0 && step < count; ++step) {
        at = Find(listed, count, at->parent);
        if (at != nullptr && at->id < first)
            first = at->id;
    }
    return first;
}

bool ServicesStartedByThisCommand()
{
    const ULONGLONG self = CreationTime(GetCurrentProcess());
    if (self == 0)
        return false;
    static Listed listed[MAX_LISTED];
    const size_t count = ListProcesses(listed);
    const DWORD first = FirstOfCommand(listed, count);
    bool ours = false;
    for (size_t i = 0; i < count && !ours; ++i) {
        if (!listed[i].services || listed[i].id < first)
            continue;
        HANDLE services = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, listed[i].id);
        if (services == nullptr)
            continue;
        const ULONGLONG began = CreationTime(services);
        ours = began != 0 && began + SERVICES_START_WINDOW > self;
        CloseHandle(services);
    }
    return ours;
}

} // namespace

void WarnIfServicesHoldOutput()
{
    if (GetFileType(GetStdHandle(STD_ERROR_HANDLE)) != FILE_TYPE_PIPE)
        return;
    if (!ServicesStartedByThisCommand())
        return;
    std::fputs("quorvel_device: warning: this command started Wine's services, which keep its standard error (a pipe)\n"
               "  open for as long as they run: a reader of the pipe waits until the device and Wine's server end.\n"
               "  Start them first, with their output elsewhere:\n"
               "    wineserver -p; wine cmd /c exit >/dev/null 2>&1\n",
               stderr);
    std::fflush(stderr);
}
