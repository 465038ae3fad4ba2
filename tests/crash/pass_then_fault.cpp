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
//   --fault=in-test         a write through a null pointer in the test body
//                           itself: the test never passes, and no closing
//                           line is printed
//   --with-device           the virtual device plugged in first, and never
//                           unplugged, as a crashing end-to-end test leaves it
//
// Each step prints a line once it is done ("... is plugged in", "... is
// loaded", the exit handler's "... writing through a null pointer"), and the
// entries (tests/crash/expect_failure.sh) pass only when every line of their
// steps is there beside the crash's report: a device that did not plug in, a
// DLL that did not load or a child that did not start fails the entry.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "overflow.h"
#include "say.h"
#include "tool_process.h"
#include "virtual_device.h"

namespace {

bool Asked(const char *option)
{
    return std::strstr(GetCommandLineA(), option) != nullptr;
}

void WriteThroughNull()
{
    Say("pass_then_fault: exit handler: writing through a null pointer");
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

void OverflowInExitHandler()
{
    Say("pass_then_fault: exit handler: overflowing the stack");
    OverflowTheStack();
}

TEST(PassThenFault, Passes)
{
    if (Asked("--with-device")) {
        // Left plugged in: the crash ends the program with the device up.
        VirtualDevice *device = new VirtualDevice;
        ASSERT_TRUE(device->Plug()) << "without the device this run proves nothing";
        Say("pass_then_fault: the virtual device is plugged in");
    }
    if (Asked("--fault=null-write")) {
        ASSERT_EQ(std::atexit(WriteThroughNull), 0);
    } else if (Asked("--fault=stack-overflow")) {
        ASSERT_EQ(std::atexit(OverflowInExitHandler), 0);
    } else if (Asked("--fault=detach")) {
        ASSERT_NE(LoadLibraryA("crash_on_detach.dll"), nullptr) << "error " << GetLastError();
        Say("pass_then_fault: crash_on_detach.dll is loaded");
    } else if (Asked("--fault=in-test")) {
        Say("pass_then_fault: writing through a null pointer in the test");
        volatile int *nowhere = nullptr;
        *nowhere = 1;
    } else if (Asked("--fault=child")) {
        const ToolRun child = RunBeside("crashing_child.exe", "", [](const std::string &line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        });
        ASSERT_TRUE(child.started) << "crashing_child.exe did not start: error " << child.startError;
        Say("pass_then_fault: crashing_child.exe started and ended");
    } else {
        FAIL() << "no --fault=... named";
    }
}

} // namespace
