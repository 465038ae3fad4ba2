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

// "The length asked for", where a byte count is scripted.
constexpr DWORD FULL = 0xFFFFFFFF;

// How one overlapped operation goes: a read, in the order ReadFile is
// called, or the recovery request on an overlapped pipe.
struct Io {
    enum class Mode { Completes, Fails, Pends };
    Mode mode = Mode::Completes;
    DWORD bytes = FULL;        // bytes delivered (Completes: the count reported)
    DWORD error = 0;           // Fails: the call's error; Pends: the error it ends with, 0 for success
    int endsAfterMs = -1;      // Pends: ends by itself this long after the call; 0 before the call
                               // returns; -1 only when cancelled
    int cancelTakesMs = 0;     // Pends: ends this long after CancelIo, with cancelError
    DWORD cancelError = ERROR_OPERATION_ABORTED; // how CancelIo ends it; 0: it completed before
                               // the cancel took effect (the completion wins the race)
    DWORD cancelledBytes = 0;  // bytes a cancelled read still writes as it ends
    unsigned char fill = 0x5A; // the byte value a read writes
};

struct Script {
    bool classDevsFails = false;
    std::vector<Interface> interfaces;
    std::map<std::string, DWORD> openErrors; // CreateFileA of this path fails with it

    std::vector<Io> reads;   // one per ReadFile; past the end, reads complete in full at once
    Io recovery;             // how DeviceIoControl goes on an overlapped pipe
    DWORD writeBytes = FULL; // what WriteFile reports written
    BOOL writeAnswer = TRUE; // what WriteFile answers when it does not fail

    // Calls that fail, by function and number of the call (counted from 0).
    // A failing CreateFileA, CreateEventA or HeapAlloc yields nothing; a
    // failing wait answers failedWait; a failing CancelIo cancels nothing; a
    // failing GetOverlappedResult that was asked to wait still waits first;
    // a failing CloseHandle still closes. Each sets failError.
    std::map<std::string, std::set<int>> failing;
    DWORD failError = ERROR_GEN_FAILURE;
    DWORD failedWait = WAIT_FAILED;
};

enum class Kind { File, Event, DeviceInfoSet };

// An overlapped operation's end, as the fake saw it.
struct Ending {
    std::string what; // "read" or "recovery"
    DWORD error = 0;
    DWORD bytes = 0;
    double ms = 0;
};
std::vector<Ending> Endings();

// Milliseconds since Reset(), on the clock the call log uses.
double Now();
// The bytes each WriteFile call received.
std::vector<std::string> Written();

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
// Overlapped operations that started and have not ended.
int InFlight();
// Misuse the fake saw: closing an unknown or closed handle, freeing an unknown
// block, using a heap that GetProcessHeap did not hand out.
std::vector<std::string> Misuse();

// A file handle of the fake's, opened as if by CreateFileA, for tests that
// call an internal operation with a handle; and its close, unrecorded.
HANDLE NewFile(const std::string &name);
void Forget(HANDLE file);

// The functions to put in place of the DLL's imports, by name.
std::map<std::string, void *> Replacements();

} // namespace fake
