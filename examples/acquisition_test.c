/* The acquisition program's test through an unplug: runs acquisition.exe
   (beside this program) with the virtual device plugged in, unplugs the
   device once it streams, plugs it in again once the program says it is
   waiting for it, and passes when the program then wrote every packet, in
   order, over two sessions. As a technician pulling the cable would, with
   the virtual device's own commands: quorvel_add_device_test tells its
   program the device (QUORVEL_DEVICE), its log (QUORVEL_DEVICE_LOG) and
   its script (QUORVEL_DEVICE_SCRIPT).

   Usage: acquisition_test OUTPUT_FILE */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs a command line and answers its exit status, or -1. */
static long Run(const char *line)
{
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    char command[4 * MAX_PATH];
    DWORD status = 0;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    if (strlen(line) >= sizeof command)
        return -1;
    strcpy(command, line);
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        printf("acquisition_test: cannot run %s: error %lu\n", line, GetLastError());
        return -1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (long)status;
}

/* Reads one line of the child's output into line; answers 0, or -1 at its end. */
static int ReadLine(HANDLE from, char *line, size_t size)
{
    size_t n = 0;
    for (;;) {
        char c;
        DWORD got = 0;
        if (!ReadFile(from, &c, 1, &got, NULL) || got == 0)
            return n > 0 ? (line[n] = '\0', 0) : -1;
        if (c == '\r')
            continue;
        if (c == '\n' || n + 1 == size) {
            line[n] = '\0';
            return 0;
        }
        line[n++] = c;
    }
}

int main(int argc, char **argv)
{
    char here[MAX_PATH], command[4 * MAX_PATH], line[512];
    char *slash;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE readEnd, writeEnd;
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    DWORD status = 1;
    int unplugged = 0, replugged = 0, passed = 0;
    const char *device = getenv("QUORVEL_DEVICE");
    const char *log = getenv("QUORVEL_DEVICE_LOG");
    const char *script = getenv("QUORVEL_DEVICE_SCRIPT");
    unsigned long packets = 0;

    if (argc != 2) {
        printf("usage: acquisition_test OUTPUT_FILE\n");
        return 2;
    }
    if (device == NULL || log == NULL || script == NULL || *script == '\0') {
        printf("acquisition_test: run by quorvel_add_device_test with a SCRIPT: QUORVEL_DEVICE, "
               "QUORVEL_DEVICE_LOG and QUORVEL_DEVICE_SCRIPT name the device\n");
        return 2;
    }
    /* A Windows path as Wine names a Unix one (Z:/home/...): Windows calls,
       and the device's start, take it as it is. */
    {
        HANDLE file = CreateFileA(script, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        if (file == INVALID_HANDLE_VALUE) {
            printf("acquisition_test: QUORVEL_DEVICE_SCRIPT '%s' does not open: error %lu\n", script, GetLastError());
            return 2;
        }
        CloseHandle(file);
    }
    if (GetModuleFileNameA(NULL, here, sizeof here) == 0 || (slash = strrchr(here, '\\')) == NULL)
        return 1;
    *slash = '\0';
    /* 3000 packets: about three seconds of streaming, the unplug between. */
    snprintf(command, sizeof command, "\"%s\\acquisition.exe\" \"%s\" 3000", here, argv[1]);
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return 1;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
        printf("acquisition_test: cannot run %s: error %lu\n", command, GetLastError());
        return 1;
    }
    CloseHandle(writeEnd);

    /* Each line as it comes; the unplug and the plug-in when it says. */
    while (ReadLine(readEnd, line, sizeof line) == 0) {
        printf("%s\n", line);
        fflush(stdout);
        if (strcmp(line, "streaming") == 0 && !unplugged) {
            unplugged = 1;
            snprintf(command, sizeof command, "\"%s\" stop", device);
            if (Run(command) != 0)
                printf("acquisition_test: the device did not unplug\n");
        } else if (strstr(line, "waiting for it") != NULL && !replugged) {
            replugged = 1;
            snprintf(command, sizeof command, "\"%s\" start --script \"%s\" --log \"%s\" --log-append", device,
                     script, log);
            if (Run(command) != 0)
                printf("acquisition_test: the device did not plug in again\n");
        } else if (sscanf(line, "acquisition: %lu packets", &packets) == 1 && packets >= 3000 &&
                   strstr(line, ", 2 sessions, each in order") != NULL) {
            passed = 1;
        }
    }
    CloseHandle(readEnd);
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (status != 0 || !passed || !unplugged || !replugged) {
        printf("acquisition_test: failed (acquisition.exe ended with status %lu%s%s)\n", status,
               unplugged ? "" : ", never streamed", replugged ? "" : ", never waited for the device");
        return 1;
    }
    printf("acquisition_test: every packet kept, in order, through an unplug and a plug-in\n");
    return 0;
}
