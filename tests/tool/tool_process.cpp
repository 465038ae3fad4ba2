#include "tool_process.h"

#include <windows.h>

#include "start_twice.h"

#include <thread>

namespace {

std::string Beside(const std::string &program)
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string self(path, n);
    return self.substr(0, self.find_last_of("\\/") + 1) + program;
}

// Splits what came so far into whole lines, keeping a partial last one.
void TakeLines(std::string &pending, ToolRun &run, const OnLine &onLine)
{
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        run.lines.push_back(line);
        if (onLine)
            onLine(line);
    }
}

// A process that Wine began but that ended before it was up (its loader
// failing) may have said why on the pipe: what it wrote, until every
// writer has closed, or for two seconds at most.
void TakeLinesOfFailedStart(HANDLE readEnd, ToolRun &run)
{
    std::string pending;
    char chunk[4096];
    for (int waited = 0; waited < 2000; waited += 10) {
        DWORD available = 0, got = 0;
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr))
            break;  // no writer left: all that was written has been read
        if (available == 0) {
            Sleep(10);
            continue;
        }
        if (!ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr))
            break;
        pending.append(chunk, got);
    }
    if (!pending.empty()) {
        pending += '\n';
        TakeLines(pending, run, OnLine());
    }
}

} // namespace

ToolRun RunTool(const std::string &arguments, const OnLine &onLine)
{
    return RunBeside("quorvel.exe", arguments, onLine);
}

ToolRun RunBeside(const std::string &program, const std::string &arguments, const OnLine &onLine)
{
    ToolRun run;
    // The rows are UTF-8; Windows hands a program its command line as
    // UTF-16, which the tool reads, as a console would pass what was typed.
    const std::string utf8 = "\"" + Beside(program) + "\" " + arguments;
    std::wstring command(utf8.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &command[0], int(command.size()));
    if (n <= 0)
        return run;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    PROCESS_INFORMATION pi = {};
    // One more try for a start Wine refused (start_twice.h); a start that
    // fails twice is reported with the second error.
    struct Attempt {
        std::wstring &command;
        STARTUPINFOW *si;
        PROCESS_INFORMATION *pi;
    } attempt{command, &si, &pi};
    DWORD secondError = 0;
    run.started = StartTwice(
                      [](void *context) -> BOOL {
                          Attempt &a = *static_cast<Attempt *>(context);
                          return CreateProcessW(nullptr, &a.command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                                a.si, a.pi);
                      },
                      &attempt, &run.firstStartError, &secondError) != FALSE;
    // Only the tool holds the write end now, so the read ends when it does.
    CloseHandle(writeEnd);
    if (!run.started) {
        run.startError = secondError;
        TakeLinesOfFailedStart(readEnd, run);
        CloseHandle(readEnd);
        return run;
    }
    CloseHandle(pi.hThread);

    HANDLE finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread watchdog([&] {
        if (WaitForSingleObject(finished, TOOL_DEADLINE_MS) == WAIT_TIMEOUT) {
            run.timedOut = true;
            TerminateProcess(pi.hProcess, 0xDEAD);
        }
    });

    std::string pending;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        pending.append(chunk, got);
        TakeLines(pending, run, onLine);
    }
    if (!pending.empty()) {
        pending += '\n';
        TakeLines(pending, run, onLine);
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    SetEvent(finished);
    watchdog.join();
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    CloseHandle(finished);
    CloseHandle(pi.hProcess);
    CloseHandle(readEnd);
    return run;
}
