#include "virtual_device.h"

#include "device_names.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace {

constexpr DWORD PLUG_WAIT_MS = 30000; // a first start in a fresh prefix on a loaded machine
constexpr DWORD UNPLUG_WAIT_MS = 30000;

std::string BesideThisProgram(const std::string &file)
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1) + file;
}

// A job that ends the device when the last handle to it closes: when the
// program that plugged it in ends, even by crashing, without unplugging.
// Otherwise the device serves on and, under Wine, keeps the output of the
// program that started it open, even with its own standard handles sent
// elsewhere: a test that crashed with the device plugged in kept ctest
// waiting until the entry's time-out.
HANDLE KillOnCloseJob()
{
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// The device's own lines stay out of the caller's output.
HANDLE Nul()
{
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    return CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                       OPEN_EXISTING, 0, nullptr);
}

// Starts the device suspended inside job, so that it never runs outside it.
HANDLE StartInJob(const std::string &options, HANDLE job)
{
    std::string command = "\"" + BesideThisProgram("quorvel_device.exe") + "\" run " + options;
    HANDLE nul = Nul();
    if (nul == INVALID_HANDLE_VALUE)
        return nullptr;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
    PROCESS_INFORMATION pi = {};
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                        nullptr, &si, &pi);
    CloseHandle(nul);
    if (!started)
        return nullptr;
    if (!AssignProcessToJobObject(job, pi.hProcess)) {
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return nullptr;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// A child inherits every inheritable handle its parent holds at that moment:
// a device `start`ed from one thread would otherwise take another thread's
// output file with it and hold it open for as long as it runs. So the file
// is inheritable only while its own child is made.
bool Spawn(std::string &command, HANDLE out, PROCESS_INFORMATION *pi)
{
    static std::mutex lock;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = out;
    std::lock_guard<std::mutex> guard(lock);
    SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, pi);
    SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
    return started != FALSE;
}

} // namespace

bool VirtualDevice::Plug(const std::string &options)
{
    Unplug();
    HANDLE plugged = CreateEventA(nullptr, TRUE, FALSE, PLUGGED_EVENT);
    if (plugged == nullptr)
        return false;
    ResetEvent(plugged);
    job_ = KillOnCloseJob();
    process_ = job_ != nullptr ? StartInJob(options, job_) : nullptr;
    if (process_ == nullptr) {
        CloseHandle(plugged);
        Unplug();
        return false;
    }
    HANDLE both[] = {plugged, process_};
    const DWORD waited = WaitForMultipleObjects(2, both, FALSE, PLUG_WAIT_MS);
    CloseHandle(plugged);
    return waited == WAIT_OBJECT_0;
}

void VirtualDevice::Unplug()
{
    if (process_ != nullptr) {
        HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, STOP_EVENT);
        if (stop != nullptr)
            SetEvent(stop);
        if (WaitForSingleObject(process_, UNPLUG_WAIT_MS) != WAIT_OBJECT_0)
            TerminateProcess(process_, 1);
        if (stop != nullptr)
            CloseHandle(stop);
        CloseHandle(process_);
        process_ = nullptr;
    }
    if (job_ != nullptr) {
        CloseHandle(job_);
        job_ = nullptr;
    }
}

int RunDeviceCommand(const std::string &arguments, std::string *output)
{
    // One file a call: several may run at once, from threads of their own.
    const std::string name = "device_output_" + std::to_string(GetCurrentThreadId()) + ".txt";
    const char *file = name.c_str();
    HANDLE out = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    PROCESS_INFORMATION pi = {};
    std::string command = "\"" + BesideThisProgram("quorvel_device.exe") + "\" " + arguments;
    DWORD code = 1000;
    if (Spawn(command, out, &pi)) {
        if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0)
            TerminateProcess(pi.hProcess, 1001);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(out);
    std::ifstream in(file);
    std::ostringstream all;
    all << in.rdbuf();
    in.close();
    *output = all.str();
    DeleteFileA(file);
    return int(code);
}
