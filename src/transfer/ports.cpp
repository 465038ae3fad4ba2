// The transfers of 1.0, whose answers stay as they were: a read that
// completed at once with another count than asked answers -1, and a write
// blocks until the driver completes it.
#include <windows.h>

#include "../device/driver_contract.h"
#include "quorvel.h"
#include "transfer.h"

extern "C" int WINAPI ReadPort1(void *buffer, unsigned long length, unsigned long timeout)
{
    return Answer(ReadPipe(PIPE_READ1, buffer, length, timeout, ShortAtOnce::Fails), nullptr);
}

extern "C" int WINAPI ReadPort2(void *buffer, unsigned long length, unsigned long timeout)
{
    return Answer(ReadStaged(PIPE_READ2, buffer, length, timeout, ShortAtOnce::Fails), nullptr);
}

extern "C" int WINAPI WritePort1(const void *buffer, unsigned long length, unsigned long)
{
    return Answer(WriteBlocking(PIPE_WRITE1, buffer, length), nullptr);
}

extern "C" int WINAPI WritePort2(const void *buffer, unsigned long length, unsigned long)
{
    return Answer(WriteBlocking(PIPE_WRITE2, buffer, length), nullptr);
}
