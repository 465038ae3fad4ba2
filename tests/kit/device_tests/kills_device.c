/* Finds the device, then ends the virtual device's process, as a device
   that dies under a test would: the program itself ends with status 0, and
   its test must fail all the same, saying the device died. */
#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <string.h>

#include "quorvel.h"

int main(void)
{
    PROCESSENTRY32 entry;
    HANDLE snapshot;
    int ended = 0;
    if (USBInit() != 0) {
        puts("kills_device: USBInit answered -1");
        return 1;
    }
    snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        printf("kills_device: no process list: error %lu\n", GetLastError());
        return 1;
    }
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        HANDLE process;
        if (_stricmp(entry.szExeFile, "quorvel_device.exe") != 0)
            continue;
        process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (process == NULL)
            continue;
        if (TerminateProcess(process, 9) && WaitForSingleObject(process, 10000) == WAIT_OBJECT_0)
            ++ended;
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    if (ended == 0) {
        puts("kills_device: found no quorvel_device.exe to end");
        return 1;
    }
    puts("kills_device: ended the virtual device");
    return 0;
}
