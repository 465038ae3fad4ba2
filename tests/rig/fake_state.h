#pragma once
// The fake platform's shared state, for the files that implement the fakes.
#include <mutex>

#include "fake_platform.h"

namespace fake {

struct Object {
    Kind kind;
    std::string name;
    bool open = true;
};

struct State {
    std::mutex lock;
    Script script;
    std::vector<Call> calls;
    std::map<HANDLE, Object> objects;
    std::map<void *, SIZE_T> blocks;
    std::vector<std::string> misuse;
    uintptr_t nextHandle = 0x10000;
    int allocations = 0;
    LARGE_INTEGER start{};
};

State &Shared();

// Appends a call to the log and returns its index. Takes the lock itself.
size_t Record(const std::string &fn, std::vector<uintptr_t> args,
              const std::string &text = std::string(), DWORD seen = 0, uintptr_t result = 0);
// Hands out a fresh handle value of the given kind. Caller holds the lock.
HANDLE NewHandle(State &s, Kind kind, const std::string &name);
// Sets what the fake GetLastError answers on this thread.
void SetError(DWORD error);
DWORD LastError();

// The fake HANDLE that GetProcessHeap answers.
extern const HANDLE FakeHeap;

void AddKernel32(std::map<std::string, void *> &fakes);
void AddSetupApi(std::map<std::string, void *> &fakes);

template <typename T>
uintptr_t U(T value)
{
    return (uintptr_t)(value);
}

} // namespace fake
