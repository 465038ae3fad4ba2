// Stand-ins for the KERNEL32 functions of overlapped and synchronous I/O and
// events. Events are real, so waits on them are real; reads and recovery
// requests that pend are ended by a thread of the fake, by time or by
// CancelIo, as the script says.
#include "fake_state.h"

#include <chrono>
#include <cstring>

namespace fake {
namespace {

// How the fake keeps an operation's state in its record, as the platform
// does: Internal holds the status (STATUS_PENDING while in flight; an ended
// operation's error tagged with the customer bit, which no real status
// carries), InternalHigh the bytes. GetOverlappedResult reads them back.
constexpr ULONG_PTR PENDING = 0x103; // STATUS_PENDING
constexpr ULONG_PTR ERROR_TAG = 0xE0000000;

ULONG_PTR StatusOf(DWORD error)
{
    return error == 0 ? 0 : ERROR_TAG | error;
}

DWORD ErrorOfStatus(ULONG_PTR status)
{
    return status == 0 ? 0 : DWORD(status & ~ERROR_TAG);
}

// A record handed to ReadFile or DeviceIoControl must be fresh: zeroed but
// for its event. A non-zero offset or status fields left from an earlier
// operation mean a record that was not set up for this one. Caller holds the
// lock.
void CheckFresh(State &s, const OVERLAPPED *overlapped, const std::string &fn)
{
    if (overlapped->Offset != 0 || overlapped->OffsetHigh != 0)
        s.misuse.push_back(fn + " with a transfer record whose offset is not 0");
    if (overlapped->Internal != 0 || overlapped->InternalHigh != 0)
        s.misuse.push_back(fn + " with a transfer record left from an earlier operation");
}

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
    if (safe && op.buffer != nullptr && !op.writes) {
        for (DWORD i = 0; i < n && i < op.length; ++i)
            op.buffer[i] = Pattern(i);
    }
    // A write's driver reads the bytes it takes as it ends.
    if (safe && op.writes) {
        const DWORD taken = op.buffer == nullptr ? 0 : n < op.length ? n : op.length;
        s.written.emplace_back(reinterpret_cast<const char *>(op.buffer), taken);
    }
    if (safe) {
        op.overlapped->Internal = StatusOf(error);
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
    // The platform resets the record's event as an operation starts, so an
    // event kept from one operation to the next is not seen as set.
    if (op->event != nullptr && IsOpen(s, op->event, Kind::Event))
        ResetEvent(op->event);
    op->overlapped->Internal = PENDING;
    op->overlapped->InternalHigh = 0;
    switch (op->plan.mode) {
    case Io::Mode::Fails:
        op->ended = true;
        op->overlapped->Internal = StatusOf(op->plan.error);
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

// An operation that nothing will ever end: in flight, not cancelled, and
// scripted to end only when cancelled (or as a wait on its event begins or
// times out, which a wait for its result is not). Caller holds the lock.
bool NothingEnds(const Operation &op)
{
    return !op.ended && !op.cancelled && op.plan.mode == Io::Mode::Pends && op.plan.endsAfterMs < 0;
}

// Whether some operation in flight that signals this object (its event, or
// the file for an operation without an event) will end. Caller holds the lock.
bool SomethingWillSignal(State &s, HANDLE handle)
{
    for (auto &op : s.operations) {
        const bool signals = op->event == handle || (op->event == nullptr && op->file == handle);
        if (signals && !op->ended && !NothingEnds(*op))
            return true;
    }
    return false;
}

// Whether an event is that of an operation's record: only those does the
// fake know the setter of. Another event (a session's, set by a close on
// another thread) is waited on as it is. Caller holds the lock.
bool IsOperationEvent(State &s, HANDLE event)
{
    for (auto &op : s.operations)
        if (op->event == event)
            return true;
    return false;
}

// Notes a wait that the platform would never end, naming the call: the test
// would hang with it until its entry timed out. Only a CancelIo could still
// end such an operation, and none can come during the wait: the DLL makes
// its calls on a handle from the one thread that waits. Caller holds the
// lock.
void NoteEndlessWait(State &s, const std::string &call, const std::string &what)
{
    s.misuse.push_back(call + " would wait for good, on " + what +
                       " that nothing ends (not cancelled, and scripted to end only when cancelled)");
}

HANDLE WINAPI FakeCreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manual, BOOL initial, LPCSTR name)
{
    Begin();
    State &s = Shared();
    HANDLE event = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (Failing(s, "CreateEventA")) {
            SetError(s.script.failError);
        } else {
            event = CreateEventA(sa, manual, initial, name);
            Track(s, event, Kind::Event);
        }
    }
    Record("CreateEventA", {U(sa), U(manual), U(initial), U(name)}, "", U(event));
    return event;
}

// A transfer record goes with a handle opened for overlapped I/O, and only
// with one: on a synchronous handle the platform takes the record's offset
// and blocks; on an overlapped one a call without a record may report an
// operation complete that is not. Caller holds the lock.
void CheckMode(State &s, HANDLE file, bool withRecord, const std::string &fn)
{
    const bool overlapped = IsOverlapped(s, file);
    if (withRecord && !overlapped)
        s.misuse.push_back(fn + " with a transfer record on a handle opened for synchronous I/O");
    if (!withRecord && overlapped)
        s.misuse.push_back(fn + " without a transfer record on a handle opened for overlapped I/O");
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
    CheckMode(s, file, true, "ReadFile");
    CheckFresh(s, overlapped, "ReadFile");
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
    // Only an overlapped write may go without a place for the count: a
    // synchronous one writes it unchecked (and faults on some versions).
    if (written == nullptr)
        s.misuse.push_back("WriteFile without a transfer record and without a byte count");
    if (Refuses(s, file, "WriteFile"))
        return FALSE;
    CheckMode(s, file, false, "WriteFile");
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

// An overlapped write: the driver takes the bytes as the plan says, at once
// or later, and the record reports how many.
BOOL WriteOverlappedImpl(HANDLE file, LPCVOID buffer, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (Refuses(s, file, "WriteFile"))
        return FALSE;
    CheckMode(s, file, true, "WriteFile");
    CheckFresh(s, overlapped, "WriteFile");
    if (buffer == nullptr && length != 0) {
        s.misuse.push_back("WriteFile of " + std::to_string(length) + " bytes from no buffer");
        SetError(ERROR_NOACCESS);
        return FALSE;
    }
    const Io plan = s.writesTaken < s.script.writes.size() ? s.script.writes[s.writesTaken] : Io();
    ++s.writesTaken;
    auto op = NewOperation("write", file, overlapped, plan);
    op->buffer = static_cast<unsigned char *>(const_cast<void *>(buffer));
    op->length = length;
    op->writes = true;
    op->inHeapBlock = s.blocks.count(const_cast<void *>(buffer)) != 0;
    return StartLocked(s, op, written);
}

BOOL DeviceIoControlImpl(HANDLE file, LPDWORD returned, LPOVERLAPPED overlapped)
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (Refuses(s, file, "DeviceIoControl"))
        return FALSE;
    CheckMode(s, file, overlapped != nullptr, "DeviceIoControl");
    if (overlapped == nullptr)
        return TRUE;
    CheckFresh(s, overlapped, "DeviceIoControl");
    auto op = NewOperation("recovery", file, overlapped, s.script.recovery);
    op->plan.bytes = 0;
    return StartLocked(s, op, returned);
}

BOOL CancelIoImpl(HANDLE file)
{
    State &s = Shared();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!IsOpen(s, file, Kind::File))
            s.misuse.push_back("CancelIo on a handle that is not open");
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

// CancelIoEx: every thread's operations on the file, or the one of this
// record; ERROR_NOT_FOUND when there is none in flight, as the platform
// answers for an operation that has already ended.
BOOL CancelIoExImpl(HANDLE file, LPOVERLAPPED overlapped)
{
    State &s = Shared();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!IsOpen(s, file, Kind::File))
            s.misuse.push_back("CancelIoEx on a handle that is not open");
        if (Failing(s, "CancelIoEx")) {
            SetError(s.script.failError);
            return FALSE;
        }
        bool found = false;
        for (auto &op : s.operations)
            if (op->file == file && !op->ended && (overlapped == nullptr || op->overlapped == overlapped)) {
                op->cancelled = true;
                found = true;
            }
        if (!found) {
            SetError(ERROR_NOT_FOUND);
            return FALSE;
        }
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
    if (wait) {
        if (NothingEnds(*op)) {
            // Answered as to a caller that does not wait, so that the test
            // goes on to its checks, which then fail on this.
            NoteEndlessWait(s, "GetOverlappedResult(..., TRUE)", "a " + op->what);
            SetError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        s.changed.wait(lk, [&] { return op->ended; });
    }
    if (fails) {
        SetError(s.script.failError);
        return FALSE;
    }
    // The outcome as the record holds it, the way the platform reads it.
    if (overlapped->Internal == PENDING) {
        SetError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    if (count != nullptr)
        *count = DWORD(overlapped->InternalHigh);
    const DWORD error = ErrorOfStatus(overlapped->Internal);
    if (error != 0) {
        SetError(error);
        return FALSE;
    }
    return TRUE;
}

// The operations on this event that are to end as a wait on it begins.
// Caller holds the lock.
void EndAsTheWaitBegins(State &s, HANDLE event)
{
    for (auto &op : s.operations)
        if (op->event == event && !op->ended && op->plan.endsDuringTheWait)
            EndLocked(s, *op, op->plan.error, op->plan.bytes);
}

// The operations on this event that are to end as a wait on it times out:
// the wait has answered WAIT_TIMEOUT, and they end before the caller's next
// call can cancel them. Caller holds the lock.
void EndAsTheWaitTimesOut(State &s, HANDLE event)
{
    for (auto &op : s.operations)
        if (op->event == event && !op->ended && op->plan.endsAsTheWaitTimesOut)
            EndLocked(s, *op, op->plan.error, op->plan.bytes);
}

DWORD WaitForSingleObjectImpl(HANDLE handle, DWORD ms)
{
    State &s = Shared();
    std::unique_lock<std::mutex> lk(s.lock);
    if (Failing(s, "WaitForSingleObject")) {
        SetError(s.script.failError);
        return WAIT_FAILED;
    }
    if (IsNoticeEvent(s, handle))
        return WaitForNoticeLocked(s, handle, ms);
    if (IsOpen(s, handle, Kind::Event)) {
        EndAsTheWaitBegins(s, handle);
        if (ms == INFINITE && IsOperationEvent(s, handle) && !SomethingWillSignal(s, handle)) {
            // The event may already be set; if not, nothing left will set it.
            const DWORD answer = WaitForSingleObject(handle, 0);
            if (answer != WAIT_TIMEOUT)
                return answer;
            NoteEndlessWait(s, "WaitForSingleObject(event, INFINITE)", "an event");
            SetError(s.script.failError);
            return WAIT_FAILED;
        }
        lk.unlock();
        const DWORD answer = WaitForSingleObject(handle, ms);
        lk.lock();
        if (answer == WAIT_TIMEOUT)
            EndAsTheWaitTimesOut(s, handle);
        return answer;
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
        if (ms == INFINITE && !ended() && !SomethingWillSignal(s, handle)) {
            NoteEndlessWait(s, "WaitForSingleObject(file, INFINITE)", "an operation on the file");
            SetError(s.script.failError);
            return WAIT_FAILED;
        }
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

DWORD WaitForMultipleObjectsImpl(DWORD n, const HANDLE *handles, BOOL all, DWORD ms)
{
    State &s = Shared();
    std::unique_lock<std::mutex> lk(s.lock);
    if (Failing(s, "WaitForMultipleObjects")) {
        SetError(s.script.failError);
        return WAIT_FAILED;
    }
    bool someoneMaySet = false;
    for (DWORD i = 0; i < n; ++i) {
        if (!IsOpen(s, handles[i], Kind::Event)) {
            s.misuse.push_back("WaitForMultipleObjects on a handle that is not an open event");
            SetError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        EndAsTheWaitBegins(s, handles[i]);
        someoneMaySet = someoneMaySet || !IsOperationEvent(s, handles[i]) || SomethingWillSignal(s, handles[i]);
    }
    if (ms == INFINITE && !someoneMaySet) {
        const DWORD answer = WaitForMultipleObjects(n, handles, all, 0);
        if (answer != WAIT_TIMEOUT)
            return answer;
        NoteEndlessWait(s, "WaitForMultipleObjects(..., INFINITE)", "events");
        SetError(s.script.failError);
        return WAIT_FAILED;
    }
    lk.unlock();
    const DWORD answer = WaitForMultipleObjects(n, handles, all, ms);
    lk.lock();
    if (answer == WAIT_TIMEOUT)
        for (DWORD i = 0; i < n; ++i)
            EndAsTheWaitTimesOut(s, handles[i]);
    return answer;
}

BOOL SetEventImpl(HANDLE event)
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!IsOpen(s, event, Kind::Event)) {
        s.misuse.push_back("SetEvent on a handle that is not an open event");
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (Failing(s, "SetEvent")) {
        SetError(s.script.failError);
        return FALSE;
    }
    return SetEvent(event);
}

BOOL ResetEventImpl(HANDLE event)
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!IsOpen(s, event, Kind::Event)) {
        s.misuse.push_back("ResetEvent on a handle that is not an open event");
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (Failing(s, "ResetEvent")) {
        SetError(s.script.failError);
        return FALSE;
    }
    return ResetEvent(event);
}

// The recorded entry points: each logs its call, then what it answered
// (and, for reads, the count it reported).

BOOL WINAPI FakeReadFile(HANDLE file, LPVOID buffer, DWORD length, LPDWORD count, LPOVERLAPPED overlapped)
{
    Begin();
    const size_t at = Record("ReadFile", {U(file), U(buffer), length, U(count), U(overlapped)});
    const BOOL ok = ReadFileImpl(file, buffer, length, count, overlapped);
    const DWORD reported = ok && count ? *count : 0;
    Amend(at, [&](Call &c) { c.result = U(ok); c.count = reported; });
    return ok;
}

BOOL WINAPI FakeWriteFile(HANDLE file, LPCVOID buffer, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    Begin();
    const size_t at = Record("WriteFile", {U(file), U(buffer), length, U(written), U(overlapped)});
    const BOOL ok = overlapped != nullptr ? WriteOverlappedImpl(file, buffer, length, written, overlapped)
                                          : WriteFileImpl(file, buffer, length, written);
    const DWORD reported = ok && written ? *written : 0;
    Amend(at, [&](Call &c) { c.result = U(ok); c.count = reported; });
    return ok;
}

BOOL WINAPI FakeDeviceIoControl(HANDLE file, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                LPDWORD returned, LPOVERLAPPED overlapped)
{
    Begin();
    // Also notes the event of the request's record, as it stood at the call.
    const size_t at = Record("DeviceIoControl", {U(file), code, U(in), inSize, U(out), outSize, U(returned),
                                                 U(overlapped)});
    const uintptr_t event = overlapped ? U(overlapped->hEvent) : 0;
    const BOOL ok = DeviceIoControlImpl(file, returned, overlapped);
    Amend(at, [&](Call &c) { c.result = U(ok); c.event = event; });
    return ok;
}

BOOL WINAPI FakeCancelIo(HANDLE file)
{
    Begin();
    const size_t at = Record("CancelIo", {U(file)});
    const BOOL ok = CancelIoImpl(file);
    Amend(at, [&](Call &c) { c.result = U(ok); });
    return ok;
}

BOOL WINAPI FakeCancelIoEx(HANDLE file, LPOVERLAPPED overlapped)
{
    Begin();
    const size_t at = Record("CancelIoEx", {U(file), U(overlapped)});
    const BOOL ok = CancelIoExImpl(file, overlapped);
    Amend(at, [&](Call &c) { c.result = U(ok); });
    return ok;
}

BOOL WINAPI FakeGetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD count, BOOL wait)
{
    Begin();
    const size_t at = Record("GetOverlappedResult", {U(file), U(overlapped), U(count), U(wait)});
    const BOOL ok = GetOverlappedResultImpl(file, overlapped, count, wait);
    const DWORD reported = ok && count ? *count : 0;
    Amend(at, [&](Call &c) { c.result = U(ok); c.count = reported; });
    return ok;
}

DWORD WINAPI FakeWaitForSingleObject(HANDLE handle, DWORD ms)
{
    Begin();
    const size_t at = Record("WaitForSingleObject", {U(handle), ms});
    const DWORD answer = WaitForSingleObjectImpl(handle, ms);
    Amend(at, [&](Call &c) { c.result = answer; });
    return answer;
}

DWORD WINAPI FakeWaitForMultipleObjects(DWORD n, const HANDLE *handles, BOOL all, DWORD ms)
{
    Begin();
    const size_t at = Record("WaitForMultipleObjects", {n, n > 0 ? U(handles[0]) : 0, n > 1 ? U(handles[1]) : 0,
                                                        U(all), ms});
    const DWORD answer = WaitForMultipleObjectsImpl(n, handles, all, ms);
    Amend(at, [&](Call &c) { c.result = answer; });
    return answer;
}

BOOL WINAPI FakeResetEvent(HANDLE event)
{
    Begin();
    const size_t at = Record("ResetEvent", {U(event)});
    const BOOL ok = ResetEventImpl(event);
    Amend(at, [&](Call &c) { c.result = U(ok); });
    return ok;
}

BOOL WINAPI FakeSetEvent(HANDLE event)
{
    Begin();
    const size_t at = Record("SetEvent", {U(event)});
    const BOOL ok = SetEventImpl(event);
    Amend(at, [&](Call &c) { c.result = U(ok); });
    return ok;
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
    fakes["CancelIoEx"] = reinterpret_cast<void *>(&FakeCancelIoEx);
    fakes["GetOverlappedResult"] = reinterpret_cast<void *>(&FakeGetOverlappedResult);
    fakes["WaitForSingleObject"] = reinterpret_cast<void *>(&FakeWaitForSingleObject);
    fakes["WaitForMultipleObjects"] = reinterpret_cast<void *>(&FakeWaitForMultipleObjects);
    fakes["SetEvent"] = reinterpret_cast<void *>(&FakeSetEvent);
    fakes["ResetEvent"] = reinterpret_cast<void *>(&FakeResetEvent);
}

} // namespace fake
