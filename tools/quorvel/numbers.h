#pragma once
// Numbers on the command line, each answering an empty string when it is
// good and otherwise the reason, as CLI11's validators expect.
#include <string>

// The largest read ReadPort2 can round up to a multiple of 64 bytes; the
// same bound for both ports keeps the rule simple.
constexpr unsigned long MAX_LENGTH = 0xFFFFFFC0UL;

// "1" or "2".
std::string CheckPort(const std::string &text);
// Decimal or 0x-prefixed hexadecimal, 0 to MAX_LENGTH.
std::string ParseLength(const std::string &text, unsigned long &length);
// Milliseconds, or "inf" for INFINITE.
std::string ParseTimeout(const std::string &text, unsigned long &timeout);
