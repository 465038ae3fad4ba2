#pragma once
// A watch on the registry keys under which the system lists the driver's
// interfaces, so that a wait for a device wakes when one is listed instead
// of scanning at a short interval. The registry calls it needs are
// KERNEL32's only from Windows 7 on, and MinGW's import library does not
// carry them: they are looked up as the watch is opened, and where they
// are missing there is no watch (the caller scans at its interval).
#include <windows.h>

struct ArrivalWatch {
    HKEY key;     // the interface class's key, or the one of all classes
    HANDLE event; // set (auto-reset) when something under the key changed
    LONG(WINAPI *notify)(HKEY, BOOL, DWORD, HANDLE, BOOL);
    LONG(WINAPI *closeKey)(HKEY);
};

// Opens the watch and arms it: true, or false with nothing left open. A
// notice belongs to the thread that armed it (Windows drops it when that
// thread ends): the wait opens, arms and waits on one thread, the caller's.
bool OpenArrivalWatch(ArrivalWatch *watch);
// Arms it again after its event was set (a notice is good for one change):
// false when it could not be, the watch then closed.
bool RearmArrivalWatch(ArrivalWatch *watch);
void CloseArrivalWatch(ArrivalWatch *watch);
