// main() of every GoogleTest program of the suite. Its own closing line is
// the last thing it prints, and the line its runner requires before it
// passes the program (crash_watch --closing-line); what runs after it (exit
// handlers, static destructors, DLL detach during ExitProcess) is still
// watched: a crash there ends the program with the exception's code as its
// status and a line that says so, both of which fail the entry.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "crash_report.h"

namespace {

// Tells the crash report which test runs, for its line.
class NotesWhatRuns : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &info) override
    {
        NoteWhatRuns((std::string("in ") + info.test_suite_name() + "." + info.name()).c_str());
    }

    void OnTestEnd(const ::testing::TestInfo &info) override
    {
        NoteWhatRuns((std::string("after ") + info.test_suite_name() + "." + info.name()).c_str());
    }
};

} // namespace

int main(int argc, char **argv)
{
    WatchForCrashes();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest &tests = *::testing::UnitTest::GetInstance();
    tests.listeners().Append(new NotesWhatRuns);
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
