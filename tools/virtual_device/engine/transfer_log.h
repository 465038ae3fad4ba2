#pragma once
// The device's log of what it saw: one line a transfer and one for each
// open of a read pipe that took no reply, for each open of a write pipe
// that wrote nothing, and for the unplug and its reason; written and
// flushed as it happens, so a test can read what an application sent.
//
//      12.345 PIPE01 write 3 01 a0 ff
//      12.910 PIPE00 read 4 a0 00 00 01
#include <cstdint>
#include <string>

// Opens (truncates) the log; an empty path logs nothing. False when the file
// cannot be written.
bool OpenTransferLog(const std::string &path);
// A transfer and its bytes: "PIPE01 write 3 01 a0 ff"; what is "write",
// "refused", "stalled", "read", "not taken", ...; time in ms since the open.
void LogTransfer(int pipe, const std::string &what, const std::string &bytes);
// The same with the number of the host's open it came on, last: "... (open 7)".
void LogTransfer(int pipe, uint64_t open, const std::string &what, const std::string &bytes);
// Whether a log is being written: a caller may skip gathering the bytes.
bool TransferLogOpen();
// Anything else the device did or saw: "PIPE00 read refused",
// "PIPE00 closed with nothing queued", "unplugged: stop".
void LogEvent(const std::string &text);
