/* A streaming application as it is written with Quorvel 1.4: a session per
   device, a worker thread that streams port 2 through a session stream,
   commands on port 1 with time-outs from the main thread, and an unplug
   survived by waiting for the device and opening a new session.

   The instrument (examples/instrument.txt plays it on the virtual device)
   answers text commands on port 1 (ID?, RATE n, RATE?, ERR?, START, STOP)
   and, after START, sends 64-byte packets on port 2 at the rate set. Each
   packet is its number, 4 bytes little-endian, counted from 0 at each
   START, then 60 bytes of a byte counter that runs on from packet to
   packet: packet n holds (60 * n + i) & 0xff at byte 4 + i. A fresh
   plug-in starts at 0 again, so the numbers are checked within a plug-in:
   every packet, in order, none missing or repeated, its counter bytes
   whole.

   Usage: streaming [SECONDS [PLUG_INS [RATE]]]
   Streams at RATE packets a second (2000 unless told; 20 to 20000) for
   SECONDS seconds (10 unless told) or, with PLUG_INS, until the PLUG_INS-th
   plug-in has streamed a second of packets; then sends STOP, reads what
   was still on its way, stops the stream and closes the session. Ends with
   a line that says what it saw, and status 0 when every packet came in
   order and, with PLUG_INS, the device was plugged in that many times. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvel.h"

#define PACKET 64
/* A stream read takes up to 64 packets: the virtual device under Wine
   hands a backlog out in pieces of 64 packets, and a read should hold a
   whole piece. Four reads pending keep the pipe busy while the worker
   checks what the last one brought. */
#define READ_LENGTH (64 * PACKET)
#define READS_PENDING 4
/* An instrument that answers at all answers a command within this. */
#define COMMAND_TIMEOUT_MS 1000
/* While it runs the instrument sends a packet every 50 ms or sooner (20 a
   second at the least): a stream read that waits this long found none, and
   after STALLED_READS of those in a row the stream has stalled. */
#define STREAM_TIMEOUT_MS 500
#define STALLED_READS 10
/* After STOP, the packets still on their way are read until none comes
   for this long (never 0: a read cancelled at once may never reach the
   device, and would leave them for the next session to find). */
#define DRAIN_TIMEOUT_MS 50
/* An instrument still sending after this many drain reads ignored STOP. */
#define DRAIN_READS 100
/* How often the main thread reads the instrument's error queue while the
   worker streams: a status poll, as an application shows its device's. */
#define POLL_MS 200
/* A device that WaitForDevice found may go again before OpenSession opens
   it (a re-plug in quick succession): it is waited for again, but not
   more than this many times in a row. */
#define OPEN_ATTEMPTS 3
/* The packet numbers reported when they are wrong: the first few say it. */
#define REPORTED 5
#define MIN_RATE 20
#define MAX_RATE 20000

/* One plug-in's stream. The main thread sets session, target and stopping;
   the worker sets reached, and writes the rest until it ends. */
struct Stream {
    QuorvelSession session;
    unsigned long target;   /* packets to stream (0: until told) */
    volatile LONG reached;  /* the target was reached: the main thread sends STOP */
    volatile LONG stopping; /* STOP was sent: read what is left, then end */
    unsigned long packets, expected, gaps, repeats, damaged;
    unsigned long left;     /* reads the stop left with data, handed over after it */
    DWORD gone;             /* the read error that ended the stream (an unplug), or 0 */
    int stalled;
    unsigned char data[READ_LENGTH];
};

static unsigned long Number(const unsigned char *packet)
{
    return (unsigned long)packet[0] | (unsigned long)packet[1] << 8 | (unsigned long)packet[2] << 16 |
           (unsigned long)packet[3] << 24;
}

/* Checks each packet of a read: its number the one due, its counter bytes
   those of its number. */
static void Check(struct Stream *stream, const unsigned char *data, unsigned long length)
{
    unsigned long at, i;
    for (at = 0; at + PACKET <= length; at += PACKET) {
        const unsigned long number = Number(data + at);
        if (number != stream->expected && stream->gaps + stream->repeats < REPORTED)
            printf("worker: packet %lu came where %lu was due\n", number, stream->expected);
        if (number > stream->expected)
            ++stream->gaps;
        else if (number < stream->expected)
            ++stream->repeats;
        stream->expected = number + 1;
        for (i = 4; i < PACKET; ++i)
            if (data[at + i] != (unsigned char)(60 * number + i - 4)) {
                ++stream->damaged;
                break;
            }
        ++stream->packets;
    }
    if (length % PACKET != 0)
        ++stream->damaged; /* not whole packets */
}

/* Stops the stream and takes what its completed reads hold: they come
   next, in order, then ERROR_NO_MORE_ITEMS, which frees the port. With
   none left the port is free at once (a read then answers
   ERROR_INVALID_FUNCTION: no stream). */
static void Stop(struct Stream *stream)
{
    unsigned long got = 0;
    if (StopSessionStream(stream->session, 2, &stream->left) != 0) {
        printf("worker: StopSessionStream: error %lu\n", GetLastError());
        return;
    }
    if (stream->left == 0)
        return;
    while (ReadSessionStream(stream->session, 2, stream->data, READ_LENGTH, STREAM_TIMEOUT_MS, &got) == 0)
        Check(stream, stream->data, got);
    if (GetLastError() != ERROR_NO_MORE_ITEMS)
        printf("worker: after the stop: error %lu\n", GetLastError());
}

/* The worker: port 2 through a session stream, until the device goes
   away or, once STOP was sent, nothing more comes. */
static DWORD WINAPI Worker(LPVOID argument)
{
    struct Stream *stream = argument;
    int timeouts = 0;
    if (StartSessionStream(stream->session, 2, READ_LENGTH, READS_PENDING) != 0) {
        stream->gone = GetLastError();
        return 0;
    }
    for (;;) {
        const int stopping = InterlockedCompareExchange(&stream->stopping, 0, 0) != 0;
        unsigned long got = 0;
        if (ReadSessionStream(stream->session, 2, stream->data, READ_LENGTH,
                              stopping ? DRAIN_TIMEOUT_MS : STREAM_TIMEOUT_MS, &got) == 0) {
            timeouts = 0;
            Check(stream, stream->data, got);
            if (stream->target != 0 && stream->packets >= stream->target)
                InterlockedExchange(&stream->reached, 1);
        } else if (GetLastError() != ERROR_TIMEOUT) {
            /* The read failed with the driver's reason: under Wine's pipes
               ERROR_BROKEN_PIPE when the device was unplugged. The stream
               answers that error until it is stopped. */
            stream->gone = GetLastError();
            break;
        } else if (stopping) {
            break; /* drained: nothing came after STOP */
        } else if (++timeouts == STALLED_READS) {
            stream->stalled = 1;
            break;
        }
    }
    Stop(stream);
    return 0;
}

/* Sends a command on port 1 and reads its one-line reply, each with a
   time-out. Answers 0 when the reply is expected (any reply, with expected
   NULL), 1 when it is not, -1 when a transfer failed (the device went). */
static int Command(QuorvelSession session, const char *command, const char *expected, char *reply,
                   unsigned long size)
{
    const unsigned long length = (unsigned long)strlen(command);
    const int shown = (int)length - 1; /* without its newline */
    unsigned long done = 0;
    memset(reply, 0, size);
    if (WriteSessionPort(session, 1, command, length, COMMAND_TIMEOUT_MS, &done) != 0 ||
        ReadSessionPort(session, 1, reply, size - 1, COMMAND_TIMEOUT_MS, &done) != 0) {
        printf("%.*s: error %lu\n", shown, command, GetLastError());
        return -1;
    }
    if (expected != NULL && strcmp(reply, expected) != 0) {
        printf("%.*s: the reply was '%.*s', not '%.*s'\n", shown, command, (int)strcspn(reply, "\n"), reply,
               (int)strcspn(expected, "\n"), expected);
        return 1;
    }
    return 0;
}

/* Stops an instrument that an earlier run left streaming (one that ended
   before its STOP) and drops what it had queued on port 2: after START
   the numbers begin at 0 again, and a packet of that run would look like
   a gap. Answers as Command does. */
static int Quiet(QuorvelSession session, char *reply, unsigned long size)
{
    unsigned char data[READ_LENGTH];
    unsigned long got = 0;
    int reads, status = Command(session, "STOP\n", "OK\n", reply, size);
    for (reads = 0; status == 0 && reads < DRAIN_READS; ++reads)
        if (ReadSessionPort(session, 2, data, sizeof data, DRAIN_TIMEOUT_MS, &got) != 0)
            return GetLastError() == ERROR_TIMEOUT ? 0 : -1;
    if (status == 0)
        printf("the instrument still streams after STOP\n");
    return status == 0 ? 1 : status;
}

/* Configures the instrument and starts it: its name, quiet, the rate set
   and read back (an instrument that kept another rate would stream at a
   rate the program does not expect), an empty error queue, START. Answers
   as Command does. */
static int Configure(QuorvelSession session, unsigned long rate)
{
    char reply[64], command[32], expected[32];
    int status;
    if ((status = Command(session, "ID?\n", NULL, reply, sizeof reply)) != 0)
        return status;
    printf("instrument: %.*s\n", (int)strcspn(reply, "\n"), reply);
    if ((status = Quiet(session, reply, sizeof reply)) != 0)
        return status;
    snprintf(command, sizeof command, "RATE %lu\n", rate);
    snprintf(expected, sizeof expected, "%lu\n", rate);
    if ((status = Command(session, command, "OK\n", reply, sizeof reply)) != 0 ||
        (status = Command(session, "RATE?\n", expected, reply, sizeof reply)) != 0 ||
        (status = Command(session, "ERR?\n", "0,No error\n", reply, sizeof reply)) != 0)
        return status;
    return Command(session, "START\n", "OK\n", reply, sizeof reply);
}

/* What the plug-ins added up to. */
struct Totals {
    unsigned long plugIns, packets, gaps, repeats, damaged;
    int failed; /* a command's reply, a stall or a thread: not an unplug */
};

/* Streams one session until the worker ends: polls the error queue
   meanwhile, and sends STOP at the deadline or once the worker has its
   target, the worker then reading what was still on its way. Answers 1
   when the device went away, 0 when the stream stopped. */
static int Stream(QuorvelSession session, unsigned long target, DWORD deadline, struct Totals *totals)
{
    char reply[64];
    struct Stream stream;
    HANDLE worker;
    memset(&stream, 0, sizeof stream);
    stream.session = session;
    stream.target = target;
    worker = CreateThread(NULL, 0, Worker, &stream, 0, NULL);
    if (worker == NULL) {
        printf("CreateThread: error %lu\n", GetLastError());
        totals->failed = 1;
        return 0;
    }
    printf("plug-in %lu: streaming\n", totals->plugIns);
    fflush(stdout);
    while (WaitForSingleObject(worker, POLL_MS) == WAIT_TIMEOUT) {
        if (stream.stopping)
            continue;
        if ((LONG)(GetTickCount() - deadline) >= 0 || InterlockedCompareExchange(&stream.reached, 0, 0) != 0) {
            if (Command(session, "STOP\n", "OK\n", reply, sizeof reply) > 0)
                totals->failed = 1;
            InterlockedExchange(&stream.stopping, 1);
        } else if (Command(session, "ERR?\n", "0,No error\n", reply, sizeof reply) > 0) {
            totals->failed = 1; /* an error the instrument reported */
        }
        /* A failed transfer here is the unplug the worker sees too. */
    }
    CloseHandle(worker);
    printf("plug-in %lu: %lu packets, %s; the stop left %lu read%s\n", totals->plugIns, stream.packets,
           stream.gone != 0 ? "then the stream failed" : "stopped", stream.left, stream.left == 1 ? "" : "s");
    if (stream.stalled) {
        printf("plug-in %lu: no packet for %d ms\n", totals->plugIns, STALLED_READS * STREAM_TIMEOUT_MS);
        totals->failed = 1;
    }
    totals->packets += stream.packets;
    totals->gaps += stream.gaps;
    totals->repeats += stream.repeats;
    totals->damaged += stream.damaged;
    if (stream.gone == 0)
        return 0;
    printf("plug-in %lu: the device went away (error %lu): waiting for it\n", totals->plugIns, stream.gone);
    fflush(stdout);
    return 1;
}

int main(int argc, char **argv)
{
    unsigned long seconds = 10, wanted = 0, rate = 2000;
    struct Totals totals;
    DWORD deadline;
    int going = 1, refused = 0;

    if (argc >= 2)
        seconds = strtoul(argv[1], NULL, 10);
    if (argc >= 3)
        wanted = strtoul(argv[2], NULL, 10);
    if (argc >= 4)
        rate = strtoul(argv[3], NULL, 10);
    if (argc > 4 || seconds == 0 || (argc >= 3 && wanted == 0) || rate < MIN_RATE || rate > MAX_RATE) {
        printf("usage: streaming [SECONDS [PLUG_INS [RATE]]], SECONDS and PLUG_INS from 1, RATE from %d to %d\n",
               MIN_RATE, MAX_RATE);
        return 2;
    }
    memset(&totals, 0, sizeof totals);
    deadline = GetTickCount() + seconds * 1000;
    while (going && !totals.failed) {
        const DWORD now = GetTickCount();
        unsigned long index = 0;
        QuorvelSession session = NULL;
        int configured;
        /* A device, the first time and after each unplug: WaitForDevice
           answers once one is present and opens. */
        if ((LONG)(now - deadline) >= 0 || WaitForDevice(deadline - now, &index) != 0) {
            printf("no device within %lu s\n", seconds);
            break;
        }
        if (OpenSession(index, &session) != 0) {
            printf("OpenSession(%lu): error %lu\n", index, GetLastError());
            if (++refused == OPEN_ATTEMPTS)
                break;
            continue; /* gone again already: wait for it once more */
        }
        refused = 0;
        configured = Configure(session, rate);
        if (configured > 0)
            totals.failed = 1;
        if (configured == 0) {
            /* The last plug-in wanted streams a second, then stops. */
            ++totals.plugIns;
            going = Stream(session, wanted != 0 && totals.plugIns >= wanted ? rate : 0, deadline, &totals);
        }
        /* configured < 0: the device went while it was configured. */
        CloseSession(session);
    }
    printf("streaming: %lu packets in %lu plug-in%s, gaps=%lu repeats=%lu damaged=%lu%s\n", totals.packets,
           totals.plugIns, totals.plugIns == 1 ? "" : "s", totals.gaps, totals.repeats, totals.damaged,
           totals.failed ? ", and a failure above" : "");
    if (wanted != 0 && totals.plugIns < wanted)
        printf("streaming: %lu plug-in%s, not the %lu wanted\n", totals.plugIns, totals.plugIns == 1 ? "" : "s",
               wanted);
    return totals.packets > 0 && totals.gaps + totals.repeats + totals.damaged == 0 && !totals.failed &&
                   totals.plugIns >= wanted
               ? 0
               : 1;
}
