/* A program with no crash handling of its own that loads a DLL whose detach
   overflows its stack as the process exits, and ends with status 0, as
   quorvel.exe would with a broken DLL: Wine's loader takes the overflow, so
   only its runner, reading who holds the loader's lock, can call it. */
#include <windows.h>

#include <stdio.h>

int main(void)
{
    if (LoadLibraryA("crash_on_detach.dll") == NULL) {
        printf("loads_crash_on_detach: crash_on_detach.dll did not load: error %lu\n", GetLastError());
        return 1;
    }
    printf("loads_crash_on_detach: crash_on_detach.dll is loaded, exiting with status 0\n");
    fflush(stdout);
    return 0;
}
