// A test program whose first test throws a C++ exception from its body (an
// .at(0) on an empty list, as a test that reads a call log it expected to
// hold something would) and whose second test passes: its entry passes only
// when the first test failed by name, the second still ran, and the program
// reached its closing line, on both architectures.
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ExceptionInTest, ThrowsFromItsBody)
{
    const std::vector<int> none;
    EXPECT_EQ(none.at(0), 0);
}

TEST(ExceptionInTest, RunsAfterIt)
{
    std::printf("exception_in_test: the test after the exception runs\n");
    EXPECT_EQ(::testing::UnitTest::GetInstance()->failed_test_count(), 1);
}

} // namespace
