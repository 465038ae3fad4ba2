#pragma once
// The command line's text. Windows hands a program its command line as
// UTF-16 (GetCommandLineW); main()'s char strings are that text converted
// to the ANSI code page, which turns every character outside it into '?'.
// quorvel.exe takes the UTF-16 arguments and works in UTF-8 throughout, so
// --text sends the UTF-8 bytes of what was typed and file names keep every
// character.
#include <string>

std::string Utf8(const wchar_t *text);
// A UTF-8 file name as Windows' wide-character calls take it.
std::wstring Wide(const std::string &utf8);
