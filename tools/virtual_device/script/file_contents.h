#pragma once
// Reading a file the script names, within a bound: the device keeps what it
// reads in memory, and a name such as Z:\dev\zero must end in a message,
// not in running out of memory.
#include <cstddef>
#include <string>

enum class FileRead { Read, Unreadable, TooLarge };

// The whole file at path into *contents when it holds at most limit bytes;
// Unreadable sets *why (the C library's reason, or that path names a
// device). Reads no more than limit and one chunk, however large the file.
// A device is refused by its name before anything opens it: reading COM1
// or CON under Wine waits for input that never comes.
FileRead ReadAtMost(const std::string &path, size_t limit, std::string *contents, std::string *why);

// The Windows device path names: NUL, CON, COM1..COM9, LPT1..LPT9 and the
// others in any folder and with any extension (COM1.txt is COM1), and
// everything under \\.\. *device is the device, as a message shows it.
bool IsDevicePath(const std::string &path, std::string *device);

// "16 MiB", "512 KiB" or "100 bytes", for the limits in messages.
std::string SizeText(size_t bytes);
