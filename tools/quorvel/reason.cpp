/*
 * Turns a Windows error code into one line of text. FormatMessage allocates the buffer and stores
 * its address in text, hence the cast.
 */
#include "reason.h"

std::string ErrorText(DWORD error)
{
    char *text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = n > 0 ? std::string(text, n) : std::string("(no text for this code)");
    LocalFree(text);
    // System messages end in a line break, which would split the caller's line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return "error " + std::to_string(error) + ": " + message;
}

std::string LastErrorText()
{
    return ErrorText(GetLastError());
}
