#pragma once
// The device's log of what it saw: one line a transfer, one for each open
// of a read pipe that took no reply and of a write pipe that wrote nothing,
// and last the unplug and its reason.
//
//      12.345 PIPE01 write 3 01 a0 ff  (open 7)
//      12.910 PIPE00 read 4 a0 00 00 01  (open 8)
//      13.002 PIPE02 read 4096 00 01 02 ... 3f ... (3072 more bytes)  (open 9)
//      20.118 unplugged: stop
//
// A log call never waits for the file: the caller (the engine's loop) only
// stamps the time and hands the line's makings over; a thread of the log's
// own formats and writes them, in the order they were handed over, and
// flushes whenever it has caught up, so a test that polls the file sees a
// line soon after it happened.
#include <cstdint>
#include <string>

struct LogSettings {
    std::string path;   // empty: nothing is logged
    bool append = false; // add to the file instead of starting it afresh
    bool ascii = false;  // an ASCII column, |ID?.|, after a transfer's hex
    unsigned pipes = 0;  // bit n keeps PIPE0n's lines; 0 keeps every pipe's
};

// Bytes of a transfer written out in hex; the rest are counted, not shown.
// Four full-speed packets and any command an instrument takes show whole,
// and a 16 MiB block costs no more than a 1 KiB one.
constexpr size_t LOG_BYTES_SHOWN = 1024;

// Opens the log and starts its writer. True when there is none to open;
// false when the file cannot be written.
bool OpenTransferLog(const LogSettings &settings);
// Whether the log's file can be written, without changing what it holds.
bool CanWriteLog(const std::string &path);
// Writes out every line handed over, closes the file and ends the writer:
// once it returns, the log is complete on disk. Logging after it is a no-op.
void CloseTransferLog();

// A transfer and its bytes: "PIPE01 write 3 01 a0 ff  (open 7)"; what is
// "write", "refused", "stalled", "read", "not taken", ...; open is the
// number of the host's open it came on, counted from 1 (0: no open known,
// no suffix). Time in ms since the log was opened.
void LogTransfer(int pipe, uint64_t open, const std::string &what, const std::string &bytes);
// Whether a log is being written: a caller may skip gathering the bytes.
bool TransferLogOpen();
// Anything else the device did or saw: "PIPE00 read refused",
// "PIPE00 closed with nothing queued", "unplugged: stop". A line that
// starts with a pipe's name is that pipe's, for the pipe filter.
void LogEvent(const std::string &text);
