#pragma once
// The platform calls the library makes, as a table of function pointers: the
// real KERNEL32 ones, or the fake platform's. The hand-written baselines
// call through it, so that they make the same calls as the library.
#include <windows.h>

struct PlatformApi {
    decltype(&CreateFileA) createFile;
    decltype(&CloseHandle) closeHandle;
    decltype(&ReadFile) readFile;
    decltype(&WriteFile) writeFile;
    decltype(&CreateEventA) createEvent;
    decltype(&WaitForSingleObject) wait;
    decltype(&GetOverlappedResult) overlappedResult;
    decltype(&CancelIo) cancelIo;
    decltype(&DeviceIoControl) deviceIoControl;
    decltype(&GetLastError) lastError;
    decltype(&GetProcessHeap) processHeap;
    decltype(&HeapAlloc) heapAlloc;
    decltype(&HeapFree) heapFree;
};

PlatformApi RealPlatform();
PlatformApi FakePlatform();

// One transfer the way the library does it, written out by hand: device
// open, pipe open, the transfer (an overlapped read with wait and cancel, or
// a synchronous write), the recovery request after a failure, closes.
int DirectWrite(const PlatformApi &api, const char *devicePath, const char *pipe, const void *data, DWORD length);
// received: null for the old reads, where a read completed at once must be
// full; else the Ex reads' rule (any completed read counts) and their count.
int DirectRead(const PlatformApi &api, const char *devicePath, const char *pipe, void *buffer, DWORD length,
               DWORD timeout, bool staged, DWORD *received = nullptr);
// The Ex writes' transfer by hand: an overlapped write with wait, cancel and
// the overlapped recovery request.
int DirectTimedWrite(const PlatformApi &api, const char *devicePath, const char *pipe, const void *data,
                     DWORD length, DWORD timeout, DWORD *sent);
