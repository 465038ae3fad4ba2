#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "device_names.h"
#include "held_output.h"
#include "presence.h"
#include "start_twice.h"

namespace {

// A first start in a fresh prefix spends most of this in Wine's own set-up.
constexpr DWORD PLUG_WAIT_MS = 60000;

std::string RunCommandLine(int argc, char **argv)
{
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string line = "\"" + std::string(self, n) + "\" run";
    for (int i = 2; i < argc; ++i)
        line += std::string(" \"") + argv[i] + "\"";
    return line;
}

// Whatever the device printed before it ended; its write end is closed by then.
std::string Drain(HANDLE pipe)
{
    std::string text;
    char chunk[512];
    DWORD n = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0)
        text.append(chunk, n);
    return text;
}

// The device runs detached, in a process group of its own: Ctrl-C in the
// console that started it, or closing that console, leaves it plugged in.
// Its output comes to a pipe that this process reads only if it fails.
bool Spawn(std::string command, HANDLE output, PROCESS_INFORMATION *pi)
{
    // Wine makes a program's standard handles inheritable. Inherited, the
    // wineserver would hold the shell's terminal or pipe open for as long as
    // the device runs, and `out=$(quorvel_device start)` would never return.
    const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD which : standard)
        SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = output;
    si.hStdError = output;
    return CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                          nullptr, nullptr, &si, pi) != FALSE;
}

int Failed(HANDLE process, HANDLE pipe, bool ended)
{
    if (!ended) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    const std::string said = Drain(pipe);
    // The device's own line, in text mode: it may end in \r\n.
    if (said.find(std::string(ALREADY_PLUGGED, std::strlen(ALREADY_PLUGGED) - 1)) != std::string::npos) {
        std::fputs(ALREADY_PLUGGED, stderr);
        return 1;
    }
    std::fputs(said.c_str(), stderr);
    if (ended)
        std::fprintf(stderr, "quorvel_device: the virtual device ended (exit code %lu) before it was plugged in\n",
                     code);
    else
        std::fprintf(stderr, "quorvel_device: the virtual device was not plugged in within %lu ms\n", PLUG_WAIT_MS);
    bool removedStale = false;
    DeviceAlive(&removedStale);
    return 1;
}

} // namespace

int Start(int argc, char **argv)
{
    WarnIfServicesHoldOutput();
    bool removedStale = false;
    if (DeviceAlive(&removedStale)) {
        std::fputs(ALREADY_PLUGGED, stderr);
        return 1;
    }
    if (removedStale)
        std::printf("removed the registration of a virtual device that had died\n");

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        std::fprintf(stderr, "quorvel_device: CreatePipe failed: %lu\n", GetLastError());
        return 1;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE plugged = CreateEventA(&inherit, TRUE, FALSE, nullptr);
    if (plugged == nullptr) {
        std::fprintf(stderr, "quorvel_device: CreateEvent failed: %lu\n", GetLastError());
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return 1;
    }
    SetEnvironmentVariableA(STARTED_EVENT_VARIABLE,
                            std::to_string(static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(plugged))).c_str());
    PROCESS_INFORMATION pi = {};
    const std::string command = RunCommandLine(argc, argv);
    // One more try for a start Wine refused (start_twice.h), said on
    // standard error, then both errors.
    struct Attempt {
        const std::string &command;
        HANDLE output;
        PROCESS_INFORMATION *pi;
    } attempt{command, writeEnd, &pi};
    DWORD first = 0, second = 0;
    const bool spawned = StartTwice(
        [](void *context) -> BOOL {
            const Attempt &a = *static_cast<const Attempt *>(context);
            return Spawn(a.command, a.output, a.pi);
        },
        &attempt, &first, &second);
    if (spawned && first != 0)
        std::fprintf(stderr, "quorvel_device: did not start itself (error %lu); started on a second try\n", first);
    else if (!spawned)
        std::fprintf(stderr, "quorvel_device: cannot start itself: error %lu, and error %lu on a second try\n", first,
                     second);
    SetEnvironmentVariableA(STARTED_EVENT_VARIABLE, nullptr);
    CloseHandle(writeEnd);
    if (!spawned) {
        CloseHandle(plugged);
        CloseHandle(readEnd);
        return 1;
    }
    CloseHandle(pi.hThread);

    HANDLE either[] = {plugged, pi.hProcess};
    const DWORD waited = WaitForMultipleObjects(2, either, FALSE, PLUG_WAIT_MS);
    int status = 0;
    std::string path, mode;
    if (waited == WAIT_OBJECT_0 && ReadState(&path, &mode))
        std::printf("virtual device plugged in: %s (%s)\n", path.c_str(), mode.c_str());
    else
        status = Failed(pi.hProcess, readEnd, waited == WAIT_OBJECT_0 + 1);
    CloseHandle(pi.hProcess);
    CloseHandle(plugged);
    CloseHandle(readEnd);
    return status;
}
