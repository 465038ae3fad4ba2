// The DLL is linked without the C runtime, so this is the image's entry point
// and nothing runs on load, unload or thread start beyond it.
#include <windows.h>

extern "C" BOOL WINAPI QuorvelEntry(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
