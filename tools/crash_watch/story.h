#ifndef QUORVEL_STORY_H
#define QUORVEL_STORY_H
/* What a program's output lines tell its runner: whether its closing line
 * came, which GoogleTest test runs (a "[ RUN      ]" line without its
 * "[       OK ]", "[  FAILED  ]" or "[  SKIPPED ]"), and when it last said
 * it goes on (a line starting with QUORVEL_GOING_ON, going_on_line.h). */
#include <windows.h>

#include "going_on_line.h"

#define STORY_NAME 200

struct Story {
    const char *closingLine; /* NULL: the program has none */
    char closing[STORY_NAME]; /* the closing line as it came, or "" */
    char running[STORY_NAME]; /* the test that runs, or "" */
    char last[STORY_NAME];    /* the last test that ended, or "" */
    ULONGLONG wentOn;         /* GetTickCount64 of the last "going on", or 0 */
};

void StoryBegin(struct Story *story, const char *closingLine);
/* One whole line of the program's output, without its line end. */
void StoryLine(struct Story *story, const char *line);
/* Where the program was, for a verdict: " in TEST" or " after TEST"; ""
 * when it printed no GoogleTest line. */
void StoryWhere(const struct Story *story, char *where, size_t size);

#endif
