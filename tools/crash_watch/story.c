#include "story.h"

#include <stdio.h>
#include <string.h>

#define RUN "[ RUN      ] "

static const char *const ENDS[] = {"[       OK ] ", "[  FAILED  ] ", "[  SKIPPED ] "};

static int StartsWith(const char *line, const char *start)
{
    return strncmp(line, start, strlen(start)) == 0;
}

/* The test's name: what follows the tag up to a space or a comma
 * ("Suite.Test (12 ms)", "Suite/Param.Test/0, where GetParam() = 1"). */
static void NameAfter(const char *text, char *name)
{
    size_t n = 0;
    while (text[n] && text[n] != ' ' && text[n] != ',' && n + 1 < STORY_NAME)
        ++n;
    memcpy(name, text, n);
    name[n] = '\0';
}

void StoryBegin(struct Story *story, const char *closingLine)
{
    memset(story, 0, sizeof *story);
    story->closingLine = closingLine;
}

void StoryLine(struct Story *story, const char *line)
{
    char name[STORY_NAME];
    size_t i;
    if (story->closingLine != NULL && StartsWith(line, story->closingLine)) {
        strncpy(story->closing, line, STORY_NAME - 1);
        story->closing[STORY_NAME - 1] = '\0';
        return;
    }
    if (StartsWith(line, QUORVEL_GOING_ON)) {
        story->wentOn = GetTickCount64();
        return;
    }
    if (StartsWith(line, RUN)) {
        NameAfter(line + strlen(RUN), story->running);
        return;
    }
    for (i = 0; i < sizeof ENDS / sizeof ENDS[0]; ++i) {
        if (!StartsWith(line, ENDS[i]))
            continue;
        NameAfter(line + strlen(ENDS[i]), name);
        /* "[  FAILED  ] 1 test, listed below:" and the summary's list name
         * no running test. */
        if (story->running[0] != '\0' && strcmp(name, story->running) == 0) {
            strcpy(story->last, story->running);
            story->running[0] = '\0';
        }
        return;
    }
}

void StoryWhere(const struct Story *story, char *where, size_t size)
{
    if (story->running[0] != '\0')
        snprintf(where, size, " in %s", story->running);
    else if (story->last[0] != '\0')
        snprintf(where, size, " after %s", story->last);
    else
        where[0] = '\0';
}
