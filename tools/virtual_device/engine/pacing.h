#pragma once
// How fast the device's streams go out: the clock they run by, and the
// bounds that keep a stream from costing more than its reads are worth.
#include <cstddef>

// Microseconds from an arbitrary start, by the performance counter: Wine's
// tick counts move in whole milliseconds, too coarse for a hold of a few.
double NowUs();

// A driver's read of whole packets waits for more until its length or a
// short packet; a read of Wine's byte pipe ends with what the device's
// pending writes hold when it arrives, and the device cannot see a read
// waiting. So a running stream's packets are held back from the reads until
// a piece's worth is queued (OFFER_PACKETS, read_queue.h) or the first of
// them has waited this long: at 19,000 packets a second a waiting read of
// 4 KiB gets 57-64 packets, not the 1-2 that came since the last read.
// Replies are never held.
constexpr double STREAM_HOLD_US = 3000;

// A stream whose blocks nobody reads stops queueing them past this many
// bytes on its pipe (a driver's buffer overflows too): the rest are counted
// as dropped, and the device's memory stays bounded.
constexpr size_t STREAM_BACKLOG_BYTES = 16 << 20;

// A stream's blocks made in one turn of the loop: at most this many bytes.
// What falls due beyond it (the loop was late: a slow turn, a loaded
// machine, a rate above what the device can make) is dropped and counted,
// never built, so the loop catches up instead of falling further behind.
// 4 MiB is 75 ms of a 53 MB/s stream.
constexpr size_t STREAM_TURN_BYTES = 4 << 20;
// A stream whose blocks end in short packets queues one item a block (a
// read ends at each): at most this many are made a turn, the rest of the
// turn's dropped as late, so that the heap sees a bounded number of new
// blocks whatever the rate.
constexpr size_t STREAM_TURN_ITEMS = 1024;
