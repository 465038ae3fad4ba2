/*
 * Counts the handles this process holds and the busy bytes in its process heap, each a snapshot to
 * compare with a later one.
 */
#include "process_usage.h"

#include <windows.h>
#include <winternl.h>

#include <vector>

namespace {

struct HandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
};

struct HandleTable {
    ULONG count;
    // The first of count entries; the others follow it in the query's buffer, past this declared
    // size.
    HandleEntry entries[1];
};

constexpr SYSTEM_INFORMATION_CLASS HANDLE_INFORMATION_CLASS = SYSTEM_INFORMATION_CLASS(16);
constexpr NTSTATUS INFO_LENGTH_MISMATCH = NTSTATUS(0xC0000004);

} // namespace

size_t HandlesHeld()
{
    std::vector<char> buffer(1 << 16);
    NTSTATUS status;
    ULONG needed = 0;
    // The table covers every process and may grow between calls, so the buffer doubles from 64 KiB
    // until it fits.
    while ((status = NtQuerySystemInformation(HANDLE_INFORMATION_CLASS, buffer.data(), ULONG(buffer.size()),
                                              &needed)) == INFO_LENGTH_MISMATCH)
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return 0;
    const auto *table = reinterpret_cast<const HandleTable *>(buffer.data());
    const ULONG self = GetCurrentProcessId();
    size_t n = 0;
    for (ULONG i = 0; i < table->count; ++i)
        n += table->entries[i].ownerPid == self ? 1 : 0;
    return n;
}

size_t HeapBytesInUse()
{
    HANDLE heap = GetProcessHeap();
    size_t busy = 0;
    // Held for the whole walk, so no other thread changes the heap between steps; the zeroed entry
    // starts it at the beginning.
    HeapLock(heap);
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            busy += entry.cbData;
    HeapUnlock(heap);
    return busy;
}
