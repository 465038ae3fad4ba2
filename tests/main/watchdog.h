#pragma once
// Ends a test program whose test runs too long, naming the test: a wait on
// something that never comes (a pipe nobody answers, a child that never
// ends) otherwise holds the whole entry until ctest's time-out, which says
// nothing of what hung.
#include <gtest/gtest.h>

// The longest test, the end-to-end soak, takes 5 to 6 s on the build
// machine; seven times that still ends a hang well inside a minute.
constexpr int TEST_LIMIT_S = 40;

// A listener that starts the watch at each test's start; it also tells the
// crash report which test runs.
::testing::TestEventListener *NewWatchdog(int limitSeconds);
