#include <windows.h>

#include "quorvel.h"

// Transfers are not available in this build yet: each answers failure and
// touches nothing.
extern "C" int WINAPI ReadPort1(void *, unsigned long, unsigned long) { return -1; }
extern "C" int WINAPI ReadPort2(void *, unsigned long, unsigned long) { return -1; }
extern "C" int WINAPI WritePort1(const void *, unsigned long, unsigned long) { return -1; }
extern "C" int WINAPI WritePort2(const void *, unsigned long, unsigned long) { return -1; }
