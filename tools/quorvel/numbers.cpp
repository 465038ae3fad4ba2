/*
 * Checks ports, lengths and time-outs typed as text. ParseLength and ParseTimeout share
 * ParseUnsigned for the digits, add their own upper limit, and write the result only on success.
 * CheckReadLength comes after ParseLength, since it judges the parsed number against the port.
 */
#include "numbers.h"

#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// strtoull alone takes "-1", " 5" and "" as numbers; only digits are meant.
bool ParseUnsigned(const std::string &text, unsigned long long &value)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // Sixteen hex digits fill exactly 64 bits and sixteen decimal digits need fewer, so no text
    // that passes here can overflow.
    if (digits.empty() || digits.size() > 16)
        return false;
    for (char c : digits) {
        const int u = static_cast<unsigned char>(c);
        const bool ok = hex ? std::isxdigit(u) : std::isdigit(u);
        if (!ok)
            return false;
    }
    errno = 0;
    value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    return errno == 0;
}

} // namespace

std::string CheckPort(const std::string &text)
{
    if (text == "1" || text == "2")
        return std::string();
    return "port must be 1 or 2, not '" + text + "'";
}

std::string ParseLength(const std::string &text, unsigned long &length)
{
    unsigned long long value = 0;
    if (!ParseUnsigned(text, value))
        return "'" + text + "' is not a length (bytes, decimal or 0x...)";
    // An unsigned long has 32 bits on Windows: without this, 0x100000000 would be cast to 0.
    if (value > 0xFFFFFFFFULL)
        return "length " + text + " is over 0xFFFFFFFF, the largest a read takes";
    length = static_cast<unsigned long>(value);
    return std::string();
}

std::string CheckReadLength(int port, unsigned long length)
{
    // For port 2, 0xFFFFFFC1 would round up to 0x100000000, which 32 bits cannot hold.
    if (port != 2 || length <= MAX_READ_PORT2)
        return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "length 0x%lX is over ReadPort2's limit, 0xFFFFFFC0", length);
    return std::string(text) + " (it rounds a read up to whole 64-byte packets)";
}

std::string ParseTimeout(const std::string &text, unsigned long &timeout)
{
    if (text == "inf") {
        timeout = INFINITE;
        return std::string();
    }
    unsigned long long value = 0;
    // INFINITE is 4294967295, so that number is refused and only "inf" waits for ever; 4294967294
    // is the longest counted wait.
    if (!ParseUnsigned(text, value) || value >= INFINITE)
        return "'" + text + "' is not a time-out (milliseconds below 4294967295, or inf)";
    timeout = static_cast<unsigned long>(value);
    return std::string();
}
