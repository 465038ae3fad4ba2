#include "watchdog.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "crash_report.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the watching thread and the listener share. Never freed: GoogleTest
// deletes its listeners among the static destructors, after the thread has
// ended.
struct Watch {
    std::chrono::seconds limit;
    std::mutex lock;
    std::condition_variable changed;
    std::string test;
    Clock::time_point deadline;
    bool running = false;
    bool wentOn = false;  // the running test has called WatchdogProgress
    bool done = false;
};

// Caller holds the lock, which nobody gets back: the program ends here.
// Straight to the handle, not through printf: a test that hangs inside the
// C runtime's output holds the lock printf would wait for.
void Bite(const Watch &w)
{
    char line[400];
    const int n = std::snprintf(line, sizeof line,
                                "\n[ WATCHDOG ] %s has run for %d s %s: it hangs; the program ends here\n",
                                w.test.c_str(), int(w.limit.count()),
                                w.wentOn ? "since it last said it went on" : "without ending");
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, DWORD(n > 0 ? std::min<int>(n, sizeof line - 1) : 0), &written,
              nullptr);
    TerminateProcess(GetCurrentProcess(), ERROR_TIMEOUT);
}

void Guard(Watch &w)
{
    std::unique_lock<std::mutex> lk(w.lock);
    for (;;) {
        if (w.done)
            return;
        if (!w.running) {
            w.changed.wait(lk);
            continue;
        }
        if (w.changed.wait_until(lk, w.deadline) == std::cv_status::timeout && w.running &&
            Clock::now() >= w.deadline)
            Bite(w);
    }
}

// The program's one watch, for WatchdogProgress.
Watch *g_watch = nullptr;

class Watchdog : public ::testing::EmptyTestEventListener {
public:
    explicit Watchdog(int limitSeconds) : watch_(new Watch)
    {
        g_watch = watch_;
        watch_->limit = std::chrono::seconds(limitSeconds);
        Watch &w = *watch_;
        guard_ = std::thread([&w] { Guard(w); });
    }

    // Ended and joined once the last test is over, so that no thread of the
    // watchdog is left for ExitProcess to kill: see EndCrashReporter.
    void OnTestProgramEnd(const ::testing::UnitTest &) override
    {
        {
            std::lock_guard<std::mutex> guard(watch_->lock);
            watch_->done = true;
            watch_->changed.notify_all();
        }
        if (guard_.joinable())
            guard_.join();
    }

    void OnTestStart(const ::testing::TestInfo &info) override
    {
        const std::string name = std::string(info.test_suite_name()) + "." + info.name();
        NoteWhatRuns(("in " + name).c_str());
        std::lock_guard<std::mutex> guard(watch_->lock);
        watch_->test = name;
        watch_->deadline = Clock::now() + watch_->limit;
        watch_->running = true;
        watch_->wentOn = false;
        watch_->changed.notify_all();
    }

    void OnTestEnd(const ::testing::TestInfo &info) override
    {
        NoteWhatRuns((std::string("after ") + info.test_suite_name() + "." + info.name()).c_str());
        std::lock_guard<std::mutex> guard(watch_->lock);
        watch_->running = false;
        watch_->changed.notify_all();
    }

private:
    Watch *const watch_;
    std::thread guard_;
};

} // namespace

::testing::TestEventListener *NewWatchdog(int limitSeconds)
{
    return new Watchdog(limitSeconds);
}

// The guard, waiting for the old deadline, finds the new one when it wakes
// and waits on: no need to wake it now.
void WatchdogProgress()
{
    if (g_watch == nullptr)
        return;
    std::lock_guard<std::mutex> guard(g_watch->lock);
    if (!g_watch->running)
        return;
    g_watch->deadline = Clock::now() + g_watch->limit;
    g_watch->wentOn = true;
}
