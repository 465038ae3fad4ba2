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

// The live device's path and mode, as it recorded them once plugged in,
// and whether it has begun to unplug (RecordUnplugging).
void RecordState(const std::string &path, const std::string &mode);
void RecordUnplugging();
bool ReadState(std::string *path, std::string *mode, bool *unplugging = nullptr);
// The device's interfaces, removed: SetupAPI lists it no more.
void Unlist();
// Everything the device registers, its state too, removed; answers whether
// anything was there.
bool RemoveRegistration();

enum class Ended { Unplugged, Died, TimedOut };
// Waits at most ms (INFINITE: no limit) for the device holding the running
// mutex to end. A device that unplugs closes its log before it lets go of
// the mutex, so Unplugged means the log is complete. Died: it ended without
// unplugging (killed, crashed), and what it left registered is removed.
Ended WaitUntilEnded(unsigned long ms);
