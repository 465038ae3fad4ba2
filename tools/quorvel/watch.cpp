// Reports plug and unplug by calling USBInit on an interval. Polling needs
// no window or message loop and sees exactly what an application's USBInit
// would see, on Windows and under Wine alike; there the virtual device's
// interface comes and goes through the registry, not through a driver that
// would announce it to device notifications.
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
