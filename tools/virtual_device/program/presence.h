#pragma once
#include <windows.h>

#include <string>

// Whether a virtual device is alive in this prefix, and what it left in the
// registry. A device that died without unplugging (killed, or its
// wineserver ended) leaves its interface registered, so SetupAPI would go
// on listing a device that is gone: every command first clears that up.

// Takes the running mutex. Answers nullptr when a live device holds it;
// otherwise removes any registration left behind, sets *removedStale when
// there was one, and hands the mutex to the caller, who releases it with
// ReleaseClaim.
HANDLE ClaimDevice(bool *removedStale);
void ReleaseClaim(HANDLE claim);

// Whether a live device holds the mutex; clears a stale registration when none does.
bool DeviceAlive(bool *removedStale);

// The live device's path and mode, as it recorded them once plugged in.
void RecordState(const std::string &path, const std::string &mode);
bool ReadState(std::string *path, std::string *mode);
// Everything the device registers, removed; answers whether anything was there.
bool RemoveRegistration();
