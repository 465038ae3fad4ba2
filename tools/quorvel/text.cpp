/*
 * Converts between UTF-16 and UTF-8 with two calls each way: the first only measures, the second
 * fills a string of that size.
 */
#include "text.h"

#include <windows.h>

std::string Utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The size counts the NUL, so 1 is an empty text and 0 a failed conversion; both give an empty
    // string.
    if (size <= 1)
        return std::string();
    std::string utf8(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], size, nullptr, nullptr);
    utf8.resize(size_t(size) - 1); // the terminating NUL
    return utf8;
}

std::wstring Wide(const std::string &utf8)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (size <= 1)
        return std::wstring();
    std::wstring wide(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], size);
    wide.resize(size_t(size) - 1);
    return wide;
}
