#include "presence.h"

#include "device_names.h"
#include "registry.h"

namespace {

bool ReadString(HKEY key, const char *name, std::string *value)
{
    char buffer[512];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size) != ERROR_SUCCESS ||
        type != REG_SZ || size == 0)
        return false;
    value->assign(buffer, size - 1);
    return true;
}

void WriteString(HKEY key, const char *name, const std::string &value)
{
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()), DWORD(value.size() + 1));
}

} // namespace

HANDLE ClaimDevice(bool *removedStale)
{
    *removedStale = false;
    // Whoever looks takes the running mutex for a moment, so the look and
    // the take are one step under the claim lock: a command that only looks
    // cannot make a device starting at the same moment fail its claim.
    HANDLE lock = CreateMutexA(nullptr, FALSE, CLAIM_MUTEX);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, RUNNING_MUTEX);
    if (lock == nullptr || mutex == nullptr) {
        if (lock != nullptr)
            CloseHandle(lock);
        if (mutex != nullptr)
            CloseHandle(mutex);
        return nullptr;
    }
    // WAIT_ABANDONED: its holder died; the mutex is ours now.
    const DWORD locked = WaitForSingleObject(lock, INFINITE);
    const DWORD waited = WaitForSingleObject(mutex, 0);
    const bool claimed = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (claimed)
        *removedStale = RemoveRegistration();
    if (locked == WAIT_OBJECT_0 || locked == WAIT_ABANDONED)
        ReleaseMutex(lock);
    CloseHandle(lock);
    if (!claimed) {
        CloseHandle(mutex);
        return nullptr;
    }
    return mutex;
}

void ReleaseClaim(HANDLE claim)
{
    ReleaseMutex(claim);
    CloseHandle(claim);
}

bool DeviceAlive(bool *removedStale)
{
    HANDLE claim = ClaimDevice(removedStale);
    if (claim == nullptr)
        return true;
    ReleaseClaim(claim);
    return false;
}

void RecordState(const std::string &path, const std::string &mode)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, STATE_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    WriteString(key, "Path", path);
    WriteString(key, "Mode", mode);
    RegCloseKey(key);
}

void RecordUnplugging()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, STATE_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    const DWORD one = 1;
    RegSetValueExA(key, "Unplugging", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), sizeof one);
    RegCloseKey(key);
}

bool ReadState(std::string *path, std::string *mode, bool *unplugging)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, STATE_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const bool read = ReadString(key, "Path", path) && ReadString(key, "Mode", mode);
    if (unplugging != nullptr)
        *unplugging = RegQueryValueExA(key, "Unplugging", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return read;
}

void Unlist()
{
    UnregisterInterface(WORKING_INSTANCE);
    UnregisterInterface(UNOPENABLE_INSTANCE);
}

bool RemoveRegistration()
{
    bool found = IsRegistered(WORKING_INSTANCE) || IsRegistered(UNOPENABLE_INSTANCE);
    Unlist();
    found = RegDeleteTreeA(HKEY_LOCAL_MACHINE, STATE_KEY) == ERROR_SUCCESS || found;
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Quorvel");
    return found;
}

Ended WaitUntilEnded(unsigned long ms)
{
    HANDLE running = CreateMutexA(nullptr, FALSE, RUNNING_MUTEX);
    if (running == nullptr)
        return Ended::TimedOut;
    // Taken for a moment, as `stop` takes it: a `run` claiming the device in
    // that moment is told one is plugged in.
    const DWORD waited = WaitForSingleObject(running, ms);
    // Only a device that ended without letting go of its mutex died. One
    // that let go unplugged: it removed its registration first, and what of
    // it may be found here all the same is removed without a word (once, on
    // two loaded cores, a 32-bit device in a WoW64 prefix that had logged
    // its unplug whole was taken for dead by the registration alone).
    const bool died = waited == WAIT_ABANDONED;
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        RemoveRegistration();
        ReleaseMutex(running);
    }
    CloseHandle(running);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
        return Ended::TimedOut;
    return died ? Ended::Died : Ended::Unplugged;
}
