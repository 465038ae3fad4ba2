#pragma once
// A loaded DLL with a device path stored, and plans for the fake's reads.
#include <string>

#include "library.h"

extern const std::string DEVICE;

class TransferTest : public QuorvelTest {
protected:
    // Stores path through a successful USBInit, then starts the log afresh.
    void Store(const std::string &path);
    void SetUp() override;
};

fake::Io Completes(DWORD bytes = fake::FULL);
fake::Io Fails(DWORD error);
fake::Io Pends(int endsAfterMs, DWORD bytes = fake::FULL, DWORD error = 0);
