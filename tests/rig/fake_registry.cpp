// Stand-ins for the registry watch: the SETUPAPI call that opens an
// interface class's key, the two KERNEL32 lookups that find the registry
// calls at run time, and the registry calls GetProcAddress hands out in
// their place (never imported, so never in the import table).
#include "fake_state.h"

#include <setupapi.h>

#include <cstdio>

namespace fake {
namespace {

// What the fake GetModuleHandleW answers for KERNEL32: no module of the
// process, so that GetProcAddress can tell it was handed this one.
const HMODULE FakeKernel32 = reinterpret_cast<HMODULE>(0x7E560000);

std::string GuidText(const GUID *guid)
{
    if (guid == nullptr)
        return "(all classes)";
    char text[40];
    std::snprintf(text, sizeof text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned long>(guid->Data1), guid->Data2, guid->Data3, guid->Data4[0], guid->Data4[1],
                  guid->Data4[2], guid->Data4[3], guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7]);
    return text;
}

bool SameText(const wchar_t *a, const wchar_t *b)
{
    for (;; ++a, ++b) {
        const wchar_t x = *a >= L'A' && *a <= L'Z' ? wchar_t(*a - L'A' + L'a') : *a;
        const wchar_t y = *b >= L'A' && *b <= L'Z' ? wchar_t(*b - L'A' + L'a') : *b;
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

// Opens the key as Wine's SETUPAPI does (DeviceClasses, or the class's key
// under it), with the access asked for; the watch needs KEY_NOTIFY.
HKEY WINAPI FakeOpenClassRegKeyExW(const GUID *guid, REGSAM access, DWORD flags, PCWSTR machine, PVOID reserved)
{
    Begin();
    State &s = Shared();
    HANDLE key = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (flags != DIOCR_INTERFACE)
            s.misuse.push_back("SetupDiOpenClassRegKeyExW of another branch than the interface classes'");
        if ((access & KEY_NOTIFY) != KEY_NOTIFY)
            s.misuse.push_back("SetupDiOpenClassRegKeyExW without KEY_NOTIFY: the key cannot be watched");
        if (machine != nullptr || reserved != nullptr)
            s.misuse.push_back("SetupDiOpenClassRegKeyExW of another machine's registry");
        if (Failing(s, "SetupDiOpenClassRegKeyExW"))
            error = s.script.failError;
        else
            key = NewHandle(s, Kind::RegistryKey);
    }
    Record("SetupDiOpenClassRegKeyExW", {U(guid), access, flags, U(machine), U(reserved)}, GuidText(guid), U(key));
    if (key == INVALID_HANDLE_VALUE)
        SetError(error);
    return static_cast<HKEY>(key);
}

LONG WINAPI FakeRegNotifyChangeKeyValue(HKEY key, BOOL subtree, DWORD filter, HANDLE event, BOOL async)
{
    Begin();
    Record("RegNotifyChangeKeyValue", {U(key), U(subtree), filter, U(event), U(async)});
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!IsOpen(s, key, Kind::RegistryKey)) {
        s.misuse.push_back("RegNotifyChangeKeyValue on a key that is not open");
        return ERROR_INVALID_HANDLE;
    }
    if (!IsOpen(s, event, Kind::Event) || !async) {
        s.misuse.push_back("RegNotifyChangeKeyValue without an open event to set, or not asynchronous");
        return ERROR_INVALID_PARAMETER;
    }
    // An interface is listed in a subkey of the class's key, and enabled in
    // a value of its Control subkey.
    const DWORD needed = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
    if (!subtree || (filter & needed) != needed)
        s.misuse.push_back("RegNotifyChangeKeyValue that would not hear of an interface listed or enabled");
    if (s.notices.count(key) != 0)
        s.misuse.push_back("RegNotifyChangeKeyValue on a key whose notice is still armed");
    if (Failing(s, "RegNotifyChangeKeyValue"))
        return LONG(s.script.failError);
    s.notices[key] = event;
    s.noticeEvents.insert(event);
    return ERROR_SUCCESS;
}

// The registry calls answer their error rather than set it.
LONG WINAPI FakeRegCloseKey(HKEY key)
{
    Begin();
    Record("RegCloseKey", {U(key)});
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!IsOpen(s, key, Kind::RegistryKey)) {
        s.misuse.push_back("RegCloseKey of a key that is not open");
        return ERROR_INVALID_HANDLE;
    }
    s.objects[key].open = false;
    s.notices.erase(key);
    if (Failing(s, "RegCloseKey"))
        return LONG(s.script.failError);
    return ERROR_SUCCESS;
}

HMODULE WINAPI FakeGetModuleHandleW(LPCWSTR name)
{
    Begin();
    Record("GetModuleHandleW", {U(name)});
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (Failing(s, "GetModuleHandleW")) {
        SetError(s.script.failError);
        return nullptr;
    }
    if (name == nullptr || !SameText(name, L"kernel32.dll")) {
        s.misuse.push_back("GetModuleHandleW of another module than KERNEL32");
        SetError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return FakeKernel32;
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name)
{
    Begin();
    // A name, not an ordinal: the low word alone would be an ordinal.
    const bool byName = (reinterpret_cast<uintptr_t>(name) >> 16) != 0;
    const std::string text = byName ? name : "#ordinal";
    Record("GetProcAddress", {U(module), U(name)}, text);
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (module != FakeKernel32)
        s.misuse.push_back("GetProcAddress on a module GetModuleHandleW did not answer");
    void *found = nullptr;
    if (text == "RegNotifyChangeKeyValue")
        found = reinterpret_cast<void *>(&FakeRegNotifyChangeKeyValue);
    else if (text == "RegCloseKey")
        found = reinterpret_cast<void *>(&FakeRegCloseKey);
    else
        s.misuse.push_back("GetProcAddress of " + text + ", which the fake does not serve");
    if (Failing(s, "GetProcAddress") || s.script.missingExports.count(text) != 0)
        found = nullptr;
    if (found == nullptr) {
        SetError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(found);
}

} // namespace

void ChangeRegistryLocked(State &s)
{
    for (auto &notice : s.notices)
        if (IsOpen(s, notice.second, Kind::Event))
            SetEvent(notice.second);
    s.notices.clear();
}

bool IsNoticeEvent(State &s, HANDLE event)
{
    return s.noticeEvents.count(event) != 0 && IsOpen(s, event, Kind::Event);
}

DWORD WaitForNoticeLocked(State &s, HANDLE event, DWORD ms)
{
    const DWORD answer = WaitForSingleObject(event, 0);
    if (answer != WAIT_TIMEOUT)
        return answer;
    if (ms == INFINITE) {
        s.misuse.push_back("WaitForSingleObject(notice event, INFINITE): a change the notice missed would never "
                           "be seen");
        SetError(s.script.failError);
        return WAIT_FAILED;
    }
    s.sleptMs += ms;
    return WAIT_TIMEOUT;
}

void AddRegistry(std::map<std::string, void *> &fakes)
{
    fakes["SetupDiOpenClassRegKeyExW"] = reinterpret_cast<void *>(&FakeOpenClassRegKeyExW);
    fakes["GetModuleHandleW"] = reinterpret_cast<void *>(&FakeGetModuleHandleW);
    fakes["GetProcAddress"] = reinterpret_cast<void *>(&FakeGetProcAddress);
}

} // namespace fake
