/*
 * Starts the device program as a child process and steers it through two named events: one tells
 * that the device is plugged in, the other asks it to stop. Plug keeps the process handle and
 * Unplug ends the process and gives the handle up, so one object has at most one device running.
 * RunDeviceCommand is separate: it runs the program to its end and collects its output through a
 * file.
 */
#include "virtual_device.h"

#include "device_names.h"

#include <fstream>
#include <sstream>

namespace {

std::string BesideThisProgram(const std::string &file)
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    // Without a separator find_last_of gives npos, and npos + 1 is 0, so the bare file name is
    // left.
    return dir.substr(0, dir.find_last_of("\\/") + 1) + file;
}

} // namespace

bool VirtualDevice::Plug(const std::string &options)
{
    Unplug();
    HANDLE plugged = CreateEventA(nullptr, TRUE, FALSE, PLUGGED_EVENT);
    // The named event may already exist and still be set, which would end the wait below too
    // early.
    ResetEvent(plugged);
    std::string command = "\"" + BesideThisProgram("quorvel_device.exe") + "\" run " + options;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(plugged);
        return false;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    HANDLE both[] = {plugged, process_};
    const DWORD waited = WaitForMultipleObjects(2, both, FALSE, 30000);
    CloseHandle(plugged);
    // If the process ends first the wait answers WAIT_OBJECT_0 + 1, so a failed start gives false
    // at once.
    return waited == WAIT_OBJECT_0;
}

void VirtualDevice::Unplug()
{
    if (process_ == nullptr)
        return;
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, STOP_EVENT);
    SetEvent(stop);
    if (WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0)
        TerminateProcess(process_, 1);
    CloseHandle(stop);
    CloseHandle(process_);
    process_ = nullptr;
}

int RunDeviceCommand(const std::string &arguments, std::string *output)
{
    const char *file = "device_output.txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = out;
    PROCESS_INFORMATION pi = {};
    std::string command = "\"" + BesideThisProgram("quorvel_device.exe") + "\" " + arguments;
    // Stays the answer if the program cannot be started.
    DWORD code = 1000;
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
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
