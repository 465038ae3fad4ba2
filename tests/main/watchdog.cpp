#include "watchdog.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "crash_report.h"

namespace {

using Clock = std::chrono::steady_clock;

class Watchdog : public ::testing::EmptyTestEventListener {
public:
    explicit Watchdog(int limitSeconds) : limit_(limitSeconds)
    {
        // Detached: the process's end ends it.
        std::thread([this] { Watch(); }).detach();
    }

    void OnTestStart(const ::testing::TestInfo &info) override
    {
        const std::string name = std::string(info.test_suite_name()) + "." + info.name();
        NoteWhatRuns(("in " + name).c_str());
        std::lock_guard<std::mutex> guard(lock_);
        test_ = name;
        deadline_ = Clock::now() + limit_;
        running_ = true;
        changed_.notify_all();
    }

    void OnTestEnd(const ::testing::TestInfo &info) override
    {
        NoteWhatRuns((std::string("after ") + info.test_suite_name() + "." + info.name()).c_str());
        std::lock_guard<std::mutex> guard(lock_);
        running_ = false;
        changed_.notify_all();
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lk(lock_);
        for (;;) {
            if (!running_) {
                changed_.wait(lk);
                continue;
            }
            if (changed_.wait_until(lk, deadline_) == std::cv_status::timeout && running_ &&
                Clock::now() >= deadline_)
                Bite();
        }
    }

    // Caller holds the lock, which nobody gets back: the program ends here.
    void Bite()
    {
        std::printf("\n[ WATCHDOG ] %s has run for %d s without ending: it hangs; the program ends here\n",
                    test_.c_str(), int(limit_.count()));
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), ERROR_TIMEOUT);
    }

    const std::chrono::seconds limit_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::string test_;
    Clock::time_point deadline_;
    bool running_ = false;
};

} // namespace

::testing::TestEventListener *NewWatchdog(int limitSeconds)
{
    return new Watchdog(limitSeconds);
}
