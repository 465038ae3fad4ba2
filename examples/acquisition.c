/* A data acquisition program, as an instrument's application is written:
   text commands and their replies on port 1 (ID?, RATE n and RATE? to set
   the rate and read it back, START, STOP),
   the instrument's packets streamed on port 2 by a worker thread into a
   file, every call with a time-out, and an unplug survived: when the
   instrument goes away the worker ends, the main thread calls USBInit until
   it is back, configures it again, and streaming goes on.

   The instrument (examples/instrument.txt plays it on the virtual device)
   sends 64-byte packets after START, at the rate RATE set, each beginning
   with its number, 4 bytes little-endian, counted from 0 at each START.

   Usage: acquisition OUTPUT_FILE [PACKETS [RATE [SESSIONS]]]
   Sets the rate to RATE packets a second (1000 unless told; 20 to 20000)
   and checks that the instrument took it, writes PACKETS packets (2000
   unless told) to OUTPUT_FILE, then sends STOP
   and drains what was still on its way (checked, not kept), checking that
   each session's numbers come in order with none missing or repeated; says
   how it went, and ends with status 0 when every packet came in order (and,
   with SESSIONS, over at least that many sessions: a test that the
   instrument went away and came back SESSIONS - 1 times on the way). */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvel.h"

#define PACKET 64
/* A read takes up to 64 packets (64 ms of data): few transfers a second,
   and a read at least as long as what the device hands out at once. (The
   virtual device under Wine hands out a backlog in pieces of up to 64
   packets, and a read shorter than a piece cannot take it.) */
#define PACKETS_PER_READ 64
/* An instrument that answers at all answers a command within this. */
#define COMMAND_TIMEOUT_MS 1000
/* A stream read waits this long before it counts as no data: the
   instrument sends a packet every 50 ms or sooner while it runs (20 a
   second at the least). After this many
   such reads in a row the stream has stalled. */
#define STREAM_TIMEOUT_MS 500
#define STALLED_READS 10
/* The drains read with a short time-out, never 0: a read cancelled at
   once may never reach the device, and would leave data behind. */
#define DRAIN_TIMEOUT_MS 50
/* How long to wait for an instrument to come (back), calling USBInit. */
#define PLUG_WAIT_MS 30000
#define PLUG_POLL_MS 200
/* The rates the instrument takes, in packets a second. */
#define MIN_RATE 20
#define MAX_RATE 20000

/* What the worker shares with the main thread. The main thread writes
   target and stopping; the worker writes the rest until it ends. */
struct Stream {
    FILE *file;
    unsigned long target;    /* packets to keep; the worker sets progress then */
    volatile LONG stopping;  /* STOP was sent: read what is left, then end */
    HANDLE progress;         /* set when target is reached, or the device went */
    unsigned long packets;   /* packets kept this session */
    unsigned long drained;   /* packets that came after the target */
    unsigned long expected;  /* the next packet's number */
    DWORD gone;              /* the error that ended the session, or 0 */
    int stalled;             /* no packet for STALLED_READS reads */
    int outOfOrder;
};

static unsigned long PacketNumber(const unsigned char *packet)
{
    return (unsigned long)packet[0] | (unsigned long)packet[1] << 8 | (unsigned long)packet[2] << 16 |
           (unsigned long)packet[3] << 24;
}

/* Checks the numbers of the packets received and writes those the target
   still wants; answers 0, or -1 when the file could not take them. */
static int Keep(struct Stream *stream, const unsigned char *data, unsigned long length)
{
    unsigned long i, keep = 0;
    for (i = 0; i + PACKET <= length; i += PACKET) {
        if (PacketNumber(data + i) != stream->expected && !stream->outOfOrder) {
            printf("worker: packet %lu came where %lu was due\n", PacketNumber(data + i), stream->expected);
            stream->outOfOrder = 1;
        }
        stream->expected = PacketNumber(data + i) + 1;
        if (stream->packets < stream->target) {
            ++stream->packets;
            keep += PACKET;
        } else {
            ++stream->drained;
        }
    }
    if (length % PACKET != 0 && !stream->outOfOrder) {
        printf("worker: a read of %lu bytes, not whole packets\n", length);
        stream->outOfOrder = 1;
    }
    return fwrite(data, 1, keep, stream->file) == keep ? 0 : -1;
}

/* The worker: reads port 2 into the file until the device goes away, or,
   once STOP was sent, until nothing more comes. */
static DWORD WINAPI Worker(LPVOID argument)
{
    struct Stream *stream = argument;
    unsigned char data[PACKET * PACKETS_PER_READ];
    int signalled = 0, timeouts = 0;
    for (;;) {
        /* After STOP, the drain: read what is left with a short time-out. */
        const int stopping = InterlockedCompareExchange(&stream->stopping, 0, 0) != 0;
        unsigned long got = 0;
        if (ReadPort2Ex(data, sizeof data, stopping ? DRAIN_TIMEOUT_MS : STREAM_TIMEOUT_MS, &got) != 0) {
            const DWORD why = GetLastError();
            if (why == ERROR_TIMEOUT && !stopping && ++timeouts < STALLED_READS)
                continue; /* slow: read again */
            if (why == ERROR_TIMEOUT && !stopping)
                stream->stalled = 1;
            else if (why != ERROR_TIMEOUT)
                stream->gone = why;
            break;
        }
        timeouts = 0;
        if (Keep(stream, data, got) != 0) {
            printf("worker: the file took not all of %lu bytes\n", got);
            stream->gone = ERROR_WRITE_FAULT;
            break;
        }
        if (!signalled && stream->packets >= stream->target) {
            signalled = 1;
            SetEvent(stream->progress);
        }
    }
    SetEvent(stream->progress);
    return 0;
}

/* Sends a text command on port 1 and reads its one-line reply; answers 0
   when the reply is expected (or, with expected NULL, any reply). */
static int Command(const char *command, const char *expected, char *reply, unsigned long size)
{
    unsigned long sent = 0, got = 0;
    const unsigned long length = (unsigned long)strlen(command);
    if (WritePort1Ex(command, length, COMMAND_TIMEOUT_MS, &sent) != 0 || sent != length) {
        printf("%.*s: the write failed: error %lu\n", (int)(length - 1), command, GetLastError());
        return -1;
    }
    memset(reply, 0, size);
    if (ReadPort1Ex(reply, size - 1, COMMAND_TIMEOUT_MS, &got) != 0) {
        printf("%.*s: no reply within %d ms: error %lu\n", (int)(length - 1), command, COMMAND_TIMEOUT_MS,
               GetLastError());
        return -1;
    }
    if (expected != NULL && strcmp(reply, expected) != 0) {
        printf("%.*s: the reply was '%.*s', not '%.*s'\n", (int)(length - 1), command, (int)strcspn(reply, "\n"),
               reply, (int)strcspn(expected, "\n"), expected);
        return -1;
    }
    return 0;
}

/* Reads port 1 until nothing is left: a reply that came after its command
   timed out must not be taken for the next command's. */
static void DrainCommands(void)
{
    char scratch[256];
    unsigned long got = 0;
    int reads;
    for (reads = 0; reads < 100; ++reads)
        if (ReadPort1Ex(scratch, sizeof scratch, DRAIN_TIMEOUT_MS, &got) != 0)
            return;
}

/* Calls USBInit until an instrument is there, for at most PLUG_WAIT_MS. */
static int WaitForInstrument(void)
{
    DWORD waited = 0;
    while (USBInit() != 0) {
        if (waited >= PLUG_WAIT_MS)
            return -1;
        Sleep(PLUG_POLL_MS);
        waited += PLUG_POLL_MS;
    }
    return 0;
}

/* One session: configure the instrument, stream until the target or until
   it goes away. Answers the packets kept, -1 when a command failed. */
static long Session(FILE *file, unsigned long target, unsigned long rate, int *outOfOrder, int *gone)
{
    char reply[64], command[32], expected[32];
    struct Stream stream;
    HANDLE worker;
    int stopped = 0;

    DrainCommands();
    if (Command("ID?\n", NULL, reply, sizeof reply) != 0 || strncmp(reply, "QRV-DAQ", 7) != 0)
        return -1;
    printf("instrument: %.*s\n", (int)strcspn(reply, "\n"), reply);
    /* The rate, set and read back: an instrument that took another value
       (or none) would fill the file at a rate the program does not expect. */
    snprintf(command, sizeof command, "RATE %lu\n", rate);
    snprintf(expected, sizeof expected, "%lu\n", rate);
    if (Command(command, "OK\n", reply, sizeof reply) != 0 || Command("RATE?\n", expected, reply, sizeof reply) != 0)
        return -1;
    printf("rate: %lu packets a second\n", rate);

    memset(&stream, 0, sizeof stream);
    stream.file = file;
    stream.target = target;
    stream.progress = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (stream.progress == NULL)
        return -1;
    if (Command("START\n", "OK\n", reply, sizeof reply) != 0) {
        CloseHandle(stream.progress);
        return -1;
    }
    worker = CreateThread(NULL, 0, Worker, &stream, 0, NULL);
    if (worker == NULL) {
        printf("CreateThread: error %lu\n", GetLastError());
        Command("STOP\n", "OK\n", reply, sizeof reply);
        CloseHandle(stream.progress);
        return -1;
    }
    printf("streaming\n");
    fflush(stdout);
    /* The worker says when it has the target, or when the stream ended:
       the device went, or sent nothing for a while. */
    WaitForSingleObject(stream.progress, INFINITE);
    if (stream.gone == 0) {
        stopped = Command("STOP\n", "OK\n", reply, sizeof reply) == 0;
        InterlockedExchange(&stream.stopping, 1);
    }
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    CloseHandle(stream.progress);

    *outOfOrder |= stream.outOfOrder;
    *gone = stream.gone != 0;
    if (stream.stalled) {
        printf("no packet for %d ms after %lu packets\n", STALLED_READS * STREAM_TIMEOUT_MS, stream.packets);
        return -1;
    }
    if (stream.gone != 0) {
        printf("instrument gone after %lu packets (error %lu): waiting for it\n", stream.packets, stream.gone);
        fflush(stdout);
    } else if (!stopped) {
        return -1;
    }
    return (long)stream.packets;
}

int main(int argc, char **argv)
{
    unsigned long target = 2000, rate = 1000, total = 0, least = 1;
    int sessions = 0, outOfOrder = 0;
    FILE *file;

    if (argc >= 4)
        rate = strtoul(argv[3], NULL, 10);
    if (argc >= 5)
        least = strtoul(argv[4], NULL, 10);
    if (argc < 2 || argc > 5 || least == 0 || (argc >= 3 && (target = strtoul(argv[2], NULL, 10)) == 0) || rate < MIN_RATE ||
        rate > MAX_RATE) {
        printf("usage: acquisition OUTPUT_FILE [PACKETS [RATE [SESSIONS]]], RATE from %d to %d, SESSIONS from 1\n",
               MIN_RATE, MAX_RATE);
        return 2;
    }
    file = fopen(argv[1], "wb");
    if (file == NULL) {
        printf("cannot write %s\n", argv[1]);
        return 1;
    }
    while (total < target) {
        long kept;
        int gone = 0;
        if (WaitForInstrument() != 0) {
            printf("no instrument within %d ms: USBInit answered -1\n", PLUG_WAIT_MS);
            break;
        }
        ++sessions;
        kept = Session(file, target - total, rate, &outOfOrder, &gone);
        if (kept < 0)
            break;
        total += (unsigned long)kept;
        if (!gone)
            break;
    }
    if (fclose(file) != 0) {
        printf("cannot write %s\n", argv[1]);
        return 1;
    }
    printf("acquisition: %lu packets (%lu bytes) in %s, %d session%s, %s\n", total, total * PACKET, argv[1],
           sessions, sessions == 1 ? "" : "s", outOfOrder ? "NOT in order" : "each in order");
    if ((unsigned long)sessions < least)
        printf("acquisition: %d session%s, not the %lu wanted: the instrument did not go away and come back as often\n",
               sessions, sessions == 1 ? "" : "s", least);
    return total >= target && !outOfOrder && (unsigned long)sessions >= least ? 0 : 1;
}
