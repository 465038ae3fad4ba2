// WaitForDevice beside the scan every 20 ms it used to make, measured in the
// same run on the same DLL: the reference is WaitForDevice(0) (one scan,
// no watch) called every 20 ms, which is what the old wait did.
//   - Arrival: the virtual device plugged in while a wait is pending, the
//     two ways taking turns, timed from the device's own "plugged" event
//     (set once its interface is listed and its path opens) to the wait's
//     return. Negative when the wait saw the device before the device said
//     so (it is listed before it sets the event).
//   - Idle: a 30 s wait with no device, the process's CPU time
//     (GetProcessTimes, user + kernel), beside a plain Sleep of 30 s.
// Prints a Markdown report and its figures file (wait.tsv beside wait.md),
// from which docs/performance.md takes its WaitForDevice claims; its
// figures are printed, never asserted.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "quorvel.h"
#include "stats.h"
#include "virtual_device.h"

namespace {

// The old wait's interval, the reference's.
constexpr DWORD OLD_POLL_MS = 20;
constexpr int PLUG_INS = 20;
constexpr DWORD IDLE_MS = 30000;
// The event the virtual device sets once it is plugged in.
constexpr char PLUGGED_EVENT[] = "QuorvelVirtualDevicePlugged";

int OldWait(unsigned long timeout)
{
    const DWORD start = GetTickCount();
    unsigned long index = 0;
    while (WaitForDevice(0, &index) != 0) {
        if (GetTickCount() - start >= timeout)
            return -1;
        Sleep(OLD_POLL_MS);
    }
    return 0;
}

using Way = int (*)(unsigned long timeout);

int NewWait(unsigned long timeout)
{
    unsigned long index = 0;
    return WaitForDevice(timeout, &index);
}

double CpuSeconds()
{
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto seconds = [](const FILETIME &t) {
        return double((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// One plug-in while the way waits: its delay after the plugged event, in
// ms, or false when the plug-in or the wait failed.
bool TimeArrival(Way way, HANDLE plugged, double *delayMs)
{
    ResetEvent(plugged);
    double returnedUs = 0, pluggedUs = 0;
    int answer = 1;
    std::thread watcher([&] {
        if (WaitForSingleObject(plugged, 20000) == WAIT_OBJECT_0)
            pluggedUs = NowUs();
    });
    std::thread waiter([&] {
        answer = way(20000);
        returnedUs = NowUs();
    });
    Sleep(50); // the wait is pending before the plug-in begins
    VirtualDevice device;
    const bool ok = device.Plug();
    waiter.join();
    watcher.join();
    device.Unplug();
    *delayMs = (returnedUs - pluggedUs) / 1000;
    return ok && answer == 0 && pluggedUs != 0;
}

double IdleCpu(const std::function<void()> &wait)
{
    const double before = CpuSeconds();
    wait();
    const double used = CpuSeconds() - before;
    return used > 0 ? used : 0; // the clock's grain can make nothing slightly negative
}

} // namespace

int main(int argc, char **argv)
{
    FILE *out = stdout;
    if (argc > 1 && (out = std::fopen(argv[1], "w")) == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    HANDLE plugged = CreateEventA(nullptr, TRUE, FALSE, PLUGGED_EVENT);
    std::vector<double> delays[2];
    int failures = 0;
    const Way ways[2] = {NewWait, OldWait};
    for (int i = 0; i < PLUG_INS; ++i)
        for (int w = 0; w < 2; ++w) {
            double ms = 0;
            if (TimeArrival(ways[w], plugged, &ms))
                delays[w].push_back(ms);
            else
                ++failures;
        }
    CloseHandle(plugged);

    const double idle[3] = {IdleCpu([] { NewWait(IDLE_MS); }), IdleCpu([] { OldWait(IDLE_MS); }),
                            IdleCpu([] { Sleep(IDLE_MS); })};

    const char *arch = sizeof(void *) == 8 ? "x64" : "x86";
    std::fprintf(out, "# WaitForDevice (%s)\n\n", arch);
    std::fprintf(out, "## Arrival: the virtual device plugged in while a wait is pending\n\n"
                      "%d plug-ins a way, the ways taking turns; ms from the device's plugged event to the "
                      "wait's return (negative: seen before the device said so). %d plug-ins failed.\n\n",
                 PLUG_INS, failures);
    std::fprintf(out, "| way | median ms | p90 ms | highest ms |\n|---|---|---|---|\n");
    const char *names[2] = {"WaitForDevice (registry notice)", "scan every 20 ms (the old wait)"};
    for (int w = 0; w < 2; ++w)
        std::fprintf(out, "| %s | %.2f | %.2f | %.2f |\n", names[w], Median(delays[w]), Quantile(delays[w], 0.9),
                     Quantile(delays[w], 1.0));
    std::fprintf(out, "\n## Idle: a %lu s wait with no device, CPU of the process\n\n", IDLE_MS / 1000);
    std::fprintf(out, "| way | CPU s |\n|---|---|\n| WaitForDevice (registry notice) | %.3f |\n"
                      "| scan every 20 ms (the old wait) | %.3f |\n| plain Sleep | %.3f |\n",
                 idle[0], idle[1], idle[2]);
    FILE *figures = argc > 1 ? OpenFigures(argv[1]) : nullptr;
    const char *figureNames[3] = {"WaitForDevice", "scan every 20 ms", "Sleep"};
    for (int w = 0; w < 2; ++w)
        WriteFigure(figures, std::string(figureNames[w]) + " arrival ms", Spread{delays[w]});
    // One wait each, its CPU counted in 10 ms ticks.
    for (int w = 0; w < 3; ++w)
        WriteFigure(figures, std::string(figureNames[w]) + " idle CPU s per " + std::to_string(IDLE_MS / 1000) + " s",
                    Spread{{idle[w]}});
    if (figures != nullptr)
        std::fclose(figures);
    if (out != stdout)
        std::fclose(out);
    std::printf("wait benchmark done\n");
    return 0;
}
