// Stand-ins for the KERNEL32 functions the DLL imports.
#include "fake_state.h"

namespace fake {
namespace {

DWORD WINAPI FakeGetLastError()
{
    Record("GetLastError", {});
    return LastError();
}

HANDLE WINAPI FakeGetProcessHeap()
{
    Record("GetProcessHeap", {});
    return FakeHeap;
}

LPVOID WINAPI FakeHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size)
{
    State &s = Shared();
    void *block = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (heap != FakeHeap)
            s.misuse.push_back("HeapAlloc on a heap the fake did not hand out");
        if (!Failing(s, "HeapAlloc")) {
            // Fill what the caller did not ask to be zeroed, so that a test
            // sees any byte the DLL hands on without writing it first.
            block = HeapAlloc(GetProcessHeap(), flags & HEAP_ZERO_MEMORY, size);
            if (block != nullptr && !(flags & HEAP_ZERO_MEMORY))
                FillMemory(block, size, 0xA5);
            if (block != nullptr)
                s.blocks[block] = size;
        }
    }
    Record("HeapAlloc", {U(heap), flags, size}, "", 0, U(block));
    return block;
}

BOOL WINAPI FakeHeapFree(HANDLE heap, DWORD flags, LPVOID block)
{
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
    s.blocks.erase(it);
    return HeapFree(GetProcessHeap(), 0, block);
}

HANDLE WINAPI FakeCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                              DWORD disposition, DWORD flags, HANDLE tmpl)
{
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
            handle = NewHandle(s, Kind::File, name);
    }
    Record("CreateFileA", {U(path), access, share, U(sa), disposition, flags, U(tmpl)}, name, 0, U(handle));
    if (handle == INVALID_HANDLE_VALUE)
        SetError(error);
    return handle;
}

BOOL WINAPI FakeCloseHandle(HANDLE handle)
{
    State &s = Shared();
    std::string name;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = s.objects.find(handle);
        if (it != s.objects.end())
            name = it->second.name;
    }
    Record("CloseHandle", {U(handle)}, name);
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.objects.find(handle);
    if (it == s.objects.end() || !it->second.open || it->second.kind == Kind::DeviceInfoSet) {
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

} // namespace

void AddKernel32(std::map<std::string, void *> &fakes)
{
    fakes["GetLastError"] = reinterpret_cast<void *>(&FakeGetLastError);
    fakes["GetProcessHeap"] = reinterpret_cast<void *>(&FakeGetProcessHeap);
    fakes["HeapAlloc"] = reinterpret_cast<void *>(&FakeHeapAlloc);
    fakes["HeapFree"] = reinterpret_cast<void *>(&FakeHeapFree);
    fakes["CreateFileA"] = reinterpret_cast<void *>(&FakeCreateFileA);
    fakes["CloseHandle"] = reinterpret_cast<void *>(&FakeCloseHandle);
}

} // namespace fake
