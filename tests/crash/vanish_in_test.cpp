// A test program whose second test ends its own process with status 0 and
// no exception, as Wine's side of a process killed by a signal does: its
// entry passes only when the runner names that test in its verdict.
#include <windows.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

TEST(VanishInTest, PassesFirst)
{
    std::printf("vanish_in_test: the first test passes\n");
}

TEST(VanishInTest, EndsItsProcessQuietly)
{
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 0);
}

} // namespace
