/*
 * Keeps the one State that the fakes write and the tests read, together with the helpers both
 * sides use on it. A fake calls Begin, logs itself with Record, asks Failing whether the script
 * wants an error, and tracks handles through NewHandle, Track and IsOpen. Tests call Reset, fill
 * in Scripted, run the code under test, then read copies of the logs. One non-recursive mutex
 * guards the State, so a helper that is handed a State & leaves locking to its caller, while one
 * that calls Shared for its log or tables locks for itself. The last error sits outside the State,
 * one per thread.
 */
#include "fake_state.h"

#include <algorithm>

namespace fake {

namespace {
thread_local DWORD t_lastError = 0;
}

void Begin()
{
    t_lastError = LAST_ERROR_SENTINEL;
}

unsigned char Pattern(size_t offset)
{
    // The range is 1 to 251: offset 250 gives 251, and offset 251 starts again at 1.
    return static_cast<unsigned char>(1 + offset % 251);
}

std::string Delivered(size_t n)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(Pattern(i));
    return bytes;
}

const std::set<std::string> &NotFailable()
{
    static const std::set<std::string> names = {"GetLastError", "SetLastError", "GetProcessHeap", "HeapFree",
                                                "GetTickCount"};
    return names;
}

// A const at namespace scope is private to its file by default; the extern declaration in
// fake_state.h is what lets the other files link to it.
const HANDLE FakeHeap = reinterpret_cast<HANDLE>(0x7E570000);

State &Shared()
{
    static State state;
    return state;
}

void SetError(DWORD error)
{
    t_lastError = error;
}

DWORD LastError()
{
    return t_lastError;
}

DWORD ThreadLastError()
{
    return t_lastError;
}

void SetThreadLastError(DWORD error)
{
    t_lastError = error;
}

// Caller holds the lock, since Reset rewrites start. Record uses this rather than Now, which would
// lock the mutex a second time.
double NowLocked(State &s)
{
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&freq);
    return 1000.0 * double(now.QuadPart - s.start.QuadPart) / double(freq.QuadPart);
}

DWORD TickCount()
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    // The DWORD sum wraps as the real tick count does: 0xFFFFFF00 at the start plus 0x200 slept
    // gives 0x100.
    return s.script.ticksAtStart + s.sleptMs;
}

double Now()
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    return NowLocked(s);
}

size_t Record(const std::string &fn, std::vector<uintptr_t> args, const std::string &text, uintptr_t result)
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    Call call;
    call.fn = fn;
    call.args = std::move(args);
    call.text = text;
    call.result = result;
    call.ms = NowLocked(s);
    s.calls.push_back(std::move(call));
    // Read under the same lock as the push, so the index is this call's even when other threads
    // record. Amend relies on it, and it goes stale once Reset or ForgetCalls empties the log.
    return s.calls.size() - 1;
}

HANDLE NewHandle(State &s, Kind kind, bool overlapped)
{
    // Reset leaves nextHandle alone, so a value left over from an earlier test never matches a new
    // one. The first handle is 0x10004.
    s.nextHandle += 4;
    HANDLE h = reinterpret_cast<HANDLE>(s.nextHandle);
    Track(s, h, kind, overlapped);
    return h;
}

void Track(State &s, HANDLE handle, Kind kind, bool overlapped)
{
    // Assignment replaces an earlier entry, so a handle value that comes round again starts out
    // open.
    s.objects[handle] = Object{kind, true, overlapped};
}

bool IsOverlapped(State &s, HANDLE file)
{
    auto it = s.objects.find(file);
    return it != s.objects.end() && it->second.overlapped;
}

bool IsOpen(State &s, HANDLE handle, Kind kind)
{
    auto it = s.objects.find(handle);
    return it != s.objects.end() && it->second.kind == kind && it->second.open;
}

bool Failing(State &s, const std::string &fn)
{
    // The number advances whether or not the call fails. With failing["CreateEventA"] = {1}, the
    // first call is number 0 and passes; the second is number 1, fails and is listed as
    // "CreateEventA#1".
    const int number = s.callNumbers[fn]++;
    auto it = s.script.failing.find(fn);
    if (it == s.script.failing.end() || it->second.count(number) == 0)
        return false;
    s.injected.push_back(fn + "#" + std::to_string(number));
    return true;
}

void Reset()
{
    State &s = Shared();
    std::vector<std::thread> enders;
    {
        // Operations still in flight end now, writing nothing.
        std::lock_guard<std::mutex> guard(s.lock);
        // Set under the lock, so a thread that checks the flag under it before waiting on changed
        // cannot miss the wake-up below.
        s.shuttingDown = true;
        enders.swap(s.enders);
    }
    s.changed.notify_all();
    // Joined with the lock released: a thread that needs the lock to finish would otherwise block
    // this join for good. Swapping the vector out first lets it be walked without the lock.
    for (std::thread &t : enders)
        t.join();

    std::lock_guard<std::mutex> guard(s.lock);
    // Frees through the process's real heap, not FakeHeap, so the keys of blocks must be real heap
    // pointers. This has to come before blocks is cleared.
    for (auto &b : s.blocks)
        HeapFree(GetProcessHeap(), 0, b.first);
    // Events are real kernel objects and need a real close; the values NewHandle makes up are only
    // numbers.
    for (auto &o : s.objects)
        if (o.second.kind == Kind::Event && o.second.open)
            CloseHandle(o.first);
    s.script = Script();
    s.calls.clear();
    s.objects.clear();
    s.blocks.clear();
    s.misuse.clear();
    s.callNumbers.clear();
    s.injected.clear();
    s.exhaustedSets.clear();
    s.emptySets.clear();
    s.operations.clear();
    s.endings.clear();
    s.written.clear();
    s.errorsSet.clear();
    s.readsTaken = 0;
    s.scansMade = 0;
    s.sleptMs = 0;
    s.notices.clear();
    s.noticeEvents.clear();
    s.writesTaken = 0;
    s.shuttingDown = false;
    QueryPerformanceCounter(&s.start);
    // Clears the calling thread's value only; other threads keep theirs.
    t_lastError = 0;
}

void ForgetCalls()
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    // The scan count, the slept time, the start time and the misuse list stay, so scan numbers and
    // call times run on from before.
    s.calls.clear();
    s.callNumbers.clear();
    s.injected.clear();
    s.endings.clear();
    s.written.clear();
    s.errorsSet.clear();
    s.readsTaken = 0;
    s.writesTaken = 0;
}

Script &Scripted()
{
    // A reference handed out without the lock, so fill in the script while no other thread is
    // using the State. Reset assigns over the same object, so the reference stays valid but its
    // contents are emptied.
    return Shared().script;
}

std::vector<Call> Calls()
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.calls;
}

std::vector<std::string> CallNames()
{
    std::vector<std::string> names;
    for (const Call &c : Calls())
        names.push_back(c.fn);
    return names;
}

std::vector<std::string> Sequence()
{
    std::vector<std::string> names = CallNames();
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string &n) { return IsBookkeeping(n); }),
                names.end());
    return names;
}

std::vector<Call> CallsTo(const std::string &fn)
{
    std::vector<Call> out;
    for (const Call &c : Calls())
        if (c.fn == fn)
            out.push_back(c);
    return out;
}

int OpenCount(Kind kind)
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    int n = 0;
    for (auto &o : s.objects)
        n += (o.second.kind == kind && o.second.open) ? 1 : 0;
    return n;
}

int HeapBlocks()
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    return int(s.blocks.size());
}

std::vector<std::string> Misuse()
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.misuse;
}

std::vector<std::string> Injected()
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.injected;
}

bool IsBookkeeping(const std::string &fn)
{
    return fn == "GetLastError" || fn == "GetProcessHeap";
}

std::vector<ErrorSet> ErrorsSet()
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.errorsSet;
}

HANDLE NewFile()
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    return NewHandle(s, Kind::File, true);
}

void Forget(HANDLE file)
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    // Erased rather than marked closed: IsOpen then treats the handle as one it never saw.
    s.objects.erase(file);
}

std::vector<Ending> Endings()
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.endings;
}

std::vector<std::string> Written()
{
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.written;
}

std::map<std::string, void *> Replacements()
{
    std::map<std::string, void *> fakes;
    AddKernel32(fakes);
    AddIo(fakes);
    AddSetupApi(fakes);
    AddRegistry(fakes);
    return fakes;
}

} // namespace fake
