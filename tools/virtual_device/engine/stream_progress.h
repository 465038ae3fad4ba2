#pragma once
// A running stream's progress in the log, so that its rate over time and
// the stretches when it sent nothing can be seen afterwards:
//
//     412.031 PIPE02 stream data: 1900 blocks (121600 bytes) in 100 ms, 0 dropped
//
// At most one line a stream every STREAM_PROGRESS_MS while it runs, and
// only once it has sent a block since its last line (a slow stream's line
// covers the time up to its next block); blocks counted are those queued
// for the reads, dropped those the pipe had no room for. Nothing is done
// when no log is open.
#include <cstdint>
#include <string>

constexpr unsigned STREAM_PROGRESS_MS = 100;

// The stream's counts since it started (startUs, on the caller's clock, tells
// one run of a stream from the next), at nowUs on that clock.
void NoteStreamProgress(int pipe, const std::string &name, double startUs, double nowUs, uint64_t blocks,
                        uint64_t bytes, uint64_t dropped);
