// Stand-ins for the SETUPAPI functions the DLL imports.
#include "fake_state.h"

#include <setupapi.h>

#include <cstddef>
#include <cstring>

namespace fake {
namespace {

const Interface *InterfaceAt(State &s, DWORD index)
{
    return index < s.script.interfaces.size() ? &s.script.interfaces[index] : nullptr;
}

// The interface an SP_DEVICE_INTERFACE_DATA stands for: enumeration stores
// the index in its Reserved word, as a real set stores its own bookkeeping.
const Interface *InterfaceOf(State &s, const SP_DEVICE_INTERFACE_DATA *data)
{
    return data ? InterfaceAt(s, DWORD(data->Reserved)) : nullptr;
}

DWORD SizeFor(const Interface &i)
{
    if (i.reportedSize)
        return *i.reportedSize;
    return DWORD(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + i.path.size() + 1);
}

// A detail record from the fake heap must hold its fixed part (cbSize and
// the first path byte), or writing cbSize already overran it, and at least
// the size the call is told. Caller holds the lock.
void CheckDetailRecord(State &s, const SP_DEVICE_INTERFACE_DETAIL_DATA_A *detail, DWORD size)
{
    if (detail == nullptr)
        return;
    auto block = s.blocks.find(const_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(detail));
    if (block == s.blocks.end())
        return;
    if (block->second < DETAIL_DATA_CB)
        s.misuse.push_back("a detail record of " + std::to_string(block->second) +
                           " bytes, smaller than its fixed part");
    if (block->second < size)
        s.misuse.push_back("a detail record of " + std::to_string(block->second) + " bytes passed as " +
                           std::to_string(size));
}

bool IsOpenSet(State &s, HDEVINFO set)
{
    auto it = s.objects.find(set);
    return it != s.objects.end() && it->second.kind == Kind::DeviceInfoSet && it->second.open;
}

HDEVINFO WINAPI FakeGetClassDevsA(const GUID *cls, PCSTR enumerator, HWND parent, DWORD flags)
{
    Begin();
    State &s = Shared();
    HDEVINFO set = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (Failing(s, "SetupDiGetClassDevsA")) {
            error = s.script.failError;
        } else {
            set = NewHandle(s, Kind::DeviceInfoSet);
            const int scan = s.scansMade++;
            if (scan < s.script.presentFromScan)
                s.emptySets.insert(set);
            if (s.script.changesAtScans.count(scan) != 0)
                ChangeRegistryLocked(s);
        }
    }
    Record("SetupDiGetClassDevsA", {U(cls), U(enumerator), U(parent), flags}, "", U(set));
    if (set == INVALID_HANDLE_VALUE)
        SetError(error);
    return set;
}

BOOL WINAPI FakeEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID *cls, DWORD index,
                                     PSP_DEVICE_INTERFACE_DATA data)
{
    Begin();
    const size_t at = Record("SetupDiEnumDeviceInterfaces", {U(set), U(info), U(cls), index, U(data)});
    const DWORD cbSize = data ? data->cbSize : 0;
    Amend(at, [&](Call &c) { c.cbSize = cbSize; });
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!IsOpenSet(s, set)) {
        s.misuse.push_back("SetupDiEnumDeviceInterfaces on a set that is not open");
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // ERROR_NO_MORE_ITEMS is the end of the list: nothing after it is
    // defined, and a caller that goes on is counting on this fake's order.
    if (s.exhaustedSets.count(set) != 0)
        s.misuse.push_back("SetupDiEnumDeviceInterfaces after the list ended (ERROR_NO_MORE_ITEMS)");
    if (Failing(s, "SetupDiEnumDeviceInterfaces")) {
        SetError(s.script.failError);
        return FALSE;
    }
    const Interface *i = s.emptySets.count(set) != 0 ? nullptr : InterfaceAt(s, index);
    if (i == nullptr) {
        s.exhaustedSets.insert(set);
        SetError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    if (i->enumError != 0) {
        SetError(i->enumError);
        return FALSE;
    }
    if (data == nullptr || data->cbSize != INTERFACE_DATA_CB) {
        SetError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    data->Flags = SPINT_ACTIVE;
    data->Reserved = index;
    return TRUE;
}

BOOL WINAPI FakeGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                          PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                          PDWORD required, PSP_DEVINFO_DATA info)
{
    Begin();
    State &s = Shared();
    {
        // The record's size must be readable before the call may read cbSize.
        std::lock_guard<std::mutex> guard(s.lock);
        CheckDetailRecord(s, detail, size);
    }
    const size_t at =
        Record("SetupDiGetDeviceInterfaceDetailA", {U(set), U(data), U(detail), size, U(required), U(info)});
    const DWORD cbSize = detail ? detail->cbSize : 0;
    Amend(at, [&](Call &c) { c.cbSize = cbSize; });
    std::lock_guard<std::mutex> guard(s.lock);
    if (Failing(s, "SetupDiGetDeviceInterfaceDetailA")) {
        SetError(s.script.failError);
        return FALSE;
    }
    const Interface *i = IsOpenSet(s, set) ? InterfaceOf(s, data) : nullptr;
    if (i == nullptr) {
        SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD needed = SizeFor(*i);
    // The second call (the one with a record) may report another size than
    // the first: the caller must bound by what it allocated.
    if (required != nullptr)
        *required = detail != nullptr && i->secondReportedSize ? *i->secondReportedSize : needed;
    // A record too small for its fixed part is refused before anything is
    // written into it.
    if (detail == nullptr || size < needed || size < DETAIL_DATA_CB) {
        SetError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (detail->cbSize != DETAIL_DATA_CB) {
        SetError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (i->detailError != 0) {
        SetError(i->detailError);
        return FALSE;
    }
    const size_t room = size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    const size_t n = i->path.size() + (i->unterminated ? 0 : 1);
    std::memcpy(detail->DevicePath, i->path.c_str(), n < room ? n : room);
    return TRUE;
}

BOOL WINAPI FakeDestroyDeviceInfoList(HDEVINFO set)
{
    Begin();
    Record("SetupDiDestroyDeviceInfoList", {U(set)});
    State &s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!IsOpenSet(s, set)) {
        s.misuse.push_back("SetupDiDestroyDeviceInfoList of a set that is not open");
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    s.objects[set].open = false;
    if (Failing(s, "SetupDiDestroyDeviceInfoList")) {
        SetError(s.script.failError);
        return FALSE;
    }
    return TRUE;
}

} // namespace

void AddSetupApi(std::map<std::string, void *> &fakes)
{
    fakes["SetupDiGetClassDevsA"] = reinterpret_cast<void *>(&FakeGetClassDevsA);
    fakes["SetupDiEnumDeviceInterfaces"] = reinterpret_cast<void *>(&FakeEnumDeviceInterfaces);
    fakes["SetupDiGetDeviceInterfaceDetailA"] = reinterpret_cast<void *>(&FakeGetDeviceInterfaceDetailA);
    fakes["SetupDiDestroyDeviceInfoList"] = reinterpret_cast<void *>(&FakeDestroyDeviceInfoList);
}

} // namespace fake
