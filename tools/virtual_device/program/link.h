#pragma once
#include <windows.h>

#include <string>

// Makes devicePath (\\?\root#...) open the named-pipe root, so that
// devicePath\PIPEnn opens \\.\pipe\PIPEnn. The link lives while the
// returned handle is open.
HANDLE LinkToNamedPipes(const std::string &devicePath);
