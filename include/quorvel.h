/*
 * Quorvel.DLL: block transfers with a USB peripheral through its driver.
 *
 * Call USBInit once and check for 0; then call the transfer functions in any
 * order, as often as needed. Every function answers 0 on success and -1 on
 * failure; no further reason is reported.
 */
#ifndef QUORVEL_H
#define QUORVEL_H

/* The version of the library this header belongs to. */
#define QUORVEL_VERSION_MAJOR 1
#define QUORVEL_VERSION_MINOR 1
#define QUORVEL_VERSION_PATCH 0

/* The time-out that waits without limit: the value of <windows.h>'s
   INFINITE, under a name of its own so that both headers can be included. */
#define QUORVEL_INFINITE 0xFFFFFFFFul

/* The Windows API calling convention (WINAPI) and import attribute, spelt so
   that the header needs no <windows.h>: MSVC, MinGW GCC and Clang all take
   these keywords. */
#define QUORVEL_WINAPI __stdcall

#ifndef QUORVEL_API
#  ifdef QUORVEL_BUILDING
#    define QUORVEL_API
#  else
#    define QUORVEL_API __declspec(dllimport)
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Reads up to length bytes from the device's first input pipe, waiting at
   most timeout milliseconds (QUORVEL_INFINITE waits without limit). */
QUORVEL_API int QUORVEL_WINAPI ReadPort1(void *buffer, unsigned long length, unsigned long timeout);

/* As ReadPort1, on the second input pipe; the driver is asked for length
   rounded up to a multiple of 64 bytes, and length bytes are handed back. */
QUORVEL_API int QUORVEL_WINAPI ReadPort2(void *buffer, unsigned long length, unsigned long timeout);

/* Writes length bytes to the device's first output pipe and blocks until the
   driver has taken them. The third argument is ignored. */
QUORVEL_API int QUORVEL_WINAPI WritePort1(const void *buffer, unsigned long length, unsigned long reserved);

/* As WritePort1, on the second output pipe. */
QUORVEL_API int QUORVEL_WINAPI WritePort2(const void *buffer, unsigned long length, unsigned long reserved);

/* Finds the first present device that opens and remembers its path.
   Must not run while any other call of this library is in progress. */
QUORVEL_API int QUORVEL_WINAPI USBInit(void);

/* Reads as ReadPort1 does, and answers 0 for every read that completed,
   at once or after waiting, with as many bytes as came: *received (when
   not NULL) gets that count. On -1 *received is 0 and the buffer's bytes
   are not to be used. */
QUORVEL_API int QUORVEL_WINAPI ReadPort1Ex(void *buffer, unsigned long length, unsigned long timeout,
                                           unsigned long *received);

/* As ReadPort1Ex, on the second input pipe, staged as ReadPort2 does:
   *received is the count of received bytes placed in the buffer, at most
   length; the bytes after them up to length are zeros. */
QUORVEL_API int QUORVEL_WINAPI ReadPort2Ex(void *buffer, unsigned long length, unsigned long timeout,
                                           unsigned long *received);

/* Writes length bytes to the device's first output pipe, waiting at most
   timeout milliseconds (QUORVEL_INFINITE waits without limit); a write not
   done by then is cancelled and answers -1 with ERROR_TIMEOUT. *sent (when
   not NULL) gets the count the driver took, 0 on -1. */
QUORVEL_API int QUORVEL_WINAPI WritePort1Ex(const void *buffer, unsigned long length, unsigned long timeout,
                                            unsigned long *sent);

/* As WritePort1Ex, on the second output pipe. */
QUORVEL_API int QUORVEL_WINAPI WritePort2Ex(const void *buffer, unsigned long length, unsigned long timeout,
                                            unsigned long *sent);

/* The five functions' types, for a program that loads the DLL at run time
   (LoadLibraryA, then GetProcAddress by name or by ordinal: ReadPort1 1,
   ReadPort2 2, WritePort1 3, WritePort2 4, USBInit 5); see
   examples/load_at_run_time.c. */
typedef int (QUORVEL_WINAPI *QuorvelReadPort1Proc)(void *buffer, unsigned long length, unsigned long timeout);
typedef int (QUORVEL_WINAPI *QuorvelReadPort2Proc)(void *buffer, unsigned long length, unsigned long timeout);
typedef int (QUORVEL_WINAPI *QuorvelWritePort1Proc)(const void *buffer, unsigned long length,
                                                    unsigned long reserved);
typedef int (QUORVEL_WINAPI *QuorvelWritePort2Proc)(const void *buffer, unsigned long length,
                                                    unsigned long reserved);
typedef int (QUORVEL_WINAPI *QuorvelUSBInitProc)(void);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_H */
