#pragma once
// The device's log of what it saw: one line a transfer, written and flushed
// as it happens, so a test can read what an application sent.
//
//      12.345 PIPE01 write 3 01 a0 ff
//      12.910 PIPE00 read 4 a0 00 00 01
#include <string>

// Opens (truncates) the log; an empty path logs nothing. False when the file
// cannot be written.
bool OpenTransferLog(const std::string &path);
// what: "write", "refused", "stalled", "read", "read refused"; time in ms since the open.
void LogTransfer(int pipe, const char *what, const std::string &bytes);
