/*
 * Makes a device interface appear to SetupAPI by writing its keys under HKEY_LOCAL_MACHINE, and
 * takes them away again. InterfaceKey and EnumKey build each path from the instance name alone, so
 * registering, looking and removing meet at the same keys and nothing is remembered in memory.
 */
#include "registry.h"

#include <windows.h>

#include <cctype>
#include <stdexcept>

#include "device_names.h"

namespace {

const std::string CLASS_GUID = "{77f49320-16ef-11d2-ad51-006097b514dd}";
// The USB setup class: Wine skips an interface whose device has no ClassGUID.
const std::string USB_SETUP_CLASS = "{36fc9e60-c465-11cf-8056-444553540000}";

std::string ClassKey()
{
    return "System\\CurrentControlSet\\Control\\DeviceClasses\\" + CLASS_GUID;
}

std::string InterfaceKey(const std::string &instance)
{
    return ClassKey() + "\\##?#ROOT#" + DEVICE_NAME + "#" + instance + "#" + CLASS_GUID;
}

std::string EnumKey(const std::string &instance)
{
    return std::string("System\\CurrentControlSet\\Enum\\ROOT\\") + DEVICE_NAME + "\\" + instance;
}

// Opens the key if it is already there. The caller closes the handle; a failure throws, which Run
// catches around Plug to undo a half-made registration.
HKEY Create(const std::string &path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot create HKLM\\" + path);
    return key;
}

void SetString(const std::string &path, const char *name, const std::string &value)
{
    HKEY key = Create(path);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(key);
}

void SetDword(const std::string &path, const char *name, DWORD value)
{
    HKEY key = Create(path);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    RegCloseKey(key);
}

std::string Lower(std::string s)
{
    // The cast matters: tolower is undefined for a negative char.
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::string RegisterInterface(const std::string &instance)
{
    const std::string deviceInstance = std::string("ROOT\\") + DEVICE_NAME + "\\" + instance;
    SetString(EnumKey(instance), "ClassGUID", USB_SETUP_CLASS);
    SetString(InterfaceKey(instance), "DeviceInstance", deviceInstance);
    SetDword(InterfaceKey(instance) + "\\#\\Control", "Linked", 1);
    return "\\\\?\\" + Lower(std::string("root#") + DEVICE_NAME + "#" + instance + "#") + CLASS_GUID;
}

bool IsRegistered(const std::string &instance)
{
    // Only the key's existence counts; Linked is not read.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, InterfaceKey(instance).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void UnregisterInterface(const std::string &instance)
{
    // SetDword creates whatever is missing, so without this check removing an absent interface
    // would first create its keys.
    if (IsRegistered(instance))
        SetDword(InterfaceKey(instance) + "\\#\\Control", "Linked", 0);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, InterfaceKey(instance).c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, EnumKey(instance).c_str());
}
