// A DLL that overflows its stack as the process that loaded it exits, as a
// DLL with a broken detach would.
#include <windows.h>

#include "overflow.h"
#include "say.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID exiting)
{
    // Only when the process exits (exiting is not null), not on FreeLibrary.
    if (reason == DLL_PROCESS_DETACH && exiting != nullptr) {
        Say("crash_on_detach: detached as the process exits: overflowing the stack");
        OverflowTheStack();
    }
    return TRUE;
}
