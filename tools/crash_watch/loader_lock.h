#ifndef QUORVEL_LOADER_LOCK_H
#define QUORVEL_LOADER_LOCK_H
/* Where a process keeps the loader's lock, and who holds it: the one sign,
 * seen from inside the process or from its debugger, that an exception is
 * raised inside a DLL's entry point (attach or detach, at LoadLibrary,
 * FreeLibrary or ExitProcess) or in the loader itself.
 *
 * That is where an access violation or a stack overflow that the program
 * never handled is still "handled": Wine's loader runs every DLL entry
 * point inside a handler that takes any exception and goes on (a detach
 * that overflows its stack as the process exits leaves status 0 and no
 * word; it was seen so with Wine 8). So a crash code raised while the
 * faulting thread holds this lock is a crash at its first chance, whoever
 * would handle it; anywhere else only an exception nobody handled is (its
 * second chance), so that a program that handles its own fault, or calls
 * IsBadReadPtr (which faults and handles it inside KERNEL32), is not called
 * crashed. The cost: a DLL entry point that handles a fault of its own is
 * called crashed too; none of ours does.
 *
 * The offsets are the PEB's LoaderLock and the critical section's
 * OwningThread, which holds the owner's thread id, in each layout. C and C++. */
#include <windows.h>

#define QUORVEL_PEB32_LOADER_LOCK 0xA0
#define QUORVEL_CS32_OWNER 0x0C
#define QUORVEL_PEB64_LOADER_LOCK 0x110
#define QUORVEL_CS64_OWNER 0x10

#ifdef _WIN64
#define QUORVEL_PEB_LOADER_LOCK QUORVEL_PEB64_LOADER_LOCK
#define QUORVEL_CS_OWNER QUORVEL_CS64_OWNER
#else
#define QUORVEL_PEB_LOADER_LOCK QUORVEL_PEB32_LOADER_LOCK
#define QUORVEL_CS_OWNER QUORVEL_CS32_OWNER
#endif

#endif
