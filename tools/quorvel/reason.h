#pragma once
// The reason a call failed, as every failure line of the tool names it.
#include <windows.h>

#include <string>

// "error N: text", the text as FormatMessage gives it for the code.
std::string ErrorText(DWORD error);
// ErrorText of the thread's last error: what Quorvel.DLL left for a call
// that answered -1. Read at once, before any other call can change it.
std::string LastErrorText();
