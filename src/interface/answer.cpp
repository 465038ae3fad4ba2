/*
 * Turns a reason code into the exports' convention: 0, or -1 with the thread's last error set.
 */
#include "answer.h"

int Answer(const Outcome &outcome, unsigned long *count)
{
    if (count != nullptr)
        *count = outcome.reason == 0 ? outcome.count : 0;
    if (outcome.reason == 0)
        return 0;
    SetLastError(outcome.reason);
    return -1;
}

DWORD ErrorOf(DWORD error)
{
    return error != 0 ? error : DWORD(ERROR_GEN_FAILURE);
}
