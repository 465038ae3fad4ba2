/*
 * Loads the library for both halves of the benchmark and holds the device paths and export names
 * they share; a load or lookup that fails ends the process, so callers get a complete table.
 */
#include <cstdio>

#include "bench.h"
#include "fake_platform.h"
#include "iat.h"

const char FAKE_DEVICE[] = "\\\\?\\usb#vid_1234&pid_0001#5&1a2b3c&0&1#{77f49320-16ef-11d2-ad51-006097b514dd}";
const char VIRTUAL_DEVICE[] = "\\\\?\\root#quorvel#0001#{77f49320-16ef-11d2-ad51-006097b514dd}";
const char *const kExports[PER_CALL_EXPORTS] = {"ReadPort1",   "ReadPort2",   "WritePort1",   "WritePort2",
                                                "ReadPort1Ex", "ReadPort2Ex", "WritePort1Ex", "WritePort2Ex"};

Exports Load(bool onFake)
{
    Exports e;
    e.module = LoadLibraryA("Quorvel.DLL");
    if (e.module == nullptr) {
        std::fprintf(stderr, "cannot load Quorvel.DLL\n");
        ExitProcess(1);
    }
    // Comes before any export is called, so the first call already meets the fake.
    if (onFake)
        RedirectImports(e.module, fake::Replacements());
    if (const char *missing = ResolveExports(e.module, &e)) {
        std::fprintf(stderr, "Quorvel.DLL does not export %s\n", missing);
        ExitProcess(1);
    }
    return e;
}

// Gives -1 when the module's path or attributes cannot be read.
long FileSize(HMODULE module)
{
    char path[MAX_PATH];
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (GetModuleFileNameA(module, path, MAX_PATH) == 0 || !GetFileAttributesExA(path, GetFileExInfoStandard, &info))
        return -1;
    return long(info.nFileSizeLow);
}

