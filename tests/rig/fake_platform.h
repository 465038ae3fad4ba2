#pragma once
// A scriptable stand-in for the KERNEL32 and SETUPAPI functions that
// Quorvel.DLL imports. Tests script what the platform answers, then read back
// every call made and what is still open or allocated.
#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fake {

struct Call {
    std::string fn;
    std::vector<uintptr_t> args;
    std::string text; // the path an open received
    DWORD seen = 0;   // a record's size field as it stood when the call was made
    uintptr_t result = 0;
    double ms = 0;    // milliseconds since Reset()
};

// One device interface as the set-up service lists it, by index.
struct Interface {
    std::string path;
    DWORD enumError = 0;       // non-zero: enumeration at this index fails with it
    std::optional<DWORD> reportedSize; // unset: the size the path needs (4 + length + 1)
    DWORD detailError = 0;     // non-zero: the second detail call fails with it
    bool unterminated = false; // the path is written without its NUL
};

struct Script {
    bool classDevsFails = false;
    std::vector<Interface> interfaces;
    std::map<std::string, DWORD> openErrors; // CreateFileA of this path fails with it
    std::set<int> failedAllocations;         // HeapAlloc calls (counted from 0) that yield null
};

enum class Kind { File, DeviceInfoSet };

// Forgets every call, handle and block, and installs an empty script.
void Reset();
Script &Scripted();

std::vector<Call> Calls();
std::vector<std::string> CallNames();
// CallNames() without the bookkeeping calls (GetLastError, GetProcessHeap).
std::vector<std::string> Sequence();
std::vector<Call> CallsTo(const std::string &fn);

int OpenCount(Kind kind);
int HeapBlocks();
// Misuse the fake saw: closing an unknown or closed handle, freeing an unknown
// block, using a heap that GetProcessHeap did not hand out.
std::vector<std::string> Misuse();

// The functions to put in place of the DLL's imports, by name.
std::map<std::string, void *> Replacements();

} // namespace fake
