#pragma once
// The bytes a command sends or receives: hex on the command line, files, and
// the hex dump a read prints.
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Hex bytes, each word of an even number of digits ("01a0ff", "01 a0 ff");
// words may come as separate arguments. Answers the reason when one is bad.
std::string ParseHex(const std::vector<std::string> &words, Bytes &bytes);
// A file's whole content, or the reason it cannot be read.
std::string ReadWholeFile(const std::string &path, Bytes &bytes);
// 16 bytes a line as xxd prints them: offset, hex in pairs, then ASCII.
void HexDump(std::FILE *out, const unsigned char *data, size_t size);
