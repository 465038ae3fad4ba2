#pragma once
// Loads the shipping Quorvel.DLL with its imports pointed at the fake
// platform, and a GoogleTest fixture that gives each test a fresh copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "quorvel.h"

struct Quorvel {
    HMODULE module = nullptr;
    decltype(&::ReadPort1) ReadPort1 = nullptr;
    decltype(&::ReadPort2) ReadPort2 = nullptr;
    decltype(&::WritePort1) WritePort1 = nullptr;
    decltype(&::WritePort2) WritePort2 = nullptr;
    decltype(&::USBInit) USBInit = nullptr;
    decltype(&::ReadPort1Ex) ReadPort1Ex = nullptr;
    decltype(&::ReadPort2Ex) ReadPort2Ex = nullptr;
    decltype(&::WritePort1Ex) WritePort1Ex = nullptr;
    decltype(&::WritePort2Ex) WritePort2Ex = nullptr;
    decltype(&::GetDevicePath) GetDevicePath = nullptr;
    decltype(&::OpenSession) OpenSession = nullptr;
    decltype(&::OpenSessionPath) OpenSessionPath = nullptr;
    decltype(&::ReadSessionPort) ReadSessionPort = nullptr;
    decltype(&::WriteSessionPort) WriteSessionPort = nullptr;
    decltype(&::CloseSession) CloseSession = nullptr;
    decltype(&::WaitForDevice) WaitForDevice = nullptr;
};

// Loads a DLL from the program's folder and redirects every import to the
// fake. Fails the test (fatally) if an import has no fake.
void LoadRedirected(const char *name, HMODULE *module);
void LoadQuorvel(Quorvel &dll);
// Unloads it, so that the next load starts with the module state zeroed.
void UnloadQuorvel(Quorvel &dll);

// Each test gets a freshly loaded DLL and a reset fake; afterwards it checks
// that the DLL left nothing open or allocated and misused nothing.
class QuorvelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Quorvel dll;
};

// Checks that the fake holds nothing open, allocated or in flight, and saw
// no misuse.
void ExpectNothingLeft();
