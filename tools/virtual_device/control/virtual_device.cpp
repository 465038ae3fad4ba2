#include "virtual_device.h"

#include "device_names.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

// `start` itself waits up to a minute for a first start in a fresh prefix.
constexpr DWORD COMMAND_WAIT_MS = 90000;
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
// What `start` starts stays in the job `start` runs in.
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

// Runs quorvel_device.exe with these arguments, its output to out, and,
// with a job, inside it from its first instruction. A child inherits every
// inheritable handle its parent holds at that moment: a device `start`ed
// from one thread would otherwise take another thread's output file with
// it. So the file is inheritable only while its own child is made.
bool Spawn(const std::string &arguments, HANDLE out, HANDLE job, PROCESS_INFORMATION *pi)
{
    static std::mutex lock;
    std::string command = "\"" + BesideThisProgram("quorvel_device.exe") + "\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = out;
    BOOL started = FALSE;
    {
        std::lock_guard<std::mutex> guard(lock);
        SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, job != nullptr ? CREATE_SUSPENDED : 0,
                                 nullptr, nullptr, &si, pi);
        SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
    }
    if (!started)
        return false;
    if (job != nullptr) {
        if (!AssignProcessToJobObject(job, pi->hProcess)) {
            TerminateProcess(pi->hProcess, 1);
            CloseHandle(pi->hThread);
            CloseHandle(pi->hProcess);
            return false;
        }
        ResumeThread(pi->hThread);
    }
    return true;
}

// Runs the device program to its end: its exit code (1000: it could not be
// started, 1001: it did not end in time) and what it printed.
int RunToEnd(const std::string &arguments, HANDLE job, std::string *output)
{
    // One file a call: several may run at once, from threads of their own.
    const std::string name = "device_output_" + std::to_string(GetCurrentThreadId()) + ".txt";
    const char *file = name.c_str();
    HANDLE out = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    PROCESS_INFORMATION pi = {};
    DWORD code = 1000;
    if (out != INVALID_HANDLE_VALUE && Spawn(arguments, out, job, &pi)) {
        if (WaitForSingleObject(pi.hProcess, COMMAND_WAIT_MS) != WAIT_OBJECT_0)
            TerminateProcess(pi.hProcess, 1001);
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    std::ifstream in(file);
    std::ostringstream all;
    all << in.rdbuf();
    in.close();
    *output = all.str();
    DeleteFileA(file);
    return int(code);
}

// The one process left in the job once `start` has ended: the device.
HANDLE DeviceInJob(HANDLE job)
{
    // Room for a few: `start` may not yet be gone from the list.
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[7];
    } ids = {};
    ids.list.NumberOfAssignedProcesses = 8;
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr))
        return nullptr;
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE,
                                     FALSE, DWORD(ids.list.ProcessIdList[i]));
        if (process == nullptr)
            continue;
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
            return process;
        CloseHandle(process);
    }
    return nullptr;
}

} // namespace

bool VirtualDevice::Plug(const std::string &options)
{
    Unplug();
    job_ = KillOnCloseJob();
    if (job_ == nullptr) {
        std::fprintf(stderr, "VirtualDevice::Plug: cannot make a job: error %lu\n", GetLastError());
        return false;
    }
    std::string output;
    const int code = RunToEnd("start " + options, job_, &output);
    if (code == 0)
        process_ = DeviceInJob(job_);
    if (process_ == nullptr) {
        std::fprintf(stderr, "VirtualDevice::Plug: 'quorvel_device start %s' exit %d%s: %s", options.c_str(), code,
                     code == 0 ? ", but no device runs" : "", output.c_str());
        Unplug();
        return false;
    }
    return true;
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
    return RunToEnd(arguments, nullptr, output);
}
