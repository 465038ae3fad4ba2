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
int DirectRead(const PlatformApi &api, const char *devicePath, const char *pipe, void *buffer, DWORD length,
               DWORD timeout, bool staged);
