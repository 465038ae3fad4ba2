#pragma once
// Runs the virtual device program beside the test program, in the same Wine
// prefix, and plugs or unplugs it.
#include <windows.h>

#include <string>

class VirtualDevice {
public:
    ~VirtualDevice() { Unplug(); }
    // Starts `quorvel_device run <options>` and waits until it is plugged in.
    bool Plug(const std::string &options = std::string());
    // Stops it and waits until it has unplugged and ended.
    void Unplug();

private:
    HANDLE process_ = nullptr;
};

// Runs the device program with these arguments to its end, and answers its
// exit code and what it printed.
int RunDeviceCommand(const std::string &arguments, std::string *output);
