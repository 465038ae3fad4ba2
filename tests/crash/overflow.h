#pragma once
// Overflows the stack: recursion without end, called through a volatile
// pointer so that the compiler neither sees it nor turns it into a loop.

inline int Deeper(int depth);

inline int (*volatile g_deeper)(int) = Deeper;

inline int Deeper(int depth)
{
    volatile char frame[4096];
    frame[0] = char(depth);
    return g_deeper(depth + 1) + frame[0];
}

inline void OverflowTheStack()
{
    g_deeper(0);
}
