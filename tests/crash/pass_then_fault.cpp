// A test program whose one test passes and whose closing line is printed,
// and which then crashes in the way its command line names: its ctest entry
// must fail, and fail at once.
//
//   --fault=null-write      a write through a null pointer in an exit handler
//   --fault=stack-overflow  a stack overflow in an exit handler
//   --fault=detach          a DLL that overflows its stack as it is detached
//                           during ExitProcess (crash_on_detach.dll)
//   --fault=child           the test starts a program that crashes, reads
//                           its output to its end and relays it, as the tool
//                           tests run quorvel.exe, and passes all the same
//   --with-device           the virtual device plugged in first, and never
//                           unplugged, as a crashing end-to-end test leaves it
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "overflow.h"
#include "virtual_device.h"

namespace {

bool Asked(const char *option)
{
    return std::strstr(GetCommandLineA(), option) != nullptr;
}

void WriteThroughNull()
{
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

std::string Folder()
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string self(path, n);
    return self.substr(0, self.find_last_of("\\/") + 1);
}

// Runs the crashing program with its output in a pipe, read to its end, and
// each chunk passed on to this program's output.
bool RunCrashingChild()
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::string command = "\"" + Folder() + "crashing_child.exe\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    PROCESS_INFORMATION pi = {};
    const bool started =
        CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != 0;
    CloseHandle(writeEnd);
    if (started) {
        char chunk[4096];
        DWORD got = 0;
        DWORD put = 0;
        while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0)
            WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), chunk, got, &put, nullptr);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(readEnd);
    return started;
}

TEST(PassThenFault, Passes)
{
    if (Asked("--with-device")) {
        // Left plugged in: the crash ends the program with the device up.
        VirtualDevice *device = new VirtualDevice;
        ASSERT_TRUE(device->Plug()) << "without the device this run proves nothing";
    }
    if (Asked("--fault=null-write"))
        std::atexit(WriteThroughNull);
    else if (Asked("--fault=stack-overflow"))
        std::atexit(OverflowTheStack);
    else if (Asked("--fault=detach"))
        ASSERT_NE(LoadLibraryA("crash_on_detach.dll"), nullptr) << "error " << GetLastError();
    else if (Asked("--fault=child"))
        ASSERT_TRUE(RunCrashingChild()) << "crashing_child.exe did not start: error " << GetLastError();
    else
        FAIL() << "no --fault=... named";
}

} // namespace
