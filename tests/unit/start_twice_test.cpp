// StartTwice (tools/process_start/start_twice.h): a start Wine refused is
// tried once more, and what each try left for GetLastError is kept.
#include <windows.h>

#include <gtest/gtest.h>

#include "start_twice.h"

namespace {

// Answers the scripted outcomes in turn, each failure leaving its error.
struct Tries {
    DWORD errors[2];  // 0: that try starts the program
    int made = 0;
};

BOOL Attempt(void *context)
{
    Tries &tries = *static_cast<Tries *>(context);
    const DWORD error = tries.errors[tries.made++];
    SetLastError(error);
    return error == 0;
}

struct StartCase {
    const char *name;
    DWORD errors[2];
    BOOL started;
    int made;
    DWORD first, second;
};

class StartTwiceTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartTwiceTest, TriesOnceMoreAfterARefusalAndKeepsEachError)
{
    const StartCase &c = GetParam();
    Tries tries{{c.errors[0], c.errors[1]}};
    DWORD first = 0xDEADBEEF, second = 0xDEADBEEF;
    EXPECT_EQ(StartTwice(Attempt, &tries, &first, &second), c.started);
    EXPECT_EQ(tries.made, c.made) << "tries made";
    EXPECT_EQ(first, c.first) << "the first try's error";
    EXPECT_EQ(second, c.second) << "the second try's error";
}

INSTANTIATE_TEST_SUITE_P(
    Starts, StartTwiceTest,
    ::testing::Values(StartCase{"FirstTryStarts", {0, 1359}, TRUE, 1, 0, 0},
                      StartCase{"RefusedThenStarted", {ERROR_INTERNAL_ERROR, 0}, TRUE, 2, ERROR_INTERNAL_ERROR, 0},
                      StartCase{"RefusedTwice", {ERROR_INTERNAL_ERROR, ERROR_FILE_NOT_FOUND}, FALSE, 2,
                                ERROR_INTERNAL_ERROR, ERROR_FILE_NOT_FOUND}),
    [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

} // namespace
