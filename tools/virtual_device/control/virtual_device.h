#pragma once
// Plugs and unplugs the virtual device from another program in the same Wine
// prefix (the end-to-end tests, the benchmark): runs quorvel_device.exe from
// the caller's folder as a user would, `start` to plug it in, so that what
// they test is the device as users start it.
#include <windows.h>

#include <string>

class VirtualDevice {
public:
    VirtualDevice() = default;
    VirtualDevice(const VirtualDevice &) = delete;
    VirtualDevice &operator=(const VirtualDevice &) = delete;
    ~VirtualDevice() { Unplug(); }
    // Runs `quorvel_device start <options>`, which returns once the device
    // is plugged in; the device runs in a job that ends it if this program
    // ends without unplugging it. On failure start's output goes to stderr.
    bool Plug(const std::string &options = std::string());
    // Stops it and waits until it has unplugged and ended.
    void Unplug();
    // The device's process while plugged in, for what it holds.
    HANDLE Process() const { return process_; }

private:
    HANDLE process_ = nullptr;
    HANDLE job_ = nullptr;
};

// Runs the device program with these arguments to its end, and answers its
// exit code and what it printed.
int RunDeviceCommand(const std::string &arguments, std::string *output);
