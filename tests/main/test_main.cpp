// main() of every GoogleTest program of the suite. Its own closing line is
// the last thing it prints, and the line an entry passes on; what runs after
// it (exit handlers, static destructors, DLL detach during ExitProcess) is
// still watched: a crash there ends the program with the exception's code
// as its status and a line that says so, both of which fail the entry.
#include <cstdio>

#include <gtest/gtest.h>

#include "crash_report.h"
#include "watchdog.h"

int main(int argc, char **argv)
{
    WatchForCrashes();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest &tests = *::testing::UnitTest::GetInstance();
    tests.listeners().Append(NewWatchdog(TEST_LIMIT_S));
    const int status = RUN_ALL_TESTS();

    const int ran = tests.test_to_run_count();
    if (status == 0)
        std::printf("test program: %d tests passed, exiting\n", ran);
    else
        std::printf("test program: %d of %d tests failed, exiting with status %d\n", tests.failed_test_count(),
                    ran, status);
    std::fflush(stdout);
    NoteWhatRuns("after the closing line, as the process exits");
    ShowTheDebugger();
    return status;
}
