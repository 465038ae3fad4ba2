// The transfers of 1.2 that report how many bytes moved: every read that
// completed counts, and a write waits at most its time-out.
#include <windows.h>

#include "../device/driver_contract.h"
#include "quorvel.h"
#include "transfer.h"

extern "C" int WINAPI ReadPort1Ex(void *buffer, unsigned long length, unsigned long timeout,
                                  unsigned long *received)
{
    return Answer(ReadPipe(PIPE_READ1, buffer, length, timeout, ShortAtOnce::Counts), received);
}

extern "C" int WINAPI ReadPort2Ex(void *buffer, unsigned long length, unsigned long timeout,
                                  unsigned long *received)
{
    return Answer(ReadStaged(PIPE_READ2, buffer, length, timeout, ShortAtOnce::Counts), received);
}

extern "C" int WINAPI WritePort1Ex(const void *buffer, unsigned long length, unsigned long timeout,
                                   unsigned long *sent)
{
    return Answer(WriteTimed(PIPE_WRITE1, buffer, length, timeout), sent);
}

extern "C" int WINAPI WritePort2Ex(const void *buffer, unsigned long length, unsigned long timeout,
                                   unsigned long *sent)
{
    return Answer(WriteTimed(PIPE_WRITE2, buffer, length, timeout), sent);
}
