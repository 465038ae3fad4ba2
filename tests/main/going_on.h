#pragma once
// Tells the runner that a long test goes on: the runner (crash_watch) then
// gives the program its grace from now, past its limit if need be. Called
// as often as the test likes; a line goes out at most every
// GOING_ON_EVERY_MS. Allocates nothing (the soak counts the heap around it).
constexpr unsigned GOING_ON_EVERY_MS = 5000;

void SayItGoesOn();
