#include "file_contents.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

FileRead ReadAtMost(const std::string &path, size_t limit, std::string *contents, std::string *why)
{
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
        if (all.size() > limit)
            return FileRead::TooLarge;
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
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}
