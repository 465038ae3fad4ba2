#ifndef QUORVEL_RELAY_H
#define QUORVEL_RELAY_H
/* The program's standard output and error, through pipes of the runner's
 * own: each byte is passed on to the runner's standard output or error as
 * it comes, and each whole line of either is told to the story (story.h).
 *
 * The runner reads the pipes between debug events (one thread: a debugger
 * must wait for its events on the thread that started the program), and
 * never waits for their end: what the program leaves running (a virtual
 * device it plugged in, under --until-exit) may hold them open for good.
 * Once every watched process has ended, what they wrote is all in the
 * pipes, and RelayFinish takes it. */
#include <windows.h>

#include "story.h"

#define RELAY_STREAMS 2
#define RELAY_LINE 1024

struct Relay {
    HANDLE read[RELAY_STREAMS];  /* the runner's ends */
    HANDLE write[RELAY_STREAMS]; /* the program's, until it has started */
    HANDLE out[RELAY_STREAMS];   /* the runner's own standard output and error */
    char line[RELAY_STREAMS][RELAY_LINE];
    size_t used[RELAY_STREAMS];
    struct Story *story;
};

/* Makes the pipes and names them in si as the program's standard output
 * and error (its standard input is the runner's). Answers 0, the error left
 * for GetLastError, when a pipe cannot be made. */
int RelayOpen(struct Relay *relay, struct Story *story, STARTUPINFOA *si);
/* Closes the program's ends, once it has started with them. */
void RelayStarted(struct Relay *relay);
/* Passes on what is waiting in the pipes; answers how many bytes. */
DWORD RelayMove(struct Relay *relay);
/* Passes on what is left, a last line without its line end included, and
 * closes the pipes. */
void RelayFinish(struct Relay *relay);

#endif
