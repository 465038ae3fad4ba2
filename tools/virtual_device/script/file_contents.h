#pragma once
// Reading a file the script names, within a bound: the device keeps what it
// reads in memory, and a name such as Z:\dev\zero must end in a message,
// not in running out of memory.
#include <cstddef>
#include <string>

enum class FileRead { Read, Unreadable, TooLarge };

// The whole file at path into *contents when it holds at most limit bytes;
// Unreadable sets *why (the C library's reason). Reads no more than limit
// and one chunk, however large the file.
FileRead ReadAtMost(const std::string &path, size_t limit, std::string *contents, std::string *why);

// "16 MiB", "512 KiB" or "100 bytes", for the limits in messages.
std::string SizeText(size_t bytes);
