#include "relay.h"

#include <string.h>

/* A pipe's buffer: a program that writes faster than the runner reads
 * between two debug events waits in WriteFile once it is full. */
#define PIPE_BYTES (1 << 20)

int RelayOpen(struct Relay *relay, struct Story *story, STARTUPINFOA *si)
{
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
    int i;
    memset(relay, 0, sizeof *relay);
    relay->story = story;
    relay->out[0] = GetStdHandle(STD_OUTPUT_HANDLE);
    relay->out[1] = GetStdHandle(STD_ERROR_HANDLE);
    for (i = 0; i < RELAY_STREAMS; ++i) {
        if (!CreatePipe(&relay->read[i], &relay->write[i], &inherited, PIPE_BYTES))
            return 0;
        /* Only the program's end goes to the program. */
        SetHandleInformation(relay->read[i], HANDLE_FLAG_INHERIT, 0);
    }
    si->dwFlags |= STARTF_USESTDHANDLES;
    si->hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si->hStdOutput = relay->write[0];
    si->hStdError = relay->write[1];
    return 1;
}

void RelayStarted(struct Relay *relay)
{
    int i;
    for (i = 0; i < RELAY_STREAMS; ++i) {
        if (relay->write[i] != NULL)
            CloseHandle(relay->write[i]);
        relay->write[i] = NULL;
    }
}

/* The line so far, told to the story: carriage returns dropped, and a line
 * longer than the buffer told in pieces (only their starts are read). */
static void EndLine(struct Relay *relay, int i)
{
    char *line = relay->line[i];
    size_t n = relay->used[i];
    while (n > 0 && line[n - 1] == '\r')
        --n;
    line[n] = '\0';
    StoryLine(relay->story, line);
    relay->used[i] = 0;
}

static void Take(struct Relay *relay, int i, const char *bytes, DWORD n)
{
    DWORD k, written = 0;
    WriteFile(relay->out[i], bytes, n, &written, NULL);
    for (k = 0; k < n; ++k) {
        if (bytes[k] == '\n') {
            EndLine(relay, i);
            continue;
        }
        if (relay->used[i] + 1 >= RELAY_LINE)
            EndLine(relay, i);
        relay->line[i][relay->used[i]++] = bytes[k];
    }
}

DWORD RelayMove(struct Relay *relay)
{
    char bytes[65536];
    DWORD moved = 0;
    int i;
    for (i = 0; i < RELAY_STREAMS; ++i) {
        for (;;) {
            DWORD waiting = 0, got = 0;
            if (relay->read[i] == NULL || !PeekNamedPipe(relay->read[i], NULL, 0, NULL, &waiting, NULL) ||
                waiting == 0)
                break;
            if (!ReadFile(relay->read[i], bytes, waiting < sizeof bytes ? waiting : sizeof bytes, &got, NULL) ||
                got == 0)
                break;
            Take(relay, i, bytes, got);
            moved += got;
        }
    }
    return moved;
}

void RelayFinish(struct Relay *relay)
{
    int i;
    RelayMove(relay);
    for (i = 0; i < RELAY_STREAMS; ++i) {
        if (relay->used[i] > 0)
            EndLine(relay, i);
        if (relay->read[i] != NULL)
            CloseHandle(relay->read[i]);
        relay->read[i] = NULL;
    }
    RelayStarted(relay);
}
