// Stand-ins for the KERNEL32 functions of overlapped and synchronous I/O and
// events. Events are real, so waits on them are real; reads and recovery
// requests that pend are ended by a thread of the fake, by time or by
// CancelIo, as the script says.
#include "fake_state.h"

#include <chrono>
#include <cstring>

namespace fake {
namespace {

constexpr ULONG_PTR PENDING = 0x103; // STATUS_PENDING, as the platform marks a record in flight

// Ends an operation: writes what a read delivers, fills in the record and
// signals. Caller holds the lock.
void EndLocked(State &s, Operation &op, DWORD error, DWORD bytes)
{
    if (op.ended)
        return;
    bool safe = true;
    if (op.event != nullptr && !IsOpen(s, op.event, Kind::Event)) {
        s.misuse.push_back(op.what + " ended after its event was closed");
        safe = false;
    }
    if (op.inHeapBlock && s.blocks.count(op.buffer) == 0) {
        s.misuse.push_back(op.what + " ended after its buffer was freed");
        safe = false;
    }
    if (s.shuttingDown) {
        s.misuse.push_back(op.what + " was still in flight when the test ended");
        safe = false;
    }
    const DWORD n = bytes == FULL ? op.length : bytes;
    if (safe && op.buffer != nullptr)
        std::memset(op.buffer, op.plan.fill, n < op.length ? n : op.length);
    if (safe) {
        op.overlapped->Internal = error == 0 ? 0 : 0xC0000000 | error;
        op.overlapped->InternalHigh = n;
        if (op.event != nullptr)
            SetEvent(op.event);
    }
    op.ended = true;
    op.error = error;
    op.bytes = n;
    s.endings.push_back(Ending{op.what, error, n, NowLocked(s)});
    s.changed.notify_all();
}

// Lets a pending operation run its course on a thread of its own.
void StartEnder(State &s, std::shared_ptr<Operation> op)
{
    s.enders.emplace_back([op, &s] {
        std::unique_lock<std::mutex> lk(s.lock);
        auto stop = [&] { return op->cancelled || op->ended || s.shuttingDown; };
        if (op->plan.endsAfterMs > 0)
            s.changed.wait_for(lk, std::chrono::milliseconds(op->plan.endsAfterMs), stop);
        else
            s.changed.wait(lk, stop);
        if (op->ended)
            return;
        if (op->cancelled && !s.shuttingDown) {
            lk.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(op->plan.cancelTakesMs));
            lk.lock();
            EndLocked(s, *op, op->plan.cancelError, op->plan.cancelledBytes);
            return;
        }
        EndLocked(s, *op, op->plan.error, op->plan.bytes);
    });
}

// Starts an overlapped operation by its plan. Answers what the call returns
// and sets the error. Caller holds the lock.
BOOL StartLocked(State &s, std::shared_ptr<Operation> op, DWORD *count)
{
    s.operations.push_back(op);
    op->overlapped->Internal = PENDING;
    op->overlapped->InternalHigh = 0;
    switch (op->plan.mode) {
    case Io::Mode::Fails:
        op->ended = true;
        SetError(op->plan.error);
        return FALSE;
    case Io::Mode::Completes:
        EndLocked(s, *op, 0, op->plan.bytes);
        if (count != nullptr)
            *count = op->bytes;
        return TRUE;
    case Io::Mode::Pends:
        if (op->plan.endsAfterMs == 0)
            EndLocked(s, *op, op->plan.error, op->plan.bytes);
        else
            StartEnder(s, op);
        SetError(ERROR_IO_PENDING);
        return FALSE;
    }
    return FALSE;
}

std::shared_ptr<Operation> FindLocked(State &s, HANDLE file, OVERLAPPED *overlapped)
{
    for (auto it = s.operations.rbegin(); it != s.operations.rend(); ++it)
        if ((*it)->file == file && (*it)->overlapped == overlapped)
            return *it;
    return nullptr;
}

HANDLE WINAPI FakeCreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manual, BOOL initial, LPCSTR name)
{
    State &s = Shared();
    HANDLE event = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (Failing(s, "CreateEventA")) {
            SetError(s.script.failError);
        } else {
            event = CreateEventA(sa, manual, initial, name);
            Track(s, event, Kind::Event, "event");
        }
    }
    Record("CreateEventA", {U(sa), U(manual), U(initial), U(name)}, "", 0, U(event));
    return event;
}

// What every I/O call checks first: the handle must be an open file of the
// fake's, and the script may fail the call. True when the call must answer
// FALSE now. Caller holds the lock.
bool Refuses(State &s, HANDLE file, const std::string &fn)
{
    if (!IsOpen(s, file, Kind::File)) {
        s.misuse.push_back(fn + " on a handle that is not open");
        SetError(ERROR_INVALID_HANDLE);
        return true;
    }
    if (Failing(s, fn)) {
        SetError(s.script.failError);
        return true;
    }
    return false;
}

std::shared_ptr<Operation> NewOperation(const char *what, HANDLE file, OVERLAPPED *overlapped, const Io &plan)
{
    auto op = std::make_shared<Operation>();
    op->what = what;
    op->file = file;
    op->overlapped = overlapped;
    op->event = overlapped->hEvent;
    op->plan = plan;
    return op;
}

BOOL ReadFileImpl(HANDLE file, LPVOID buffer, DWORD length, LPDWORD count, LPOVERLAPPED overlapped)
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (overlapped == nullptr) {
        s.misuse.push_back("ReadFile without a transfer record");
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (Refuses(s, file, "ReadFile"))
        return FALSE;
    if (buffer == nullptr && length != 0) {
        // The platform probes the buffer and fails the call; the fake must
        // not write through a null pointer in the test's own process.
        s.misuse.push_back("ReadFile of " + std::to_string(length) + " bytes into no buffer");
        SetError(ERROR_NOACCESS);
        return FALSE;
    }
    const Io plan = s.readsTaken < s.script.reads.size() ? s.script.reads[s.readsTaken] : Io();
    ++s.readsTaken;
    auto op = NewOperation("read", file, overlapped, plan);
    op->buffer = static_cast<unsigned char *>(buffer);
    op->length = length;
    op->inHeapBlock = s.blocks.count(buffer) != 0;
    return StartLocked(s, op, count);
}

BOOL WriteFileImpl(HANDLE file, LPCVOID buffer, DWORD length, LPDWORD written)
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (Refuses(s, file, "WriteFile"))
        return FALSE;
    if (buffer == nullptr && length != 0) {
        s.misuse.push_back("WriteFile of " + std::to_string(length) + " bytes from no buffer");
        SetError(ERROR_NOACCESS);
        return FALSE;
    }
    s.written.emplace_back(length != 0 ? static_cast<const char *>(buffer) : "", length);
    if (written != nullptr)
        *written = s.script.writeBytes == FULL ? length : s.script.writeBytes;
    return s.script.writeAnswer;
}

BOOL DeviceIoControlImpl(HANDLE file, LPDWORD returned, LPOVERLAPPED overlapped)
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (Refuses(s, file, "DeviceIoControl"))
        return FALSE;
    if (overlapped == nullptr)
        return TRUE;
    auto op = NewOperation("recovery", file, overlapped, s.script.recovery);
    op->plan.bytes = 0;
    return StartLocked(s, op, returned);
}

BOOL CancelIoImpl(HANDLE file)
{
    State &s = Shared();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (Failing(s, "CancelIo")) {
            SetError(s.script.failError);
            return FALSE;
        }
        for (auto &op : s.operations)
            if (op->file == file && !op->ended)
                op->cancelled = true;
    }
    s.changed.notify_all();
    return TRUE;
}

BOOL GetOverlappedResultImpl(HANDLE file, LPOVERLAPPED overlapped, LPDWORD count, BOOL wait)
{
    State &s = Shared();
    std::unique_lock<std::mutex> lk(s.lock);
    const bool fails = Failing(s, "GetOverlappedResult");
    std::shared_ptr<Operation> op = FindLocked(s, file, overlapped);
    if (op == nullptr) {
        s.misuse.push_back("GetOverlappedResult for a record with no operation");
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (wait)
        s.changed.wait(lk, [&] { return op->ended; });
    if (fails) {
        SetError(s.script.failError);
        return FALSE;
    }
    if (!op->ended) {
        SetError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    if (count != nullptr)
        *count = op->bytes;
    if (op->error != 0) {
        SetError(op->error);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObjectImpl(HANDLE handle, DWORD ms)
{
    State &s = Shared();
    std::unique_lock<std::mutex> lk(s.lock);
    if (Failing(s, "WaitForSingleObject")) {
        SetError(s.script.failError);
        return s.script.failedWait;
    }
    if (IsOpen(s, handle, Kind::Event)) {
        lk.unlock();
        return WaitForSingleObject(handle, ms);
    }
    if (IsOpen(s, handle, Kind::File)) {
        // A file handle is signalled when an operation on it that has no
        // event of its own ends.
        auto ended = [&] {
            for (auto &op : s.operations)
                if (op->file == handle && op->event == nullptr && !op->ended)
                    return false;
            return true;
        };
        if (ms == INFINITE)
            s.changed.wait(lk, ended);
        else if (!s.changed.wait_for(lk, std::chrono::milliseconds(ms), ended))
            return WAIT_TIMEOUT;
        return WAIT_OBJECT_0;
    }
    s.misuse.push_back("WaitForSingleObject on a handle that is not open");
    SetError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

// The recorded entry points: each logs its call, then what it answered
// (and, for reads, the count it reported).

BOOL WINAPI FakeReadFile(HANDLE file, LPVOID buffer, DWORD length, LPDWORD count, LPOVERLAPPED overlapped)
{
    const size_t at = Record("ReadFile", {U(file), U(buffer), length, U(count), U(overlapped)});
    const BOOL ok = ReadFileImpl(file, buffer, length, count, overlapped);
    SetResult(at, U(ok), ok && count ? *count : 0);
    return ok;
}

BOOL WINAPI FakeWriteFile(HANDLE file, LPCVOID buffer, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    const size_t at = Record("WriteFile", {U(file), U(buffer), length, U(written), U(overlapped)});
    if (overlapped != nullptr) {
        std::lock_guard<std::mutex> guard(Shared().lock);
        Shared().misuse.push_back("WriteFile with a transfer record");
    }
    const BOOL ok = WriteFileImpl(file, buffer, length, written);
    SetResult(at, U(ok), written ? *written : 0);
    return ok;
}

BOOL WINAPI FakeDeviceIoControl(HANDLE file, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                LPDWORD returned, LPOVERLAPPED overlapped)
{
    // Also notes the event of the request's record, as it stood at the call.
    const size_t at = Record("DeviceIoControl", {U(file), code, U(in), inSize, U(out), outSize, U(returned),
                                                 U(overlapped)});
    const BOOL ok = DeviceIoControlImpl(file, returned, overlapped);
    SetResult(at, U(ok), overlapped ? DWORD(U(overlapped->hEvent)) : 0);
    return ok;
}

BOOL WINAPI FakeCancelIo(HANDLE file)
{
    const size_t at = Record("CancelIo", {U(file)});
    const BOOL ok = CancelIoImpl(file);
    SetResult(at, U(ok), 0);
    return ok;
}

BOOL WINAPI FakeGetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD count, BOOL wait)
{
    const size_t at = Record("GetOverlappedResult", {U(file), U(overlapped), U(count), U(wait)});
    const BOOL ok = GetOverlappedResultImpl(file, overlapped, count, wait);
    SetResult(at, U(ok), ok && count ? *count : 0);
    return ok;
}

DWORD WINAPI FakeWaitForSingleObject(HANDLE handle, DWORD ms)
{
    const size_t at = Record("WaitForSingleObject", {U(handle), ms});
    const DWORD answer = WaitForSingleObjectImpl(handle, ms);
    SetResult(at, answer, 0);
    return answer;
}

} // namespace

int InFlight()
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    int n = 0;
    for (auto &op : s.operations)
        n += op->ended ? 0 : 1;
    return n;
}

void AddIo(std::map<std::string, void *> &fakes)
{
    fakes["CreateEventA"] = reinterpret_cast<void *>(&FakeCreateEventA);
    fakes["ReadFile"] = reinterpret_cast<void *>(&FakeReadFile);
    fakes["WriteFile"] = reinterpret_cast<void *>(&FakeWriteFile);
    fakes["DeviceIoControl"] = reinterpret_cast<void *>(&FakeDeviceIoControl);
    fakes["CancelIo"] = reinterpret_cast<void *>(&FakeCancelIo);
    fakes["GetOverlappedResult"] = reinterpret_cast<void *>(&FakeGetOverlappedResult);
    fakes["WaitForSingleObject"] = reinterpret_cast<void *>(&FakeWaitForSingleObject);
}

} // namespace fake
