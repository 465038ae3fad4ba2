#pragma once
// Numbers on the command line, each answering an empty string when it is
// good and otherwise the reason, as CLI11's validators expect.
#include <string>

// The largest read ReadPort2 can round up to a multiple of 64 bytes;
// ReadPort1 takes any unsigned long.
constexpr unsigned long MAX_READ_PORT2 = 0xFFFFFFC0UL;

// "1" or "2".
std::string CheckPort(const std::string &text);
// Decimal or 0x-prefixed hexadecimal, 0 to 0xFFFFFFFF (an unsigned long).
std::string ParseLength(const std::string &text, unsigned long &length);
// Whether that port's read export takes this length.
std::string CheckReadLength(int port, unsigned long length);
// Milliseconds, or "inf" for INFINITE.
std::string ParseTimeout(const std::string &text, unsigned long &timeout);
