// Exports the timed read that every read export runs, which Quorvel.DLL
// keeps internal, so that tests can see its exact result. Linked with the
// library's own objects.
#include <windows.h>

#include "../../src/transfer/timed_read.h"

extern "C" void WINAPI ExportedTimedRead(HANDLE handle, void *buffer, DWORD length, DWORD timeout,
                                         ReadResult *result)
{
    *result = TimedRead(handle, buffer, length, timeout);
}
