/* A program that prints a line and crashes, as a tool under test might. */
#include <stdio.h>

int main(void)
{
    volatile int *nowhere = 0;
    printf("crashing_child: about to write through a null pointer\n");
    fflush(stdout);
    *nowhere = 1;
    return 0;
}
