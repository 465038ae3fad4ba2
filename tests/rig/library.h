#pragma once
// Loads the shipping Quorvel.DLL with its imports pointed at the fake
// platform, and a GoogleTest fixture that gives each test a fresh copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exports.h"
#include "fake_platform.h"
#include "quorvel.h"

// The exports of a loaded copy.
using Quorvel = QuorvelExports;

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
