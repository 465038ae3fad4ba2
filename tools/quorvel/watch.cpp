// Reports plug and unplug by calling USBInit on an interval. Under Wine 8 a
// window registered with RegisterDeviceNotification for the driver's class
// got no WM_DEVICECHANGE when the virtual device plugged in or out (its
// interface comes and goes through the registry, with no driver to announce
// it), so notifications would see nothing there. Polling also needs no
// window or message loop, and sees exactly what an application's USBInit
// sees.
#include <cstdio>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "quorvel.h"

namespace {

void Report(const char *what, int answer)
{
    std::printf("%s  %s (USBInit answers %d)\n", Timestamp().c_str(), what, answer);
    // Each line as it happens, also when stdout is a pipe.
    std::fflush(stdout);
}

} // namespace

int RunWatch(const WatchOptions &options)
{
    const HANDLE interrupt = InterruptEvent();
    int answer = USBInit();
    Report(answer == 0 ? "device present" : "no device", answer);
    unsigned long changes = 0;
    while (options.events == 0 || changes < options.events) {
        if (WaitForSingleObject(interrupt, options.intervalMs) == WAIT_OBJECT_0)
            break;
        const int now = USBInit();
        if (now == answer)
            continue;
        answer = now;
        ++changes;
        Report(answer == 0 ? "plugged in" : "unplugged", answer);
    }
    return EXIT_DONE;
}
