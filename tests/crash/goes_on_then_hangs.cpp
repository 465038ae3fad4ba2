// A test program on the suite's main whose first test runs on past its
// runner's limit (QUORVEL_DEADLINE), saying it goes on (going_on.h), and
// whose second hangs: its entry passes only when the first passed and the
// runner ended the second at its limit, by name.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "going_on.h"

namespace {

// How long this process has lived, in seconds.
double Lived()
{
    FILETIME created, exited, kernel, user, now;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME &t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(now) - ticks(created)) / 1e7;
}

// What never comes.
HANDLE Never()
{
    static const HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return never;
}

TEST(GoesOnThenHangs, GoesOnPastTheLimit)
{
    const char *deadline = std::getenv("QUORVEL_DEADLINE");
    ASSERT_NE(deadline, nullptr) << "run it as its entry does, with its runner's limit";
    const double past = std::strtod(deadline, nullptr) + 3;
    while (Lived() < past) {
        SayItGoesOn();
        WaitForSingleObject(Never(), 100);  // pacing the loop, not waiting for anything
    }
    std::printf("goes_on_then_hangs: lived %.0f s, past the runner's limit of %s s\n", Lived(), deadline);
}

TEST(GoesOnThenHangs, Hangs)
{
    std::printf("goes_on_then_hangs: waiting for what never comes\n");
    std::fflush(stdout);
    WaitForSingleObject(Never(), INFINITE);
}

} // namespace
