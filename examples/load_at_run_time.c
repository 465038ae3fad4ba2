/* The typical exchange with Quorvel.DLL loaded at run time instead of linked
   through its import library: for a program that must start, and say so,
   on a machine where the DLL is missing. Exports are found by name, or by
   ordinal as the last one shows. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "quorvel.h"

/* GetProcAddress answers a generic function pointer; going through
   void (*)(void) keeps GCC's -Wcast-function-type quiet. */
typedef void (*AnyFunction)(void);

int main(void)
{
    const char command[] = "hello";
    const unsigned long length = (unsigned long)strlen(command);
    char answer[64];
    QuorvelUSBInitProc usbInit;
    QuorvelWritePort1Proc writePort1;
    QuorvelReadPort1Proc readPort1;
    int status = 1;

    HMODULE dll = LoadLibraryA("Quorvel.DLL");
    if (dll == NULL) {
        printf("LoadLibraryA: Quorvel.DLL not found (error %lu)\n", GetLastError());
        return 1;
    }
    usbInit = (QuorvelUSBInitProc)(AnyFunction)GetProcAddress(dll, "USBInit");
    writePort1 = (QuorvelWritePort1Proc)(AnyFunction)GetProcAddress(dll, "WritePort1");
    readPort1 = (QuorvelReadPort1Proc)(AnyFunction)GetProcAddress(dll, MAKEINTRESOURCEA(1));
    if (usbInit == NULL || writePort1 == NULL || readPort1 == NULL) {
        printf("GetProcAddress: an export is missing\n");
    } else if (usbInit() != 0) {
        printf("USBInit: no device found\n");
    } else if (writePort1(command, length, 0) != 0) {
        printf("WritePort1: failed\n");
    } else {
        memset(answer, 0, sizeof answer);
        if (readPort1(answer, length, 2000) != 0) {
            printf("ReadPort1 (ordinal 1): no answer within 2000 ms\n");
        } else {
            printf("ReadPort1 (ordinal 1): %lu bytes received: %.*s\n", length, (int)length, answer);
            status = 0;
        }
    }
    FreeLibrary(dll);
    return status;
}
