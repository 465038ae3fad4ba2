#pragma once
#include <string>

// Registers an interface of the driver's class for ROOT\QUORVEL\<instance>,
// present (Linked 1), and returns the device path SetupAPI will report.
std::string RegisterInterface(const std::string &instance);
bool IsRegistered(const std::string &instance);
// Marks it absent (Linked 0), then removes its keys.
void UnregisterInterface(const std::string &instance);
