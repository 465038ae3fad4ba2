// The tool's version, and which Quorvel.DLL it loaded: the loader may have
// found another copy than the one beside the tool.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_codes.h"

namespace {

// Laid over the version resource's own bytes, so the order and 16-bit size of the two fields must
// stay.
struct Translation {
    WORD language, codePage;
};

// The FileVersion string of the file's first translation.
std::string FileVersion(const std::string &path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0)
        return std::string();
    std::vector<char> info(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, info.data()))
        return std::string();
    Translation *translation = nullptr;
    UINT length = 0;
    // The pointer this yields lies inside info, as value's does below: neither is freed, and info
    // must outlive both.
    if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation), &length) ||
        length < sizeof(Translation))
        return std::string();
    char key[64];
    // Four hex digits each: language 0x0409 and code page 0x04B0 make the block name 040904b0.
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\FileVersion", translation->language,
                  translation->codePage);
    char *value = nullptr;
    if (!VerQueryValueA(info.data(), key, reinterpret_cast<void **>(&value), &length) || length == 0)
        return std::string();
    return std::string(value);
}

} // namespace

int RunVersion()
{
    std::printf("quorvel %s\n", QUORVEL_TOOL_VERSION);
    // Finds the copy already loaded and takes no reference to it, so there is nothing to free.
    const HMODULE dll = GetModuleHandleA("Quorvel.DLL");
    char path[MAX_PATH];
    const DWORD n = dll ? GetModuleFileNameA(dll, path, sizeof path) : 0;
    // 0 means no such module or a failed call. A path too long for the buffer is cut and answers
    // the buffer's size; used as it is, it would name the wrong file.
    if (n == 0 || n >= sizeof path)
        return Failure("cannot tell which Quorvel.DLL is loaded");
    const std::string version = FileVersion(path);
    if (version.empty())
        return Failure(std::string("Quorvel.DLL has no FileVersion: ") + path);
    std::printf("Quorvel.DLL FileVersion %s, loaded from %s\n", version.c_str(), path);
    return EXIT_DONE;
}
