#include "virtual_device.h"

#include "device_names.h"

namespace {

std::string BesideThisProgram(const std::string &file)
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1) + file;
}

} // namespace

bool VirtualDevice::Plug(const std::string &options)
{
    Unplug();
    HANDLE plugged = CreateEventA(nullptr, TRUE, FALSE, PLUGGED_EVENT);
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
