#pragma once
// A loaded DLL with a device listed and stored, and helpers to open a
// session on it and find the handles it holds.
#include <string>

#include "transfer_fixture.h"

class SessionTest : public TransferTest {
protected:
    void SetUp() override;
    // Opens a session on DEVICE by its path, notes the handles it holds,
    // then starts the log afresh (the script stays).
    QuorvelSession Open();

    // The handles of the last Open(): PIPE00 to PIPE03, and the device.
    HANDLE pipe[4] = {};
    HANDLE device = nullptr;
};

// The pipes by name, in the order the session holds them.
extern const char *const kPipes[4];

// The handle the fake gave the open of this path (the last such open).
HANDLE OpenedHandle(const std::string &path);
// DEVICE's pipe by name, as a session holds it.
std::string PipePath(const char *pipe);
// Forgets the call log, keeping the script, the handles and the blocks.
void ForgetCalls();
