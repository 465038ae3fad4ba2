#include "read_buffer.h"

#include <windows.h>

#include "bytes.h"

namespace {

// Room for a read of no bytes: the exports take a buffer all the same.
unsigned char NO_BYTES[1];

} // namespace

ReadBuffer::ReadBuffer(unsigned long length)
{
    if (length == 0) {
        data_ = NO_BYTES;
        return;
    }
    data_ = static_cast<unsigned char *>(VirtualAlloc(nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (data_)
        return;
    error_ = "a read of " + ByteCount(length) + " needs more memory than quorvel.exe can have";
    if (sizeof(void *) == 4)
        error_ += " (a 32-bit process holds about 2 GiB; bin/x64/quorvel.exe reads more)";
}

ReadBuffer::~ReadBuffer()
{
    if (data_ && data_ != NO_BYTES)
        VirtualFree(data_, 0, MEM_RELEASE);
}
