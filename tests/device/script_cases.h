#pragma once
// What the script language tests share: a script parsed (it must be good),
// and the table test of how a run of writes is decided, which each file
// instantiates with its own rows.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "described.h"
#include "responder.h"
#include "script.h"

inline Script Parsed(const std::string &text)
{
    Script script;
    std::string error;
    EXPECT_TRUE(ParseScript(text, "s.txt", "", &script, &error)) << error;
    return script;
}

struct DecideCase {
    const char *name;
    std::string script;
    std::vector<std::pair<int, std::string>> writes; // pipe, bytes
    std::vector<std::string> decided;                // Shown() of each, in order
};

inline void PrintTo(const DecideCase &c, std::ostream *os) { *os << c.name; }

// One responder for the whole run: each write is decided by the state the
// writes before it left.
class DecideTest : public ::testing::TestWithParam<DecideCase> {};
