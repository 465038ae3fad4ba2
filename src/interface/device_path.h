#pragma once

// Room for a 255-character ANSI path and its NUL.
constexpr unsigned DEVICE_PATH_SIZE = 256;

// The path of the device that discovery last stored. Zero when the module
// is loaded; written only by USBInit, read by every transfer.
extern char DevicePath[DEVICE_PATH_SIZE];
// Whether a USBInit has succeeded since the module was loaded: until then
// what DevicePath holds (nothing, or the device a failed USBInit tried
// last) was never found to open, and a session is not opened on it.
extern bool PathStored;
