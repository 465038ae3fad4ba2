#pragma once
// Where the virtual device shows up: its registry entries, the device path
// Wine's SetupAPI reports for them, and the events that start and stop it.

// The working device, and a second one that is listed but cannot be opened.
// SetupAPI lists them in key order, so the unopenable one comes first.
constexpr const char WORKING_INSTANCE[] = "0001";
constexpr const char UNOPENABLE_INSTANCE[] = "0000";
constexpr const char DEVICE_NAME[] = "QUORVEL";

// Named events, global to the Wine prefix.
constexpr const char PLUGGED_EVENT[] = "QuorvelVirtualDevicePlugged";
constexpr const char STOP_EVENT[] = "QuorvelVirtualDeviceStop";
constexpr const char UNPLUGGED_EVENT[] = "QuorvelVirtualDeviceUnplugged";
// `start` hands its `run` an inheritable event of its own in this variable
// (the handle's value), set once that device is plugged in.
constexpr const char STARTED_EVENT_VARIABLE[] = "QUORVEL_DEVICE_STARTED_EVENT";

// Where `status` and `flush` ask the running device about its queues.
constexpr const char CONTROL_PIPE_PATH[] = "\\\\.\\pipe\\QuorvelVirtualDeviceControl";
// Taken only for a moment, by whoever tests or takes RUNNING_MUTEX: a
// command that merely looks cannot make a `run` starting at the same moment
// think another device holds it.
constexpr const char CLAIM_MUTEX[] = "QuorvelVirtualDeviceClaim";

// Held by the running device for as long as it lives. Wine abandons it when
// the process dies, however it dies, so whoever takes it next knows that a
// registration still in the registry belongs to nobody.
constexpr const char RUNNING_MUTEX[] = "QuorvelVirtualDeviceRunning";
// HKLM: the running device's path and mode, for `status`.
constexpr const char STATE_KEY[] = "Software\\Quorvel\\VirtualDevice";
