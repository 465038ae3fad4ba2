#pragma once
// The bytes a command sends or receives: hex on the command line, files, and
// the hex dump a read prints.
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Hex bytes as people write them: "01a0ff", "01 a0 ff", "01,a0,ff",
// "01:a0:ff", "01-a0-ff", "0x01 0xa0 0xff" (upper case too), in one argument
// or several. Each word holds two digits a byte. Answers the reason when one
// is bad, and when the words hold no byte at all.
std::string ParseHex(const std::vector<std::string> &words, Bytes &bytes);
// A regular file's whole content, its size checked before anything is read.
// Answers the reason it cannot be sent; tooLarge tells a file that is fine
// but larger than a write takes or memory holds from one that is no file.
std::string ReadFileToSend(const std::string &path, Bytes &bytes, bool &tooLarge);
// "1 byte", "5 bytes".
std::string ByteCount(unsigned long long count);
// 16 bytes a line as xxd prints them: offset, hex in pairs, then ASCII.
void HexDump(std::FILE *out, const unsigned char *data, size_t size);
