// Exports the timed read, which Quorvel.DLL keeps internal, so that tests
// can see its exact status codes. Linked with the library's own objects.
#include <windows.h>

#include "../../src/transfer/timed_read.h"

extern "C" LONG WINAPI ExportedTimedRead(HANDLE handle, void *buffer, DWORD length, DWORD timeout)
{
    return TimedRead(handle, buffer, length, timeout);
}
