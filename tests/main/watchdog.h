#pragma once
// Ends a test program whose test runs too long, naming the test: a wait on
// something that never comes (a pipe nobody answers, a child that never
// ends) otherwise holds the whole entry until ctest's time-out, which says
// nothing of what hung.
#include <gtest/gtest.h>

// 1.9 times the slowest run of the longest test measured on two loaded
// cores: the end-to-end soak took 29.0 s (32-bit) and 31.1 s (64-bit)
// there, with two busy loops and two other test loops on the same two
// cores (7-17 s on the busy 15-core build machine). A hang is still ended,
// and named, within a minute of where it began. docs/testing.md has the
// figures.
constexpr int TEST_LIMIT_S = 60;

// A listener that starts the watch at each test's start; it also tells the
// crash report which test runs.
::testing::TestEventListener *NewWatchdog(int limitSeconds);
