#include "iat.h"

#include <stdexcept>

namespace {

template <typename T>
T *At(HMODULE module, DWORD rva)
{
    return reinterpret_cast<T *>(reinterpret_cast<BYTE *>(module) + rva);
}

// The test program is built for the DLL's own architecture, so the
// header's native types fit its tables: IMAGE_NT_HEADERS is the PE32 or the
// PE32+ layout, and an IMAGE_THUNK_DATA slot is 4 or 8 bytes wide.
IMAGE_IMPORT_DESCRIPTOR *FirstDescriptor(HMODULE module)
{
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(module);
    auto *nt = At<IMAGE_NT_HEADERS>(module, dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return nullptr;
    return At<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress);
}

void WriteSlot(void **slot, void *value)
{
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old))
        throw std::runtime_error("VirtualProtect failed on an import slot");
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
}

// Calls visit(dllName, functionName, slot) for every import by name.
template <typename Visit>
void ForEachImport(HMODULE module, Visit visit)
{
    for (auto *d = FirstDescriptor(module); d != nullptr && d->Name != 0; ++d) {
        const char *dll = At<const char>(module, d->Name);
        // The name table survives binding; the address table holds the
        // resolved addresses we overwrite.
        auto *names = At<IMAGE_THUNK_DATA>(module, d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk);
        auto *slots = At<void *>(module, d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                visit(dll, "#" + std::to_string(IMAGE_ORDINAL(names->u1.Ordinal)), slots);
                continue;
            }
            auto *byName = At<IMAGE_IMPORT_BY_NAME>(module, names->u1.AddressOfData);
            visit(dll, std::string(reinterpret_cast<const char *>(byName->Name)), slots);
        }
    }
}

} // namespace

std::vector<std::string> RedirectImports(HMODULE module,
                                         const std::map<std::string, void *> &replacements)
{
    std::vector<std::string> unmatched;
    ForEachImport(module, [&](const std::string &dll, const std::string &fn, void **slot) {
        auto it = replacements.find(fn);
        if (it == replacements.end()) {
            unmatched.push_back(dll + "!" + fn);
            return;
        }
        WriteSlot(slot, it->second);
    });
    return unmatched;
}
