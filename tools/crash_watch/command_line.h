#ifndef QUORVEL_COMMAND_LINE_H
#define QUORVEL_COMMAND_LINE_H
/* crash_watch's command line: its options taken off the front, the rest
 * (the program's command line) passed on as it stands. */
#include <stddef.h>

/* What follows the line's first word, quoted or not, and the blanks after it. */
char *Rest(char *line);
/* Takes "--NAME" off the front of the command line when it is there. */
int TakeOption(char **command, const char *name);
/* Takes "--NAME VALUE" off the front of the command line, VALUE quoted or a
 * word; answers the value (its end written over with a '\0'), or NULL. */
char *TakeValue(char **command, const char *name);
/* The first word of the command line, for a program that never started. */
void FirstWord(const char *command, char *word, size_t size);
/* The program's file name without its folder, for the verdict. */
const char *BaseName(const char *path);

#endif
