#pragma once
// The backslash escapes of a text, one grammar for every place a user types
// bytes as text: the device's scripts (`text "ID?\n"`) and quorvel.exe's
// `send --text 'ID?\n'`, so that what a script matches is what the tool sends.
//   \n \r \t \\ \" \xNN
#include <cstddef>
#include <string>

// The value of a hex digit, either case; -1 for any other character.
int HexDigit(char c);

// Reads text from text[from] on, its escapes turned into the bytes they
// name, appending them to *bytes, up to the first unescaped close (not
// included) or, when close is '\0', to the end of text. *end is where it
// stopped: the close's index, or text.size(). Answers "" or what is wrong:
// an unknown escape, a '\x' without two hex digits, or (close not '\0') a
// close that never comes.
std::string ReadEscapedText(const std::string &text, size_t from, char close, std::string *bytes, size_t *end);
