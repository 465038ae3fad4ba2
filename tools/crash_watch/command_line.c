#include "command_line.h"

#include <string.h>

/* The command line after this program's own name. */
char *Rest(char *line)
{
    if (*line == '"') {
        ++line;
        while (*line && *line != '"')
            ++line;
        if (*line)
            ++line;
    } else {
        while (*line && *line != ' ' && *line != '\t')
            ++line;
    }
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

/* The program's file name without its folder, for the verdict. */
const char *BaseName(const char *path)
{
    const char *name = path;
    for (; *path; ++path)
        if (*path == '\\' || *path == '/')
            name = path + 1;
    return name;
}

/* The first word of the command line, for a program that never started. */
void FirstWord(const char *command, char *word, size_t size)
{
    size_t n = 0;
    const char quote = *command == '"' ? '"' : ' ';
    if (quote == '"')
        ++command;
    while (command[n] && command[n] != quote && command[n] != '\t' && n + 1 < size)
        ++n;
    memcpy(word, command, n);
    word[n] = '\0';
}

/* Takes "--NAME" off the front of the command line when it is there. */
int TakeOption(char **command, const char *name)
{
    const size_t n = strlen(name);
    if (strncmp(*command, name, n) != 0 || ((*command)[n] != ' ' && (*command)[n] != '\t'))
        return 0;
    *command = Rest(*command);
    return 1;
}

/* Takes "--NAME VALUE" off the front of the command line, VALUE quoted or a
 * word; answers the value (its end written over with a '\0'), or NULL. */
char *TakeValue(char **command, const char *name)
{
    char *value, *end;
    if (!TakeOption(command, name))
        return NULL;
    value = *command;
    *command = Rest(*command);
    if (*value == '"') {
        ++value;
        end = strchr(value, '"');
    } else {
        end = value + strcspn(value, " \t");
    }
    if (end != NULL)
        *end = '\0';
    return value;
}
