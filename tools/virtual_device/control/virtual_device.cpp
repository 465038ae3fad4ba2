#include "virtual_device.h"

#include "device_names.h"
#include "start_twice.h"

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
    struct Attempt {
        std::string &command;
        STARTUPINFOA *si;
        DWORD flags;
        PROCESS_INFORMATION *pi;
    } attempt{command, &si, DWORD(job != nullptr ? CREATE_SUSPENDED : 0), pi};
    DWORD first = 0, second = 0;
    BOOL started = FALSE;
    {
        std::lock_guard<std::mutex> guard(lock);
        SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        // One more try for a start Wine refused (start_twice.h).
        started = StartTwice(
            [](void *context) -> BOOL {
                Attempt &a = *static_cast<Attempt *>(context);
                return CreateProcessA(nullptr, &a.command[0], nullptr, nullptr, TRUE, a.flags, nullptr, nullptr, a.si,
                                      a.pi);
            },
            &attempt, &first, &second);
        SetHandleInformation(out, HANDLE_FLAG_INHERIT, 0);
    }
    if (!started) {
        std::fprintf(stderr, "quorvel_device_control: cannot start %s: error %lu, and error %lu on a second try\n",
                     command.c_str(), first, second);
        return false;
    }
    if (first != 0)
        std::fprintf(stderr, "quorvel_device_control: %s did not start (error %lu); started on a second try\n",
                     command.c_str(), first);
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
// started, 1001: it did not end in time), what it printed and, when pid is
// given, its process id.
int RunToEnd(const std::string &arguments, HANDLE job, std::string *output, DWORD *pid = nullptr)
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
        if (pid != nullptr)
            *pid = pi.dwProcessId;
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

bool IsDeviceProgram(HANDLE process)
{
    char image[MAX_PATH];
    DWORD n = MAX_PATH;
    if (!QueryFullProcessImageNameA(process, 0, image, &n))
        return false;
    const std::string path(image, n);
    const std::string name = "quorvel_device.exe";
    return path.size() >= name.size() &&
           _stricmp(path.c_str() + path.size() - name.size(), name.c_str()) == 0;
}

// The device `start` left running in the job. The job's list may still
// name `start` itself, whose id another process can have taken by now: that
// id is skipped, and only a live quorvel_device.exe is taken.
HANDLE DeviceInJob(HANDLE job, DWORD startPid)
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
        const DWORD pid = DWORD(ids.list.ProcessIdList[i]);
        if (pid == startPid)
            continue;
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE,
                                     FALSE, pid);
        if (process == nullptr)
            continue;
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT && IsDeviceProgram(process))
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
    DWORD startPid = 0;
    const int code = RunToEnd("start " + options, job_, &output, &startPid);
    if (code == 0)
        process_ = DeviceInJob(job_, startPid);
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
        if (WaitForSingleObject(process_, UNPLUG_WAIT_MS) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "VirtualDevice::Unplug: the device did not end within %lu ms: ended\n",
                         UNPLUG_WAIT_MS);
            TerminateProcess(process_, 1);
        }
        // A device that unplugs ends with 0; anything else (a crash's
        // exception code) is said, since its log then lacks what it had
        // not yet written.
        DWORD code = 0;
        if (GetExitCodeProcess(process_, &code) && code != 0)
            std::fprintf(stderr, "VirtualDevice::Unplug: the device ended with exit code 0x%lx\n", code);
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
