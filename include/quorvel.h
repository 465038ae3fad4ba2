/*
 * Quorvel.DLL: block transfers with a USB peripheral through its driver.
 *
 * Call USBInit once and check for 0; then call the transfer functions in any
 * order, as often as needed. Every function answers 0 on success and -1 on
 * failure.
 *
 * Reasons (since 1.2): whenever a function answers -1, GetLastError() gives
 * the reason, a Windows error code, never 0. It is set as the function
 * returns, after the library's own closes, so read it before any other call
 * that may set it. The codes a caller meets:
 *   ERROR_TIMEOUT (1460)            a read or an Ex write did not complete
 *                                   within its time-out and was cancelled
 *   ERROR_DEVICE_NOT_CONNECTED (1167) USBInit found no device of the class
 *   ERROR_FILE_NOT_FOUND (2), ERROR_PATH_NOT_FOUND (3)
 *                                   the device or its pipe is gone (unplugged)
 *   ERROR_BROKEN_PIPE (109)         the device went away under a pending
 *                                   transfer (as Wine's pipes tell it)
 *   ERROR_PIPE_BUSY (231), ERROR_SHARING_VIOLATION (32), ERROR_ACCESS_DENIED (5)
 *                                   the device or pipe is there but refused the open
 *   ERROR_INVALID_PARAMETER (87)    a NULL buffer with a length above 0; a
 *                                   port-2 read (ReadPort2, ReadPort2Ex,
 *                                   ReadSessionPort) of a length above
 *                                   0xFFFFFFC0; a session port other than 1
 *                                   or 2; OpenSession or OpenSessionPath with
 *                                   a NULL session pointer; GetDevicePath
 *                                   with a NULL path and a size above 0;
 *                                   StartSessionStream's cases (below)
 *   ERROR_NOT_ENOUGH_MEMORY (8)     an allocation failed
 *   ERROR_BAD_LENGTH (24)           ReadPort1/ReadPort2 only: the driver
 *                                   completed the read at once with fewer
 *                                   bytes than asked; the bytes were taken
 *                                   (ReadPort1Ex/ReadPort2Ex answer 0 and
 *                                   report the count instead)
 *   ERROR_FILENAME_EXCED_RANGE (206) a device path too long for the library
 *   ERROR_INVALID_DATA (13)         USBInit: SetupAPI reported a detail
 *                                   record too small to hold a path
 * and, for the calls of 1.3:
 *   ERROR_NO_MORE_ITEMS (259)       GetDevicePath, OpenSession: no device of
 *                                   that number in the list
 *   ERROR_INSUFFICIENT_BUFFER (122) GetDevicePath: the path does not fit
 *   ERROR_INVALID_HANDLE (6)        a session call on a closed session or on
 *                                   a value that is no session's handle
 *   ERROR_BUSY (170)                a session's pipe is already transferring
 *                                   for another call, or streaming; or so
 *                                   many calls are in the session at once
 *                                   that it can count no more (16,383)
 *   ERROR_OPERATION_ABORTED (995)   the session was closed under the transfer
 *   ERROR_TOO_MANY_OPEN_FILES (4)   OpenSession: 64 sessions are open
 *   ERROR_TIMEOUT (1460)            WaitForDevice: no device opened in time
 *   ERROR_NOT_READY (21)            OpenSessionPath(NULL) before any USBInit
 *                                   succeeded: no path is stored
 * and, for the session streams of 1.4:
 *   ERROR_INVALID_FUNCTION (1)      the port has no stream
 *   ERROR_NO_MORE_ITEMS (259)       a stopped stream has handed over all
 *   ERROR_INSUFFICIENT_BUFFER (122) a buffer shorter than the stream's reads
 * and, as Wine's pipes tell an unplug to a session:
 *   ERROR_PIPE_NOT_CONNECTED (233)  a session's device went away
 *   any other code                  the driver's or the platform's own error
 *                                   for the open, read, write or wait;
 *   ERROR_GEN_FAILURE (31)          when a platform call failed without one
 * USBInit's reason is that of the last device it tried (its open's error,
 * for instance), or ERROR_DEVICE_NOT_CONNECTED when none was present. A
 * failed USBInit leaves the path of the last device it tried stored (the
 * earlier path when none was present): the per-call functions then use it.
 *
 * The device's pipes: port 1 is PIPE00 (read) and PIPE01 (write), port 2
 * PIPE02 and PIPE03. The per-call functions (ordinals 1-9) open the device
 * and the pipe and close both again before they return: there is nothing
 * to shut down; sessions hold them open instead. Every call blocks its
 * thread until it is done. A transfer that is not done within its time-out
 * is cancelled and waited for, so the driver never writes into the buffer
 * after the call has returned; one that completed before the cancel took
 * effect answers 0 with its data, so a time-out of 0 takes what the driver
 * completes at once or during the cancel. After a failed transfer the
 * library sends the pipe the driver's recovery request (control code
 * 0x220008) before it closes it. A NULL buffer with a length above 0
 * answers -1 at once: nothing is opened and the driver sees nothing. A
 * port-2 read that answers -1 leaves the buffer as it was; WritePort1 and
 * WritePort2 answer 0 once the driver accepted the write, whatever count
 * it reports. A session handle is never followed as a pointer (it names a
 * slot of the library's table and that slot's generation), so any value
 * may be passed.
 *
 * A read of length 0 (the buffer may then be NULL) goes to the driver as a
 * read of no bytes, port 2's included: it answers as the driver completes
 * it, normally 0 at once with a count of 0.
 * On success the last error is left as the platform's calls left it: it
 * means nothing then. The library keeps no error state of its own.
 */
#ifndef QUORVEL_H
#define QUORVEL_H

/* The version of the library this header belongs to. */
#define QUORVEL_VERSION_MAJOR 1
#define QUORVEL_VERSION_MINOR 4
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
   most timeout milliseconds (QUORVEL_INFINITE waits without limit). A read
   the driver completes at once must be full (else -1 with ERROR_BAD_LENGTH);
   one that had to wait may be short, and its count is not reported: use
   ReadPort1Ex for that. */
QUORVEL_API int QUORVEL_WINAPI ReadPort1(void *buffer, unsigned long length, unsigned long timeout);

/* As ReadPort1, on the second input pipe; the driver is asked for length
   rounded up to a multiple of 64 bytes, and length bytes are handed back. */
QUORVEL_API int QUORVEL_WINAPI ReadPort2(void *buffer, unsigned long length, unsigned long timeout);

/* Writes length bytes to the device's first output pipe and blocks until the
   driver has taken them, without limit (WritePort1Ex has a time-out). The
   third argument is ignored. */
QUORVEL_API int QUORVEL_WINAPI WritePort1(const void *buffer, unsigned long length, unsigned long reserved);

/* As WritePort1, on the second output pipe. */
QUORVEL_API int QUORVEL_WINAPI WritePort2(const void *buffer, unsigned long length, unsigned long reserved);

/* Finds the first present device that opens and remembers its path.
   Must not run while any other call of this library is in progress. */
QUORVEL_API int QUORVEL_WINAPI USBInit(void);

/* Since 1.2. Reads as ReadPort1 does (same pipe, time-out and cancel), and
   answers 0 for every read that completed, at once or after waiting, full
   or short, with *received (when not NULL) set to the bytes that came. On
   -1, *received is 0 and the buffer's bytes are not to be used. */
QUORVEL_API int QUORVEL_WINAPI ReadPort1Ex(void *buffer, unsigned long length, unsigned long timeout,
                                           unsigned long *received);

/* Since 1.2. As ReadPort1Ex, on the second input pipe, staged as ReadPort2
   is: *received counts the received bytes placed in the buffer, at most
   length; the buffer's bytes after them, up to length, are zeros. On -1
   the buffer is left as it was. */
QUORVEL_API int QUORVEL_WINAPI ReadPort2Ex(void *buffer, unsigned long length, unsigned long timeout,
                                           unsigned long *received);

/* Since 1.2. Writes length bytes to the device's first output pipe, waiting
   at most timeout milliseconds (QUORVEL_INFINITE waits without limit). A
   write not done by then is cancelled, waited for, and answers -1 with
   ERROR_TIMEOUT; one that the cancel finds completed answers 0. *sent (when
   not NULL) gets the count the driver took, 0 on -1. */
QUORVEL_API int QUORVEL_WINAPI WritePort1Ex(const void *buffer, unsigned long length, unsigned long timeout,
                                            unsigned long *sent);

/* Since 1.2. As WritePort1Ex, on the second output pipe. */
QUORVEL_API int QUORVEL_WINAPI WritePort2Ex(const void *buffer, unsigned long length, unsigned long timeout,
                                            unsigned long *sent);

/* Since 1.3: the device list, sessions and waiting for a device.

   The device list holds the present devices of the class in the order
   USBInit tries them, numbered from 0; it is read anew by every call that
   takes a number. USBInit's choice is the first entry that opens. */

/* Copies the path of device number index, with its NUL, into path (size
   bytes; 256 always suffice) and sets *openError (when not NULL) to 0 when
   the device opens now, else to the open's error (another program may hold
   it). -1 with ERROR_NO_MORE_ITEMS past the end of the list, so a caller
   counts from 0 until then; on -1 the buffer and *openError are left as
   they were. */
QUORVEL_API int QUORVEL_WINAPI GetDevicePath(unsigned long index, char *path, unsigned long size,
                                             unsigned long *openError);

/* A session holds one device's pipes open from OpenSession to CloseSession:
   a transfer on it costs no opens or closes (how much faster than the
   per-call functions: docs/performance.md). Its handle is an opaque value,
   pointer-sized. */
typedef struct QuorvelSessionTag *QuorvelSession;

/* Opens a session on device number index of the list (OpenSession) or on
   a device path (OpenSessionPath; NULL for the path USBInit stored), and
   sets *session. The path is copied: a later USBInit, rescan or plug-in
   never changes what the session talks to. Up to 64 sessions may be open in
   a process, several on one device. -1 with the open's reason when a pipe
   does not open; *session is then NULL. */
QUORVEL_API int QUORVEL_WINAPI OpenSession(unsigned long index, QuorvelSession *session);
QUORVEL_API int QUORVEL_WINAPI OpenSessionPath(const char *path, QuorvelSession *session);

/* Reads from port 1 or 2 of the session, as ReadPort1Ex and ReadPort2Ex
   read (port 2 rounded up to 64 bytes and zero-filled, *received counting
   the bytes placed in the buffer), and writes as WritePort1Ex and
   WritePort2Ex write. A failed transfer sends the recovery request; the
   reason is in GetLastError(). The request is for the device's pipe, not
   for the session's handle of it: whatever the driver resets is reset for
   every session of that device holding the pipe, and a transfer pending
   there in another session may end with the driver's error. A transfer that CloseSession
   ended sends none, and a request waiting for the driver's answer stops
   waiting when its session closes. One call at a time per pipe of a session: a
   second on the same pipe answers -1 with ERROR_BUSY at once. Calls on
   different pipes, or on different sessions, may run at once from several
   threads. When the device is unplugged, every transfer of its sessions
   answers -1 (a pending read ends as the driver reports the removal; under
   Wine's pipes with ERROR_BROKEN_PIPE or ERROR_PIPE_NOT_CONNECTED): close the
   session and open a new one once the device is back. */
QUORVEL_API int QUORVEL_WINAPI ReadSessionPort(QuorvelSession session, unsigned long port, void *buffer,
                                               unsigned long length, unsigned long timeout,
                                               unsigned long *received);
QUORVEL_API int QUORVEL_WINAPI WriteSessionPort(QuorvelSession session, unsigned long port,
                                                const void *buffer, unsigned long length,
                                                unsigned long timeout, unsigned long *sent);

/* Closes a session: transfers still in it on other threads end at once (-1,
   ERROR_OPERATION_ABORTED, unless they completed), then every handle is
   closed. It always returns, without waiting on the driver; afterwards the
   handle answers -1 with ERROR_INVALID_HANDLE, as does any value that is
   not an open session's handle, in every session call. A handle comes back
   only after its slot has closed 67,108,862 times (x86, 32-bit handles: the
   session after the last of those gets it again) or 2^48 - 1 times (x64);
   no handle is NULL or -1. */
QUORVEL_API int QUORVEL_WINAPI CloseSession(QuorvelSession session);

/* Waits until a device of the class is present and opens (0, with its
   number in *index when not NULL), or timeout milliseconds have passed
   (-1, ERROR_TIMEOUT; QUORVEL_INFINITE waits without limit, 0 looks once).
   It waits on a notice of the registry key under which the system lists
   the class's interfaces, scanning the list as the key changes (and every
   250 ms in case a change came unannounced), so that a device is seen
   within a few milliseconds of its arrival at almost no cost while none
   comes. Where that key cannot be watched (RegNotifyChangeKeyValue missing
   from KERNEL32, as before Windows 7, or the key not opened) it scans the
   list every 20 ms instead. It stores nothing, so it may run while
   sessions and transfers on other devices are in use. */
QUORVEL_API int QUORVEL_WINAPI WaitForDevice(unsigned long timeout, unsigned long *index);

/* Since 1.4: session streams. A stream keeps depth reads (1 to 64) of
   length bytes pending on a read port (1 or 2) of a session, so that the
   pipe is never idle between two of the caller's reads; port 2's reads ask
   the driver for length rounded up to 64, as ReadSessionPort's do. One
   stream a port; while it exists, ReadSessionPort on that port answers -1
   with ERROR_BUSY. StartSessionStream answers ERROR_BUSY when the port has
   a stream or a read in progress, ERROR_INVALID_PARAMETER for a port other
   than 1 or 2, a length of 0 or above 0xFFFFFFC0, a depth of 0 or above 64,
   or reads that together would take more than 256 MiB; the first read's
   error when the driver refuses it at once. */
QUORVEL_API int QUORVEL_WINAPI StartSessionStream(QuorvelSession session, unsigned long port,
                                                  unsigned long length, unsigned long depth);

/* Hands over the stream's next read, in the order the reads were issued,
   each exactly once: its bytes in buffer (length at least the stream's read
   length, else -1 with ERROR_INSUFFICIENT_BUFFER and nothing taken) and
   their count in *received (port 2: at most the read length, zeros after
   them up to it). Waits at most timeout milliseconds: ERROR_TIMEOUT leaves
   the read pending, to be handed over by a later call. A read that fails
   (an unplug: the driver's reason, ERROR_BROKEN_PIPE under Wine's pipes)
   ends the stream: its error is answered by this and every later call until
   StopSessionStream. A stream sends no recovery request; a ReadSessionPort
   after the stop sends one if it fails in turn. After a stop, the reads
   that had completed are handed over in order, then -1 with
   ERROR_NO_MORE_ITEMS, which frees the port. One call at a time per stream
   (another answers ERROR_BUSY); a call under a stop or a close answers
   ERROR_OPERATION_ABORTED unless its read completed first.
   ERROR_INVALID_FUNCTION: the port has no stream. */
QUORVEL_API int QUORVEL_WINAPI ReadSessionStream(QuorvelSession session, unsigned long port, void *buffer,
                                                 unsigned long length, unsigned long timeout,
                                                 unsigned long *received);

/* Ends the stream's pending reads (cancelled; one that completed before the
   cancel took keeps its data) and sets *left (when not NULL) to the reads
   that hold data not yet handed over: ReadSessionStream hands them over
   next. With none, the port is free at once. A stop of a stream already
   stopped frees the port and drops what is left, *left saying how many
   reads it dropped. It may come from another thread while a
   ReadSessionStream waits: that call then ends first (-1,
   ERROR_OPERATION_ABORTED; its read stays pending and the stop keeps what
   it brings). A stop cancels only its stream's own reads: on a port with
   no stream it answers ERROR_INVALID_FUNCTION and touches nothing, so a
   ReadSessionPort on that port goes on. CloseSession ends a stream as a
   stop does and drops what it kept. */
QUORVEL_API int QUORVEL_WINAPI StopSessionStream(QuorvelSession session, unsigned long port, unsigned long *left);

/* The functions' types, for a program that loads the DLL at run time
   (LoadLibraryA, then GetProcAddress by name or by ordinal: ReadPort1 1,
   ReadPort2 2, WritePort1 3, WritePort2 4, USBInit 5, ReadPort1Ex 6,
   ReadPort2Ex 7, WritePort1Ex 8, WritePort2Ex 9, GetDevicePath 10,
   OpenSession 11, OpenSessionPath 12, ReadSessionPort 13, WriteSessionPort
   14, CloseSession 15, WaitForDevice 16, StartSessionStream 17,
   ReadSessionStream 18, StopSessionStream 19); see the kit's
   examples/load_at_run_time.c. A DLL older than 1.2 has no ordinals 6-9,
   one older than 1.3 none from 10, one older than 1.4 none from 17:
   GetProcAddress then answers NULL. */
typedef int (QUORVEL_WINAPI *QuorvelReadPort1Proc)(void *buffer, unsigned long length, unsigned long timeout);
typedef int (QUORVEL_WINAPI *QuorvelReadPort2Proc)(void *buffer, unsigned long length, unsigned long timeout);
typedef int (QUORVEL_WINAPI *QuorvelWritePort1Proc)(const void *buffer, unsigned long length,
                                                    unsigned long reserved);
typedef int (QUORVEL_WINAPI *QuorvelWritePort2Proc)(const void *buffer, unsigned long length,
                                                    unsigned long reserved);
typedef int (QUORVEL_WINAPI *QuorvelUSBInitProc)(void);
typedef int (QUORVEL_WINAPI *QuorvelReadPort1ExProc)(void *buffer, unsigned long length, unsigned long timeout,
                                                     unsigned long *received);
typedef int (QUORVEL_WINAPI *QuorvelReadPort2ExProc)(void *buffer, unsigned long length, unsigned long timeout,
                                                     unsigned long *received);
typedef int (QUORVEL_WINAPI *QuorvelWritePort1ExProc)(const void *buffer, unsigned long length,
                                                      unsigned long timeout, unsigned long *sent);
typedef int (QUORVEL_WINAPI *QuorvelWritePort2ExProc)(const void *buffer, unsigned long length,
                                                      unsigned long timeout, unsigned long *sent);
typedef int (QUORVEL_WINAPI *QuorvelGetDevicePathProc)(unsigned long index, char *path, unsigned long size,
                                                       unsigned long *openError);
typedef int (QUORVEL_WINAPI *QuorvelOpenSessionProc)(unsigned long index, QuorvelSession *session);
typedef int (QUORVEL_WINAPI *QuorvelOpenSessionPathProc)(const char *path, QuorvelSession *session);
typedef int (QUORVEL_WINAPI *QuorvelReadSessionPortProc)(QuorvelSession session, unsigned long port,
                                                         void *buffer, unsigned long length,
                                                         unsigned long timeout, unsigned long *received);
typedef int (QUORVEL_WINAPI *QuorvelWriteSessionPortProc)(QuorvelSession session, unsigned long port,
                                                          const void *buffer, unsigned long length,
                                                          unsigned long timeout, unsigned long *sent);
typedef int (QUORVEL_WINAPI *QuorvelCloseSessionProc)(QuorvelSession session);
typedef int (QUORVEL_WINAPI *QuorvelWaitForDeviceProc)(unsigned long timeout, unsigned long *index);
typedef int (QUORVEL_WINAPI *QuorvelStartSessionStreamProc)(QuorvelSession session, unsigned long port,
                                                            unsigned long length, unsigned long depth);
typedef int (QUORVEL_WINAPI *QuorvelReadSessionStreamProc)(QuorvelSession session, unsigned long port,
                                                           void *buffer, unsigned long length,
                                                           unsigned long timeout, unsigned long *received);
typedef int (QUORVEL_WINAPI *QuorvelStopSessionStreamProc)(QuorvelSession session, unsigned long port,
                                                           unsigned long *left);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_H */
