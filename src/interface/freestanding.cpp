// Without the C runtime nothing supplies memset and memcpy, yet GCC and Clang
// emit calls to them for zeroing records and copying blocks. These loops are
// built with loop-to-call pattern matching off, so they do not call themselves.
#include <stddef.h>

extern "C" void *memset(void *dest, int value, size_t count)
{
    unsigned char *d = static_cast<unsigned char *>(dest);
    for (size_t i = 0; i < count; ++i)
        d[i] = static_cast<unsigned char>(value);
    return dest;
}

extern "C" void *memcpy(void *dest, const void *src, size_t count)
{
    unsigned char *d = static_cast<unsigned char *>(dest);
    const unsigned char *s = static_cast<const unsigned char *>(src);
    for (size_t i = 0; i < count; ++i)
        d[i] = s[i];
    return dest;
}
