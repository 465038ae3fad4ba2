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
//                           tests run quorvel.exe (with their code), and
//                           passes all the same
//   --with-device           the virtual device plugged in first, and never
//                           unplugged, as a crashing end-to-end test leaves it
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "overflow.h"
#include "tool_process.h"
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
        ASSERT_TRUE(RunBeside("crashing_child.exe", "", [](const std::string &line) {
                        std::printf("%s\n", line.c_str());
                    }).started)
            << "crashing_child.exe did not start";
    else
        FAIL() << "no --fault=... named";
}

} // namespace
