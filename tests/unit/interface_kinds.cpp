/*
 * Turns strings of kind letters into scripted interfaces for the fake platform, and generates the
 * strings that discovery is tried on. A letter's position in its string fixes the interface's
 * path, so InterfacePath(n) names the n-th one. Scripting appends to the shared fake::Scripted()
 * lists and clears nothing.
 */
#include "interface_kinds.h"

#include <windows.h>

#include "fake_platform.h"

std::string InterfacePath(int n)
{
    return "\\\\?\\usb#vid_1234&pid_0001#" + std::to_string(n) + "#{77f49320-16ef-11d2-ad51-006097b514dd}";
}

namespace {

void Add(char kind, int n)
{
    fake::Interface i;
    i.path = InterfacePath(n);
    if (kind == 'E')
        i.enumError = ERROR_GEN_FAILURE;
    if (kind == 'D')
        i.detailError = ERROR_INVALID_USER_BUFFER;
    if (kind == 'U')
        fake::Scripted().openErrors[i.path] = ERROR_SHARING_VIOLATION;
    fake::Scripted().interfaces.push_back(i);
}

void EveryOrdering(const std::string &prefix, int length, std::vector<std::string> *out)
{
    // Pushed before the length test, so each prefix is a list of its own: length 4 gives 1 + 4 +
    // 16 + 64 + 256 = 341.
    out->push_back(prefix);
    if (length == 0)
        return;
    for (char kind : std::string("OUED"))
        EveryOrdering(prefix + kind, length - 1, out);
}

} // namespace

void ScriptInterfaces(const std::string &kinds)
{
    for (size_t n = 0; n < kinds.size(); ++n)
        Add(kinds[n], int(n));
}

std::vector<std::string> InterfaceOrderings()
{
    std::vector<std::string> all;
    EveryOrdering("", 4, &all);
    all.push_back(std::string(63, 'E') + "O");
    all.push_back(std::string(64, 'E') + "O");
    all.push_back("U" + std::string(63, 'E') + "O");
    all.push_back("O" + std::string(64, 'E') + "U");
    return all;
}

std::string OpenedPath()
{
    for (const fake::Call &c : fake::CallsTo("CreateFileA"))
        if (c.result != uintptr_t(INVALID_HANDLE_VALUE))
            return c.text;
    return std::string();
}
