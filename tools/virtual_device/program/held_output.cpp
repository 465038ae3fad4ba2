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
// services of a start look 0.4 s older than the program that started them
// (observed under Wine 8). What tells them apart from services that were
// running already is the process id, which Wine's server hands out in
// order (it reuses an id only once 256 are free): services with a higher id
// than this process, begun shortly before it, came up for it.
constexpr ULONGLONG SERVICES_START_WINDOW = 60ull * 10000000ull; // 60 s, a fresh prefix's slowest first start

bool ServicesStartedByThisProcess()
{
    const ULONGLONG self = CreationTime(GetCurrentProcess());
    if (self == 0)
        return false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    bool ours = false;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more && !ours; more = Process32Next(snapshot, &entry)) {
        if (_stricmp(entry.szExeFile, "services.exe") != 0 || entry.th32ProcessID < GetCurrentProcessId())
            continue;
        HANDLE services = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (services == nullptr)
            continue;
        const ULONGLONG began = CreationTime(services);
        ours = began != 0 && began + SERVICES_START_WINDOW > self;
        CloseHandle(services);
    }
    CloseHandle(snapshot);
    return ours;
}

} // namespace

void WarnIfServicesHoldOutput()
{
    if (GetFileType(GetStdHandle(STD_ERROR_HANDLE)) != FILE_TYPE_PIPE)
        return;
    if (!ServicesStartedByThisProcess())
        return;
    std::fputs("quorvel_device: warning: this command started Wine's services, which keep its standard error (a pipe)\n"
               "  open for as long as they run: a reader of the pipe waits until the device and Wine's server end.\n"
               "  Start them first, with their output elsewhere:\n"
               "    wineserver -p; wine cmd /c exit >/dev/null 2>&1\n",
               stderr);
    std::fflush(stderr);
}
