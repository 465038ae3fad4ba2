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
    std::string text;   // the path an open received
    DWORD cbSize = 0;   // SetupAPI: the record's size field as it stood when the call was made
    DWORD count = 0;    // I/O: the byte count the call reported, when it answered TRUE
    uintptr_t event = 0; // DeviceIoControl: the event of its transfer record at the call
    uintptr_t result = 0;
    double ms = 0;      // milliseconds since Reset()
};

// What the fake sets the last error to as each call begins, as Wine's own
// tests do before each call: a status taken from an error that no call set
// shows up as this value, not as a plausible 0.
constexpr DWORD LAST_ERROR_SENTINEL = 0xDEADBEEF;

// The size fields a caller must set, as the set-up service checks them: its
// records are packed to 1 byte on x86 and to 8 on x64. Stated here, not
// taken from setupapi.h, so that the DLL's own sizes are checked against
// them.
#ifdef _WIN64
constexpr DWORD INTERFACE_DATA_CB = 32;
constexpr DWORD DETAIL_DATA_CB = 8;
#else
constexpr DWORD INTERFACE_DATA_CB = 28;
constexpr DWORD DETAIL_DATA_CB = 5;
#endif

// One device interface as the set-up service lists it, by index.
struct Interface {
    std::string path;
    DWORD enumError = 0;       // non-zero: enumeration at this index fails with it
    std::optional<DWORD> reportedSize; // unset: the size the path needs (4 + length + 1)
    DWORD detailError = 0;     // non-zero: the second detail call fails with it
    std::optional<DWORD> secondReportedSize; // unset: the second detail call reports what the first did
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
                               // returns; -1 only when cancelled (or as the wait times out)
    bool endsAsTheWaitTimesOut = false; // Pends: ends, with error and bytes, just after a wait on its
                               // event has timed out and before the caller can cancel it
    bool endsDuringTheWait = false; // Pends: ends, with error and bytes, as a wait on its event
                               // begins: during the wait whatever the machine's load
    int cancelTakesMs = 0;     // Pends: ends this long after CancelIo, with cancelError
    DWORD cancelError = ERROR_OPERATION_ABORTED; // how CancelIo ends it; 0: it completed before
                               // the cancel took effect (the completion wins the race)
    DWORD cancelledBytes = 0;  // bytes a cancelled read still writes as it ends
};

// The byte a read delivers at each offset of its buffer: never 0, so that
// delivered bytes differ from zeroed ones, and with a period (251) that no
// multiple of 64 matches, so that bytes copied from the wrong offset differ.
unsigned char Pattern(size_t offset);
// The first n bytes a read delivers.
std::string Delivered(size_t n);

struct Script {
    std::vector<Interface> interfaces;
    std::map<std::string, DWORD> openErrors; // CreateFileA of this path fails with it

    std::vector<Io> reads;   // one per ReadFile; past the end, reads complete in full at once
    std::vector<Io> writes;  // one per overlapped WriteFile, bytes being those the driver takes;
                             // past the end, they complete in full at once
    Io recovery;             // how DeviceIoControl goes on an overlapped pipe
    DWORD writeBytes = FULL; // what a synchronous WriteFile reports written
    BOOL writeAnswer = TRUE; // what a synchronous WriteFile answers when it does not fail

    // Calls that fail, by function and number of the call (counted from 0).
    // A failing CreateFileA, CreateEventA, HeapAlloc or SetupDiGetClassDevsA
    // yields nothing; a failing wait answers WAIT_FAILED (an event cannot be
    // abandoned: only mutexes can); a failing CancelIo cancels nothing; a
    // failing GetOverlappedResult that was asked to wait still waits first;
    // a failing CloseHandle or SetupDiDestroyDeviceInfoList still closes; a
    // failing detail call writes nothing. Each but HeapAlloc sets failError.
    std::map<std::string, std::set<int>> failing;
    DWORD failError = ERROR_GEN_FAILURE;

    // The device information sets made before this many
    // SetupDiGetClassDevsA calls list no interface: the devices are plugged
    // in as the scan of that number begins.
    int presentFromScan = 0;

    // What GetTickCount answers before any Sleep (the machine's uptime).
    DWORD ticksAtStart = 0;

    // The scans (SetupDiGetClassDevsA calls, counted from 0) during which
    // something is written under the interface classes' registry keys, as
    // the plug-and-play manager writes as an interface is listed and
    // enabled: each sets the event of every notice armed at that moment,
    // after the scan's set was made (so that scan does not see a device
    // plugged in by it). A change with no notice armed is seen by nobody.
    std::set<int> changesAtScans;
    // KERNEL32 exports that GetProcAddress does not find (an older Windows).
    std::set<std::string> missingExports;
};

enum class Kind { File, Event, DeviceInfoSet, RegistryKey };

// An overlapped operation's end, as the fake saw it.
struct Ending {
    std::string what; // "read", "write" or "recovery"
    DWORD error = 0;
    DWORD bytes = 0;
    double ms = 0;
};
std::vector<Ending> Endings();

// Milliseconds since Reset(), on the clock the call log uses.
double Now();
// What GetTickCount answers: Script::ticksAtStart plus the sum of every
// Sleep's length, and of every wait on a registry notice's event that timed
// out, since Reset().
// Sleep does not sleep (it yields), nor does a wait on a notice's event
// that is not set, so that a wait for a device that never comes runs its
// course at once, and the same way on every run.
DWORD TickCount();
// The bytes each WriteFile call received: for a synchronous write as it was
// made, for an overlapped one the bytes the driver took, as it ended.
std::vector<std::string> Written();

// The calling thread's last error as the fakes hold it: what the DLL's
// GetLastError would answer now, and what its SetLastError set last.
DWORD ThreadLastError();
void SetThreadLastError(DWORD error);
// Each SetLastError the DLL made since Reset(), in order: the code, and how
// many calls the log held then (the log's size: nothing came after it).
// SetLastError is kept out of the call log, which tells the platform's
// story of a transfer.
struct ErrorSet {
    DWORD error;
    size_t after;
};
std::vector<ErrorSet> ErrorsSet();
// The calls that keep the books rather than reach the platform's objects
// (GetLastError, GetProcessHeap): left out of Sequence() and of the stories
// tests tell.
bool IsBookkeeping(const std::string &fn);

// Forgets every call, handle and block, and installs an empty script.
void Reset();
// Forgets the calls so far (the log, the reasons set, the call numbers that
// Script::failing counts, the reads and writes taken), keeping the script
// and what is open, allocated or in flight: for a test that sets something
// up (a session) before the calls it examines.
void ForgetCalls();
Script &Scripted();

std::vector<Call> Calls();
std::vector<std::string> CallNames();
// CallNames() without the bookkeeping calls.
std::vector<std::string> Sequence();
std::vector<Call> CallsTo(const std::string &fn);

int OpenCount(Kind kind);
int HeapBlocks();
// Overlapped operations that started and have not ended.
int InFlight();
// Misuse the fake saw: a call on a handle that is not open or a block that
// is not allocated, a heap block written past its end, a transfer record
// handed over with a non-zero offset or fields left from an earlier
// operation, a synchronous write with no byte count, an I/O call whose
// transfer record does not match how its handle was opened (a record on a
// synchronous handle, none on an overlapped one), a detail record smaller
// than its fixed part or than the size the call is told, an enumeration
// after the list has ended, an operation still in flight when the test ends.
std::vector<std::string> Misuse();
// The calls the script failed, as "function#number".
std::vector<std::string> Injected();

// A file handle of the fake's, opened as if by CreateFileA, for tests that
// call an internal operation with a handle; and its close, unrecorded.
HANDLE NewFile();
void Forget(HANDLE file);

// The functions to put in place of the DLL's imports, by name.
std::map<std::string, void *> Replacements();
// The fakes that Script::failing cannot fail: the bookkeeping calls, and
// HeapFree, whose failure the platform never reports for a valid block, and
// GetTickCount, which has no failure.
// Every other fake honours Script::failing, so a new import is failable (and
// swept) by default.
const std::set<std::string> &NotFailable();

} // namespace fake
