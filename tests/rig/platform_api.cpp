/*
 * Fills a table of Windows calls with either the real functions or the fake platform's, and
 * performs single device transfers by hand through such a table. Each transfer opens the device
 * and then one of its pipes, issues the read or write, and closes both again. When a transfer
 * fails, a recovery request goes out on the same pipe handle, so it has to come before the closes.
 * Nothing is kept between calls; each one works only on its own handles and the table it is given.
 */
#include "platform_api.h"

#include <cstdio>
#include <cstring>

#include "fake_platform.h"

namespace {

constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD RECOVER_PIPE = 0x220008;

template <typename F>
F Fake(const std::map<std::string, void *> &fakes, const char *name)
{
    // at() throws std::out_of_range for a name the fake doesn't provide, so a gap shows up while
    // the table is built and not as a null call later.
    return reinterpret_cast<F>(fakes.at(name));
}

// Best effort: the request's outcome is not reported, so the caller's result stays that of the
// transfer. `overlapped` must match how the pipe was opened.
void Recover(const PlatformApi &api, HANDLE pipe, bool overlapped)
{
    DWORD returned = 0;
    if (!overlapped) {
        api.deviceIoControl(pipe, RECOVER_PIPE, nullptr, 0, nullptr, 0, &returned, nullptr);
        return;
    }
    OVERLAPPED ov = {};
    ov.hEvent = api.createEvent(nullptr, TRUE, FALSE, nullptr);
    // The error is read straight after the failing call, before another call can change it. If a
    // pending request outlasts 1000 ms it is cancelled, and the blocking result call then keeps
    // `ov`, which is on this stack, alive until the request has ended.
    if (!api.deviceIoControl(pipe, RECOVER_PIPE, nullptr, 0, nullptr, 0, &returned, &ov) &&
        api.lastError() == ERROR_IO_PENDING && api.wait(ov.hEvent, 1000) != WAIT_OBJECT_0) {
        api.cancelIo(pipe);
        api.overlappedResult(pipe, &ov, &returned, TRUE);
    }
    api.closeHandle(ov.hEvent);
}

} // namespace

PlatformApi RealPlatform()
{
    // Filled by position, so the order must follow the fields of PlatformApi. CloseHandle and
    // CancelIo have the same signature; swapping them would still compile.
    return {CreateFileA, CloseHandle,     ReadFile,     WriteFile,      CreateEventA, WaitForSingleObject, GetOverlappedResult,
            CancelIo,    DeviceIoControl, GetLastError, GetProcessHeap, HeapAlloc,    HeapFree};
}

PlatformApi FakePlatform()
{
    const std::map<std::string, void *> f = fake::Replacements();
    PlatformApi api;
    api.createFile = Fake<decltype(api.createFile)>(f, "CreateFileA");
    api.closeHandle = Fake<decltype(api.closeHandle)>(f, "CloseHandle");
    api.readFile = Fake<decltype(api.readFile)>(f, "ReadFile");
    api.writeFile = Fake<decltype(api.writeFile)>(f, "WriteFile");
    api.createEvent = Fake<decltype(api.createEvent)>(f, "CreateEventA");
    api.wait = Fake<decltype(api.wait)>(f, "WaitForSingleObject");
    api.overlappedResult = Fake<decltype(api.overlappedResult)>(f, "GetOverlappedResult");
    api.cancelIo = Fake<decltype(api.cancelIo)>(f, "CancelIo");
    api.deviceIoControl = Fake<decltype(api.deviceIoControl)>(f, "DeviceIoControl");
    api.lastError = Fake<decltype(api.lastError)>(f, "GetLastError");
    api.processHeap = Fake<decltype(api.processHeap)>(f, "GetProcessHeap");
    api.heapAlloc = Fake<decltype(api.heapAlloc)>(f, "HeapAlloc");
    api.heapFree = Fake<decltype(api.heapFree)>(f, "HeapFree");
    return api;
}

namespace {

// Device, then pipe; when the pipe does not open, nothing stays open.
bool OpenBoth(const PlatformApi &api, const char *devicePath, const char *pipe, DWORD flags, HANDLE *device,
              HANDLE *p)
{
    char path[256];
    std::snprintf(path, sizeof path, "%s\\%s", devicePath, pipe);
    *device = api.createFile(devicePath, RW, SHARE, nullptr, OPEN_EXISTING, 0, nullptr);
    *p = api.createFile(path, RW, SHARE, nullptr, OPEN_EXISTING, flags, nullptr);
    // The pipe alone decides success. The device handle may be INVALID_HANDLE_VALUE even when this
    // returns true, which is why CloseBoth tests it.
    if (*p != INVALID_HANDLE_VALUE)
        return true;
    if (*device != INVALID_HANDLE_VALUE)
        api.closeHandle(*device);
    return false;
}

void CloseBoth(const PlatformApi &api, HANDLE device, HANDLE p)
{
    api.closeHandle(p);
    if (device != INVALID_HANDLE_VALUE)
        api.closeHandle(device);
}

} // namespace

int DirectWrite(const PlatformApi &api, const char *devicePath, const char *pipe, const void *data, DWORD length)
{
    HANDLE device, p;
    if (!OpenBoth(api, devicePath, pipe, 0, &device, &p))
        return -1;
    DWORD written = 0;
    // The pipe is opened without FILE_FLAG_OVERLAPPED, so the call blocks until done. With no
    // OVERLAPPED, WriteFile requires the count pointer; the count itself is not looked at.
    const bool ok = api.writeFile(p, data, length, &written, nullptr) == TRUE;
    if (!ok)
        Recover(api, p, false);
    CloseBoth(api, device, p);
    return ok ? 0 : -1;
}

int DirectRead(const PlatformApi &api, const char *devicePath, const char *pipe, void *buffer, DWORD length,
               DWORD timeout, bool staged, DWORD *received)
{
    HANDLE device, p;
    if (!OpenBoth(api, devicePath, pipe, FILE_FLAG_OVERLAPPED, &device, &p))
        return -1;
    // A staged read is rounded up to a multiple of 64: 100 becomes 163 & ~63 = 128, and 64 stays
    // 64. Lengths above 0xFFFFFFC0 would wrap in the addition.
    const DWORD asked = staged ? (length + 63) & ~DWORD(63) : length;
    void *target = staged ? api.heapAlloc(api.processHeap(), HEAP_ZERO_MEMORY, asked) : buffer;

    OVERLAPPED ov = {};
    ov.hEvent = api.createEvent(nullptr, TRUE, FALSE, nullptr);
    DWORD got = 0;
    bool ok = false;
    if (api.readFile(p, target, asked, &got, &ov)) {
        // Without `received` the full `asked` size must arrive, so a staged read of 100 needs 128
        // here. Reads that pend first skip this check.
        ok = received != nullptr || got == asked;
    } else if (api.lastError() == ERROR_IO_PENDING) {
        const DWORD waited = api.wait(ov.hEvent, timeout);
        if (waited == WAIT_OBJECT_0) {
            ok = api.overlappedResult(p, &ov, &got, FALSE) != FALSE;
        } else {
            // A read that completes before the cancel takes effect counts,
            // after a time-out; after a failed wait nothing does.
            api.cancelIo(p);
            // Waits for the cancelled read to end, since until then it may still write to `target`
            // and `ov`.
            const bool completed = api.overlappedResult(p, &ov, &got, TRUE) != FALSE;
            ok = waited == WAIT_TIMEOUT && completed;
        }
    }
    api.closeHandle(ov.hEvent);
    if (!ok)
        Recover(api, p, true);
    CloseBoth(api, device, p);
    if (staged) {
        // Copies `length` bytes even if fewer came; the zeroed block makes the rest zeros.
        if (ok)
            std::memcpy(buffer, target, length);
        api.heapFree(api.processHeap(), 0, target);
    }
    // Caps the count at what the caller asked for: 128 bytes got for a length of 100 are reported
    // as 100.
    if (received != nullptr)
        *received = ok ? (got < length ? got : length) : 0;
    return ok ? 0 : -1;
}

int DirectTimedWrite(const PlatformApi &api, const char *devicePath, const char *pipe, const void *data,
                     DWORD length, DWORD timeout, DWORD *sent)
{
    HANDLE device, p;
    *sent = 0;
    if (!OpenBoth(api, devicePath, pipe, FILE_FLAG_OVERLAPPED, &device, &p))
        return -1;
    OVERLAPPED ov = {};
    ov.hEvent = api.createEvent(nullptr, TRUE, FALSE, nullptr);
    DWORD took = 0;
    // `took` is not compared with `length`: a short write succeeds, and `sent` tells how much went
    // out.
    bool ok = api.writeFile(p, data, length, &took, &ov) != FALSE;
    if (!ok && api.lastError() == ERROR_IO_PENDING) {
        const DWORD waited = api.wait(ov.hEvent, timeout);
        if (waited == WAIT_OBJECT_0) {
            ok = api.overlappedResult(p, &ov, &took, FALSE) != FALSE;
        } else {
            api.cancelIo(p);
            // As in DirectRead, a write that finishes despite the cancel counts after a time-out
            // but not after a failed wait.
            const bool completed = api.overlappedResult(p, &ov, &took, TRUE) != FALSE;
            ok = waited == WAIT_TIMEOUT && completed;
        }
    }
    api.closeHandle(ov.hEvent);
    if (!ok)
        Recover(api, p, true);
    CloseBoth(api, device, p);
    *sent = ok ? took : 0;
    return ok ? 0 : -1;
}
