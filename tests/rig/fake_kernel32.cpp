// Stand-ins for the KERNEL32 functions the DLL imports.
#include "fake_state.h"

#include <cstdint>
#include <cstring>

namespace fake {
namespace {

// Bytes past the end of every block, checked when it is freed: a write past
// the block's end shows as misuse. The guard ends in a NUL, so that a string
// read that runs past a block stops inside the guard, the same on every run.
constexpr SIZE_T GUARD = 16;
constexpr unsigned char GUARD_BYTE = 0xFD;

void FillGuard(unsigned char *end)
{
    std::memset(end, GUARD_BYTE, GUARD - 1);
    end[GUARD - 1] = 0;
}

bool GuardIntact(const unsigned char *end)
{
    for (SIZE_T i = 0; i + 1 < GUARD; ++i)
        if (end[i] != GUARD_BYTE)
            return false;
    return end[GUARD - 1] == 0;
}

DWORD WINAPI FakeGetLastError()
{
    Record("GetLastError", {});
    return LastError();
}

// The reason an export leaves for its caller. Kept in a log of its own,
// with its place among the calls, so that a test sees when and with what it
// was set while the call log stays the platform's story; it cannot fail.
VOID WINAPI FakeSetLastError(DWORD error)
{
    State &s = Shared();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.errorsSet.push_back(ErrorSet{error, s.calls.size()});
    }
    SetError(error);
}

HANDLE WINAPI FakeGetProcessHeap()
{
    Begin();
    Record("GetProcessHeap", {});
    return FakeHeap;
}

// A failing HeapAlloc sets no error: without HEAP_GENERATE_EXCEPTIONS the
// platform answers NULL and leaves the last error alone.
LPVOID WINAPI FakeHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size)
{
    Begin();
    State &s = Shared();
    void *block = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (heap != FakeHeap)
            s.misuse.push_back("HeapAlloc on a heap the fake did not hand out");
        // Sizes whose guard would not fit are refused, as no 32-bit heap
        // could serve them anyway.
        if (!Failing(s, "HeapAlloc") && size <= SIZE_MAX - GUARD) {
            block = HeapAlloc(GetProcessHeap(), flags & HEAP_ZERO_MEMORY, size + GUARD);
            // Fill what the caller did not ask to be zeroed, so that a test
            // sees any byte the DLL hands on without writing it first.
            if (block != nullptr && !(flags & HEAP_ZERO_MEMORY))
                std::memset(block, 0xA5, size);
            if (block != nullptr) {
                FillGuard(static_cast<unsigned char *>(block) + size);
                s.blocks[block] = size;
            }
        }
    }
    Record("HeapAlloc", {U(heap), flags, size}, "", U(block));
    return block;
}

BOOL WINAPI FakeHeapFree(HANDLE heap, DWORD flags, LPVOID block)
{
    Begin();
    Record("HeapFree", {U(heap), flags, U(block)});
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (heap != FakeHeap)
        s.misuse.push_back("HeapFree on a heap the fake did not hand out");
    auto it = s.blocks.find(block);
    if (it == s.blocks.end()) {
        s.misuse.push_back("HeapFree of a block that is not allocated");
        return FALSE;
    }
    if (!GuardIntact(static_cast<unsigned char *>(block) + it->second))
        s.misuse.push_back("a heap block of " + std::to_string(it->second) + " bytes was written past its end");
    s.blocks.erase(it);
    return HeapFree(GetProcessHeap(), 0, block);
}

HANDLE WINAPI FakeCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                              DWORD disposition, DWORD flags, HANDLE tmpl)
{
    Begin();
    const std::string name = path ? path : "";
    State &s = Shared();
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto refused = s.script.openErrors.find(name);
        if (Failing(s, "CreateFileA"))
            error = s.script.failError;
        else if (refused != s.script.openErrors.end())
            error = refused->second;
        else
            handle = NewHandle(s, Kind::File, (flags & FILE_FLAG_OVERLAPPED) != 0);
    }
    Record("CreateFileA", {U(path), access, share, U(sa), disposition, flags, U(tmpl)}, name, U(handle));
    if (handle == INVALID_HANDLE_VALUE)
        SetError(error);
    return handle;
}

BOOL WINAPI FakeCloseHandle(HANDLE handle)
{
    Begin();
    Record("CloseHandle", {U(handle)});
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.objects.find(handle);
    if (it == s.objects.end() || !it->second.open || it->second.kind == Kind::DeviceInfoSet ||
        it->second.kind == Kind::RegistryKey) {
        s.misuse.push_back("CloseHandle of a handle that is not open");
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    it->second.open = false;
    if (it->second.kind == Kind::Event)
        CloseHandle(handle);
    if (Failing(s, "CloseHandle")) {
        SetError(s.script.failError);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI FakeGetTickCount()
{
    Begin();
    Record("GetTickCount", {});
    return TickCount();
}

VOID WINAPI FakeSleep(DWORD ms)
{
    Begin();
    Record("Sleep", {ms});
    State &s = Shared();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (ms == INFINITE)
            s.misuse.push_back("Sleep(INFINITE)");
        else
            s.sleptMs += ms;
    }
    Sleep(0);
}

} // namespace

void AddKernel32(std::map<std::string, void *> &fakes)
{
    fakes["GetLastError"] = reinterpret_cast<void *>(&FakeGetLastError);
    fakes["SetLastError"] = reinterpret_cast<void *>(&FakeSetLastError);
    fakes["GetProcessHeap"] = reinterpret_cast<void *>(&FakeGetProcessHeap);
    fakes["HeapAlloc"] = reinterpret_cast<void *>(&FakeHeapAlloc);
    fakes["HeapFree"] = reinterpret_cast<void *>(&FakeHeapFree);
    fakes["CreateFileA"] = reinterpret_cast<void *>(&FakeCreateFileA);
    fakes["CloseHandle"] = reinterpret_cast<void *>(&FakeCloseHandle);
    fakes["GetTickCount"] = reinterpret_cast<void *>(&FakeGetTickCount);
    fakes["Sleep"] = reinterpret_cast<void *>(&FakeSleep);
}

} // namespace fake
