#ifndef QUORVEL_GOING_ON_LINE_H
#define QUORVEL_GOING_ON_LINE_H
/* The start of the line by which a long test tells its runner that it goes
 * on (tests/main/going_on.h), and the runner gives it more time
 * (crash_watch --grace). C and C++. */
#define QUORVEL_GOING_ON "[ GOING ON ]"

#endif
