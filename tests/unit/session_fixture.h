#pragma once
// A loaded DLL with a device listed and stored, and helpers to open a
// session on it and find the handles it holds.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "transfer_fixture.h"

constexpr unsigned long UNSET = 0xDEADBEEF;
constexpr DWORD LONG_WAIT_MS = 10000; // a time-out no test waits out

// Waits (yielding) until the condition holds; false after 10 s.
bool WaitUntil(const std::function<bool()> &condition);

// A session call on another thread, with the reason it left there.
struct Call {
    int answer = 1;
    DWORD reason = 0;
    unsigned long count = UNSET;
    std::vector<char> buffer = std::vector<char>(128, 'c');
    std::thread thread;

    void Read(const Quorvel &dll, QuorvelSession s, unsigned long port, DWORD length, DWORD timeout);
    void Write(const Quorvel &dll, QuorvelSession s, unsigned long port, DWORD length, DWORD timeout);
    void Join() { thread.join(); }
};

class SessionTest : public TransferTest {
protected:
    void SetUp() override;
    // Opens a session on DEVICE by its path, notes the handles it holds,
    // then starts the log afresh (the script stays).
    QuorvelSession Open();

    // The handles of the last Open(): PIPE00 to PIPE03, and the device.
    HANDLE pipe[4] = {};
    HANDLE device = nullptr;
};

// The pipes by name, in the order the session holds them.
extern const char *const kPipes[4];

// The handle the fake gave the open of this path (the last such open).
HANDLE OpenedHandle(const std::string &path);
// DEVICE's pipe by name, as a session holds it.
std::string PipePath(const char *pipe);
// Forgets the call log, keeping the script, the handles and the blocks.
void ForgetCalls();

// How a session handle is made: the slot's number in its low SLOT_BITS,
// the generation above it. A slot closes LAST_GENERATION times before a
// handle of its comes back (the count the header states).
#ifdef _WIN64
constexpr int SLOT_BITS = 8;
constexpr unsigned long long LAST_GENERATION = (1ull << 48) - 1;
#else
constexpr int SLOT_BITS = 6;
constexpr unsigned long long LAST_GENERATION = 67108862;
#endif
uintptr_t SlotOf(QuorvelSession session);
