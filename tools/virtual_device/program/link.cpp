/*
 * Creates an object-namespace symbolic link through the native NT call, building counted strings
 * over local buffers and handing the link's handle to the caller.
 */
#include "link.h"

#include <winternl.h>

#include <stdexcept>

extern "C" NTSTATUS NTAPI NtCreateSymbolicLinkObject(PHANDLE link, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                                      PUNICODE_STRING target);

namespace {

constexpr ACCESS_MASK SYMBOLIC_LINK_ALL = 0xF0001;

// Borrows text's buffer, so text must outlive the result and stay unresized. Length counts bytes
// without a terminator: the 17-character link target gives 34.
UNICODE_STRING Unicode(std::wstring &text)
{
    UNICODE_STRING u;
    u.Buffer = &text[0];
    u.Length = USHORT(text.size() * sizeof(wchar_t));
    u.MaximumLength = u.Length;
    return u;
}

} // namespace

// devicePath needs its four-character prefix, which is cut off unchecked; the rest is widened char
// by char, which suits ASCII only.
HANDLE LinkToNamedPipes(const std::string &devicePath)
{
    // \\?\name is \??\name in the object namespace. DefineDosDevice would
    // make such a link too, but it hangs on a headless Wine.
    std::wstring name = L"\\??\\" + std::wstring(devicePath.begin() + 4, devicePath.end());
    std::wstring target = L"\\Device\\NamedPipe";
    UNICODE_STRING uname = Unicode(name);
    UNICODE_STRING utarget = Unicode(target);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &uname, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE link = nullptr;
    const NTSTATUS status = NtCreateSymbolicLinkObject(&link, SYMBOLIC_LINK_ALL, &attributes, &utarget);
    // Any non-zero status throws, even an informational one.
    if (status != 0)
        throw std::runtime_error("NtCreateSymbolicLinkObject failed: " + std::to_string(status));
    return link;
}
