#include "unix_stderr.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace {

// Linux's own system calls, made directly: Wine runs a Windows program in
// the Unix process itself, so the instruction reaches the Linux kernel.
// Numbers from the kernel's i386 and x86-64 tables.
#if defined(__x86_64__)
constexpr intptr_t SYS_OPEN = 2, SYS_CLOSE = 3, SYS_DUP2 = 33;

intptr_t LinuxCall(intptr_t number, intptr_t a, intptr_t b, intptr_t c)
{
    intptr_t result;
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return result;
}
#elif defined(__i386__)
constexpr intptr_t SYS_OPEN = 5, SYS_CLOSE = 6, SYS_DUP2 = 63;

intptr_t LinuxCall(intptr_t number, intptr_t a, intptr_t b, intptr_t c)
{
    intptr_t result;
    asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
    return result;
}
#endif

constexpr intptr_t O_WRONLY = 1;

// Wine's ntdll says which system it runs on; Windows' has no such export.
bool UnderWineOnLinux()
{
    using HostVersion = void(__cdecl *)(const char **sysname, const char **release);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr)
        return false;
    const auto hostVersion = reinterpret_cast<HostVersion>(
        reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_host_version")));
    if (hostVersion == nullptr)
        return false;
    const char *sysname = nullptr, *release = nullptr;
    hostVersion(&sysname, &release);
    return sysname != nullptr && std::strcmp(sysname, "Linux") == 0;
}

} // namespace

bool ReleaseStartersUnixStderr()
{
#if defined(__x86_64__) || defined(__i386__)
    if (!UnderWineOnLinux())
        return false;
    static const char devNull[] = "/dev/null";
    const intptr_t fd = LinuxCall(SYS_OPEN, reinterpret_cast<intptr_t>(devNull), O_WRONLY, 0);
    if (fd < 0)
        return false;
    const bool moved = fd == 2 || LinuxCall(SYS_DUP2, fd, 2, 0) == 2;
    if (fd != 2)
        LinuxCall(SYS_CLOSE, fd, 0, 0);
    return moved;
#else
    return false;
#endif
}
