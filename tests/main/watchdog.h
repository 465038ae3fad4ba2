#pragma once
// Ends a test program whose test runs too long, naming the test: a wait on
// something that never comes (a pipe nobody answers, a child that never
// ends) otherwise holds the whole entry until ctest's time-out, which says
// nothing of what hung.
#include <gtest/gtest.h>

// A test is ended when it has run this long without ending, or, for a test
// that says it goes on (WatchdogProgress), this long since it last said
// so. 2.8 times the slowest test that does not say so, measured on two
// loaded cores with both suites running (the 10,000 delayed replies, 21 s);
// the soak, which says so every 100 round trips, took up to 43 s there. A
// hang is still ended, and named, within a minute of where it began.
// CHANGELOG.md (1.3.0) has the figures.
constexpr int TEST_LIMIT_S = 60;

// A listener that starts the watch at each test's start; it also tells the
// crash report which test runs.
::testing::TestEventListener *NewWatchdog(int limitSeconds);

// Called by a long test as it goes on: the running test's limit starts
// again from now. Allocates nothing (the soak counts the heap around it).
void WatchdogProgress();
