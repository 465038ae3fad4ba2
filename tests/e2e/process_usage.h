#pragma once
#include <cstddef>

// Handles this process holds, as the system's handle table lists them
// (GetHandlesHeld answers 0 on Wine).
size_t HandlesHeld();
// Bytes in use in the process heap, summed over its busy blocks.
size_t HeapBytesInUse();
