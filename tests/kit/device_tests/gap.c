/* A stream watched for pauses, with one planted: the program reads its
   device's stream (gap.txt: 200 packets a second from the plug-in) through
   a session stream and fails when no packet came for more than
   LONGEST_PAUSE_MS. 300 ms in, it sends STOP, which stops the script's
   stream, and GO 500 ms later, which starts it again, so that its test
   fails on that pause, by name, and the picture of the device's log drawn
   beside it shows the gap. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "quorvel.h"

#define LONGEST_PAUSE_MS 200
#define STOP_AT_MS 300
#define PAUSE_MS 500
#define END_AT_MS (STOP_AT_MS + PAUSE_MS + 300)
/* Each read waits at most this, so that the commands go out on time. */
#define READ_TIMEOUT_MS 20
#define COMMAND_TIMEOUT_MS 1000

/* Sends a command on port 1 and reads the script's OK; answers 0 then. */
static int Command(QuorvelSession session, const char *command)
{
    char reply[8] = {0};
    const unsigned long length = (unsigned long)strlen(command);
    unsigned long done = 0;
    if (WriteSessionPort(session, 1, command, length, COMMAND_TIMEOUT_MS, &done) != 0 ||
        ReadSessionPort(session, 1, reply, sizeof reply - 1, COMMAND_TIMEOUT_MS, &done) != 0 || done != 2 ||
        reply[0] != 'O' || reply[1] != 'K') {
        printf("gap: %s: no OK (error %lu)\n", command, GetLastError());
        return -1;
    }
    return 0;
}

/* Reads the stream for END_AT_MS, STOP and GO sent on time; answers the
   longest time between two reads that brought packets, or -1. */
static long LongestPause(QuorvelSession session)
{
    static unsigned char data[64 * 64];
    const DWORD start = GetTickCount();
    DWORD last = 0, now;
    long longest = 0;
    int stopped = 0, restarted = 0, packets = 0;
    while ((now = GetTickCount() - start) < END_AT_MS) {
        unsigned long got = 0;
        if (!stopped && now >= STOP_AT_MS) {
            if (Command(session, "STOP") != 0)
                return -1;
            stopped = 1;
        }
        if (stopped && !restarted && now >= STOP_AT_MS + PAUSE_MS) {
            if (Command(session, "GO") != 0)
                return -1;
            restarted = 1;
        }
        if (ReadSessionStream(session, 2, data, sizeof data, READ_TIMEOUT_MS, &got) != 0) {
            if (GetLastError() == ERROR_TIMEOUT)
                continue;
            printf("gap: ReadSessionStream: error %lu\n", GetLastError());
            return -1;
        }
        now = GetTickCount() - start;
        if (packets > 0 && (long)(now - last) > longest)
            longest = (long)(now - last);
        packets += (int)(got / 64);
        last = now;
    }
    printf("gap: %d packets in %d ms\n", packets, END_AT_MS);
    return packets > 0 ? longest : -1;
}

int main(void)
{
    QuorvelSession session = NULL;
    unsigned long index = 0, left = 0;
    long longest;
    if (WaitForDevice(5000, &index) != 0 || OpenSession(index, &session) != 0) {
        printf("gap: no device: error %lu\n", GetLastError());
        return 1;
    }
    if (StartSessionStream(session, 2, 64 * 64, 4) != 0) {
        printf("gap: StartSessionStream: error %lu\n", GetLastError());
        CloseSession(session);
        return 1;
    }
    longest = LongestPause(session);
    StopSessionStream(session, 2, &left);
    CloseSession(session);
    if (longest < 0)
        return 1;
    if (longest > LONGEST_PAUSE_MS) {
        printf("gap: no packet for %ld ms, more than the %d ms allowed\n", longest, LONGEST_PAUSE_MS);
        return 1;
    }
    printf("gap: at most %ld ms between packets\n", longest);
    return 0;
}
