#pragma once
// The fake platform's shared state, for the files that implement the fakes.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "fake_platform.h"

namespace fake {

struct Object {
    Kind kind;
    bool open = true;
    bool overlapped = false; // a file opened with FILE_FLAG_OVERLAPPED
};

// An overlapped operation in flight, or ended.
struct Operation {
    std::string what;
    HANDLE file = nullptr;
    OVERLAPPED *overlapped = nullptr;
    HANDLE event = nullptr;
    unsigned char *buffer = nullptr;
    DWORD length = 0;
    bool writes = false;      // a write: the driver takes from the buffer, never writes into it
    bool inHeapBlock = false; // the buffer was a block from the fake heap
    Io plan;
    bool cancelled = false;
    bool ended = false;
    DWORD error = 0;
    DWORD bytes = 0;
};

struct State {
    std::mutex lock;
    std::condition_variable changed; // an operation was cancelled or ended
    Script script;
    std::vector<Call> calls;
    std::map<HANDLE, Object> objects;
    std::map<void *, SIZE_T> blocks;
    std::vector<std::string> misuse;
    std::map<std::string, int> callNumbers;
    std::vector<std::string> injected;
    std::set<HANDLE> exhaustedSets; // device information sets whose enumeration has ended
    std::set<HANDLE> emptySets;     // sets made before the devices were plugged in
    std::vector<std::shared_ptr<Operation>> operations;
    std::vector<std::thread> enders;
    std::vector<Ending> endings;
    std::vector<std::string> written;
    std::vector<ErrorSet> errorsSet;
    size_t readsTaken = 0;
    int scansMade = 0;     // SetupDiGetClassDevsA calls that made a set
    DWORD sleptMs = 0;     // Sleep's lengths, added to GetTickCount's clock
    std::map<HANDLE, HANDLE> notices; // registry key -> the event of the notice armed on it
    std::set<HANDLE> noticeEvents;    // events ever handed to a notice
    size_t writesTaken = 0; // overlapped writes started
    bool shuttingDown = false;
    uintptr_t nextHandle = 0x10000;
    LARGE_INTEGER start{};
};

State &Shared();

// Appends a call to the log and returns its index. Takes the lock itself.
size_t Record(const std::string &fn, std::vector<uintptr_t> args, const std::string &text = std::string(),
              uintptr_t result = 0);
// Fills in a recorded call's fields once they are known. Takes the lock itself.
template <typename F>
void Amend(size_t index, F amend);
// Hands out a fresh handle value of the given kind. Caller holds the lock.
HANDLE NewHandle(State &s, Kind kind, bool overlapped = false);
void Track(State &s, HANDLE handle, Kind kind, bool overlapped = false);
// Whether an open file was opened with FILE_FLAG_OVERLAPPED. Caller holds the lock.
bool IsOverlapped(State &s, HANDLE file);
bool IsOpen(State &s, HANDLE handle, Kind kind);
// Whether this call of fn is scripted to fail; counts the call. Caller holds the lock.
bool Failing(State &s, const std::string &fn);
// Sets what the fake GetLastError answers on this thread.
void SetError(DWORD error);
// What every fake but GetLastError does first: the last error becomes
// LAST_ERROR_SENTINEL, so that a call that sets none leaves it so.
void Begin();
DWORD LastError();
double NowLocked(State &s);

// The fake HANDLE that GetProcessHeap answers.
extern const HANDLE FakeHeap;

void AddKernel32(std::map<std::string, void *> &fakes);
void AddIo(std::map<std::string, void *> &fakes);
void AddSetupApi(std::map<std::string, void *> &fakes);
void AddRegistry(std::map<std::string, void *> &fakes);
// A write under the watched keys: sets the event of every notice armed and
// disarms them. Caller holds the lock.
void ChangeRegistryLocked(State &s);
// A wait on a notice's event: answered at once, the fake clock moved by the
// time-out when the event is not set. Caller holds the lock.
DWORD WaitForNoticeLocked(State &s, HANDLE event, DWORD ms);
bool IsNoticeEvent(State &s, HANDLE event);

template <typename T>
uintptr_t U(T value)
{
    return (uintptr_t)(value);
}

template <typename F>
void Amend(size_t index, F amend)
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    amend(s.calls[index]);
}

} // namespace fake
