#include "arrival_watch.h"

#include <setupapi.h>

#include "driver_contract.h"

namespace {

// Every change of a subkey's name (an interface key made or deleted) and of
// a value (its Control subkey's Linked set), anywhere under the key.
constexpr DWORD WATCHED_CHANGES = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;

using NotifyCall = LONG(WINAPI *)(HKEY, BOOL, DWORD, HANDLE, BOOL);
using CloseKeyCall = LONG(WINAPI *)(HKEY);

bool FindRegistryCalls(ArrivalWatch *watch)
{
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr)
        return false;
    // GetProcAddress answers a generic FARPROC; these are the two entries'
    // own types.
    watch->notify = reinterpret_cast<NotifyCall>(
        reinterpret_cast<void *>(GetProcAddress(kernel32, "RegNotifyChangeKeyValue")));
    watch->closeKey = reinterpret_cast<CloseKeyCall>(
        reinterpret_cast<void *>(GetProcAddress(kernel32, "RegCloseKey")));
    return watch->notify != nullptr && watch->closeKey != nullptr;
}

// The interface class's key (DeviceClasses\{class}), or, where the class
// has never been listed on this machine and so has no key yet (a fresh Wine
// prefix before the first plug-in), the key of all classes, under which its
// key will be made. Both come from SETUPAPI, which knows where they live.
HKEY OpenClassKey()
{
    const HKEY key = SetupDiOpenClassRegKeyExW(&DeviceInterfaceClass, KEY_NOTIFY, DIOCR_INTERFACE, nullptr, nullptr);
    if (key != INVALID_HANDLE_VALUE)
        return key;
    return SetupDiOpenClassRegKeyExW(nullptr, KEY_NOTIFY, DIOCR_INTERFACE, nullptr, nullptr);
}

bool Arm(const ArrivalWatch *watch)
{
    return watch->notify(watch->key, TRUE, WATCHED_CHANGES, watch->event, TRUE) == ERROR_SUCCESS;
}

} // namespace

bool OpenArrivalWatch(ArrivalWatch *watch)
{
    *watch = ArrivalWatch{};
    if (!FindRegistryCalls(watch))
        return false;
    watch->key = OpenClassKey();
    if (watch->key == INVALID_HANDLE_VALUE)
        return false;
    watch->event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (watch->event != nullptr && Arm(watch))
        return true;
    CloseArrivalWatch(watch);
    return false;
}

bool RearmArrivalWatch(ArrivalWatch *watch)
{
    if (Arm(watch))
        return true;
    CloseArrivalWatch(watch);
    return false;
}

void CloseArrivalWatch(ArrivalWatch *watch)
{
    // Closing the key ends a notice still armed on it.
    if (watch->key != nullptr && watch->key != INVALID_HANDLE_VALUE)
        watch->closeKey(watch->key);
    if (watch->event != nullptr)
        CloseHandle(watch->event);
    watch->key = nullptr;
    watch->event = nullptr;
}
