/*
 * Reads a file into memory up to a given size, and refuses names that Windows takes for devices.
 * ReadAtMost asks IsDevicePath first and opens the file only when the name passes. The caller's
 * contents change only when the whole file was read; *why is set for an unreadable file but not
 * for one that is too large.
 */
#include "file_contents.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

bool IsSlash(char c)
{
    return c == '\\' || c == '/';
}

// Windows reserves these names in every folder; what follows a '.' or ':'
// and spaces before them do not change that.
constexpr const char *kDeviceNames[] = {"CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM1", "COM2",
                                        "COM3", "COM4", "COM5", "COM6", "COM7",   "COM8",    "COM9", "LPT1",
                                        "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",   "LPT7",    "LPT8", "LPT9"};

} // namespace

bool IsDevicePath(const std::string &path, std::string *device)
{
    // \\.\COM1, \\.\pipe\x, \\.\PhysicalDrive0: the device namespace, with either slash.
    if (path.size() >= 4 && IsSlash(path[0]) && IsSlash(path[1]) && path[2] == '.' && IsSlash(path[3])) {
        *device = path;
        return true;
    }
    // "C:\logs\com1.txt" is cut to "com1" and raised to "COM1", which is in the list. The whole
    // name must be equal, so "console.txt" is an ordinary file.
    size_t start = path.find_last_of("\\/");
    start = start == std::string::npos ? 0 : start + 1;
    if (start == 0 && path.size() >= 2 && path[1] == ':')
        start = 2; // C:NUL
    std::string name = path.substr(start, path.find_first_of(".:", start) - start);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    for (char &c : name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const char *reserved : kDeviceNames) {
        if (name == reserved) {
            *device = name;
            return true;
        }
    }
    return false;
}

FileRead ReadAtMost(const std::string &path, size_t limit, std::string *contents, std::string *why)
{
    std::string device;
    if (IsDevicePath(path, &device)) {
        *why = device + " is a device, not a file";
        return FileRead::Unreadable;
    }
    errno = 0;
    // Closed on every path, a bad_alloc from the appends included.
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> in(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!in) {
        *why = std::strerror(errno);
        return FileRead::Unreadable;
    }
    std::string all;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        const size_t n = std::fread(chunk.data(), 1, chunk.size(), in.get());
        all.append(chunk.data(), n);
        // A file of exactly limit bytes passes; one byte more makes it too large.
        if (all.size() > limit)
            return FileRead::TooLarge;
        // A full chunk does not show whether more follows; a short one means the end or an error.
        // For a file of exactly 128 KiB, the third read gives 0 bytes and ends the loop.
        if (n == chunk.size())
            continue;
        if (std::ferror(in.get())) {
            *why = std::strerror(errno);
            return FileRead::Unreadable;
        }
        contents->swap(all);
        return FileRead::Read;
    }
}

std::string SizeText(size_t bytes)
{
    // Only whole units are used, so the number shown is exact: 1572864 gives "1536 KiB" and 1500
    // gives "1500 bytes".
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}
