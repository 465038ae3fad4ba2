// Without the C runtime nothing supplies memset and memcpy, yet GCC and Clang
// emit calls to them for zeroing records and copying blocks, and ReadPort2
// copies whole staged reads with memcpy. x86's string instructions do both at
// close to memory speed on any CPU since the Pentium Pro (and fastest on
// those with enhanced REP MOVSB); unlike a C loop, the compiler cannot turn
// them back into a call to the function itself.
#include <stddef.h>

extern "C" void *memset(void *dest, int value, size_t count)
{
    void *d = dest;
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return dest;
}

extern "C" void *memcpy(void *dest, const void *src, size_t count)
{
    void *d = dest;
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(count) : : "memory");
    return dest;
}
