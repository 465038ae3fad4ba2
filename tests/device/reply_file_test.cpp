// Where a script's reply and stream files are found (beside the script, in a
// folder below or above it, by a full path), and that a device name is
// refused as a file at once instead of being opened.
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "script.h"

namespace {

// Tells by contents which file a script's statement opened: a lookup row writes "real" where the
// name should lead and "decoy" in another place, loads the script and compares the bytes that
// ended up in its rule or stream. The device rows need no files; they parse a statement, or load a
// script, under a device's name and compare the whole error text. The lookup fixture makes the
// folders before each row and clears them after it.
std::string FullPath(const std::string &file)
{
    char full[MAX_PATH];
    // The file need not exist, as GetFullPathNameA only works on the name and the current folder.
    // The table relies on that: its rows are built before SetUp has made look_a.
    const DWORD n = GetFullPathNameA(file.c_str(), MAX_PATH, full, nullptr);
    return std::string(full, n);
}

struct LookupCase {
    const char *name;
    std::string script;    // the script's path as the device is given it
    std::string statement; // naming the file, with FULL for the full path of `real`
    std::string real;      // where the file the statement means is
    std::string decoy;     // a file of the same name where it must not be looked for
};

void PrintTo(const LookupCase &c, std::ostream *os) { *os << c.name; }

// The folders the rows use, below the working folder.
class LookupTest : public ::testing::TestWithParam<LookupCase> {
protected:
    void SetUp() override
    {
        // CreateDirectoryA makes one level at a time, so look_a must come before look_a\sub.
        for (const char *dir : {"look_a", "look_a\\sub", "look_b", "sub"})
            CreateDirectoryA(dir, nullptr);
    }
    // Files go first, then sub before its parent, since RemoveDirectoryA takes only an empty
    // folder. This also runs after a fatal assertion in the test.
    void TearDown() override
    {
        for (const std::string &file : {GetParam().script, GetParam().real, GetParam().decoy})
            DeleteFileA(file.c_str());
        for (const char *dir : {"look_a\\sub", "look_a", "look_b", "sub"})
            RemoveDirectoryA(dir);
    }
};

TEST_P(LookupTest, ReadsTheFileTheScriptMeans)
{
    std::string statement = GetParam().statement;
    const size_t full = statement.find("FULL");
    if (full != std::string::npos)
        statement.replace(full, 4, "\"" + FullPath(GetParam().real) + "\"");
    const size_t root = statement.find("ROOTED");
    // Dropping the first two characters turns a path such as Z:\work\look_b\r.bin into
    // \work\look_b\r.bin, which Windows resolves on the current drive.
    if (root != std::string::npos)
        statement.replace(root, 6, "\"" + FullPath(GetParam().real).substr(2) + "\""); // without its drive
    // Each of these streams is a temporary that closes at its semicolon, so the files are complete
    // before LoadScript reads them.
    std::ofstream(GetParam().script) << statement << "\n";
    std::ofstream(GetParam().real, std::ios::binary) << "real";
    std::ofstream(GetParam().decoy, std::ios::binary) << "decoy";

    Script script;
    std::string error;
    ASSERT_TRUE(LoadScript(GetParam().script, &script, &error)) << error;
    // A script without rules is a stream row, whose file ends up in the stream's bytes; otherwise
    // the file is the first step's reply.
    const std::string got = script.rules.empty() ? script.streams.at(0).bytes : script.rules[0].steps.at(0).reply;
    EXPECT_EQ(got, "real");
}

// For names relative to the script, the decoy is r.bin in the working folder or its sub, except
// where the script itself lies in the working folder. For the FULL and ROOTED rows it lies beside
// the script.
INSTANTIATE_TEST_SUITE_P(Places, LookupTest,
    ::testing::Values(
        LookupCase{"BesideTheScript", "look_a/s.txt", "on PIPE01 any reply PIPE00 file r.bin", "look_a/r.bin", "r.bin"},
        LookupCase{"BesideAScriptGivenWithBackslashes", "look_a\\s.txt", "on PIPE01 any reply PIPE00 file r.bin",
                   "look_a/r.bin", "r.bin"},
        LookupCase{"BesideAScriptGivenByItsFullPath", FullPath("look_a/s.txt"), "on PIPE01 any reply PIPE00 file r.bin",
                   "look_a/r.bin", "r.bin"},
        LookupCase{"BesideAScriptInTheWorkingFolder", "s.txt", "on PIPE01 any reply PIPE00 file r.bin", "r.bin",
                   "look_a/r.bin"},
        LookupCase{"FolderBelowTheScripts", "look_a/s.txt", "on PIPE01 any reply PIPE00 file sub/r.bin",
                   "look_a/sub/r.bin", "sub/r.bin"},
        LookupCase{"FolderBelowWithABackslash", "look_a/s.txt", "on PIPE01 any reply PIPE00 file sub\\r.bin",
                   "look_a/sub/r.bin", "sub/r.bin"},
        LookupCase{"FolderAboveTheScripts", "look_a/sub/s.txt", "on PIPE01 any reply PIPE00 file ../r.bin",
                   "look_a/r.bin", "r.bin"},
        LookupCase{"FullPath", "look_a/s.txt", "on PIPE01 any reply PIPE00 file FULL", "look_b/r.bin", "look_a/r.bin"},
        LookupCase{"PathFromTheDrivesRoot", "look_a/s.txt", "on PIPE01 any reply PIPE00 file ROOTED", "look_b/r.bin",
                   "look_a/r.bin"},
        LookupCase{"StreamFileBesideTheScript", "look_a/s.txt", "stream s on PIPE02 file r.bin every 1 ms",
                   "look_a/r.bin", "r.bin"},
        LookupCase{"StreamFileInAFolderBelow", "look_a/s.txt", "stream s on PIPE02 file sub/r.bin every 1 ms",
                   "look_a/sub/r.bin", "sub/r.bin"}),
    [](const ::testing::TestParamInfo<LookupCase> &info) { return std::string(info.param.name); });

struct DeviceCase {
    std::string name; // as the script writes it
    std::string error;
};

void PrintTo(const DeviceCase &c, std::ostream *os) { *os << c.name; }

class DeviceNameTest : public ::testing::TestWithParam<DeviceCase> {};

// Reading COM1 or CON waits for input that never comes; the script is
// refused before anything opens it, so the answer is at once.
TEST_P(DeviceNameTest, IsRefusedAsAReplyOrStreamFileAtOnce)
{
    for (const std::string &statement :
         {"on PIPE01 any reply PIPE00 file " + GetParam().name, "stream s on PIPE02 file " + GetParam().name + " every 1 ms"}) {
        const bool stream = statement[0] == 's';
        Script script;
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ParseScript(statement, "s.txt", "", &script, &error)) << statement;
        std::string expected = GetParam().error;
        // Rows hold only the reply wording. Ten is the length of "reply file", so "cannot read
        // reply file 'COM1'" becomes "cannot read stream file 'COM1'". A row without those words
        // would make replace throw.
        if (stream)
            expected.replace(expected.find("reply file"), 10, "stream file");
        EXPECT_EQ(error, expected) << statement;
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0) << statement;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, DeviceNameTest,
    ::testing::Values(
        DeviceCase{"COM1", "s.txt:1: cannot read reply file 'COM1': COM1 is a device, not a file"},
        DeviceCase{"com1", "s.txt:1: cannot read reply file 'com1': COM1 is a device, not a file"},
        DeviceCase{"COM9", "s.txt:1: cannot read reply file 'COM9': COM9 is a device, not a file"},
        DeviceCase{"LPT1", "s.txt:1: cannot read reply file 'LPT1': LPT1 is a device, not a file"},
        DeviceCase{"NUL", "s.txt:1: cannot read reply file 'NUL': NUL is a device, not a file"},
        DeviceCase{"CON", "s.txt:1: cannot read reply file 'CON': CON is a device, not a file"},
        DeviceCase{"AUX", "s.txt:1: cannot read reply file 'AUX': AUX is a device, not a file"},
        DeviceCase{"PRN", "s.txt:1: cannot read reply file 'PRN': PRN is a device, not a file"},
        DeviceCase{"CONIN$", "s.txt:1: cannot read reply file 'CONIN$': CONIN$ is a device, not a file"},
        DeviceCase{"COM1.txt", "s.txt:1: cannot read reply file 'COM1.txt': COM1 is a device, not a file"},
        DeviceCase{"nul.tar.gz", "s.txt:1: cannot read reply file 'nul.tar.gz': NUL is a device, not a file"},
        DeviceCase{"COM1:", "s.txt:1: cannot read reply file 'COM1:': COM1 is a device, not a file"},
        DeviceCase{"\"CON .txt\"", "s.txt:1: cannot read reply file 'CON .txt': CON is a device, not a file"},
        DeviceCase{"sub\\con.txt", "s.txt:1: cannot read reply file 'sub\\con.txt': CON is a device, not a file"},
        DeviceCase{"C:/somewhere/LPT9.log", "s.txt:1: cannot read reply file 'C:/somewhere/LPT9.log': LPT9 is a device, not a file"},
        DeviceCase{"\\\\.\\COM1", "s.txt:1: cannot read reply file '\\\\.\\COM1': \\\\.\\COM1 is a device, not a file"},
        DeviceCase{"//./pipe/PIPE00", "s.txt:1: cannot read reply file '//./pipe/PIPE00': //./pipe/PIPE00 is a device, not a file"},
        // Names that only look like one are files, looked for as such.
        DeviceCase{"COM10.txt", "s.txt:1: cannot read reply file 'COM10.txt': No such file or directory"},
        DeviceCase{"CONSOLE.txt", "s.txt:1: cannot read reply file 'CONSOLE.txt': No such file or directory"},
        DeviceCase{"xNUL", "s.txt:1: cannot read reply file 'xNUL': No such file or directory"},
        DeviceCase{"COM", "s.txt:1: cannot read reply file 'COM': No such file or directory"}),
    [](const ::testing::TestParamInfo<DeviceCase> &info) {
        // GoogleTest wants unique names of letters, digits and underscores. The index keeps names
        // apart that differ only in punctuation: COM1: becomes COM1__11. The cast is there because
        // isalnum is undefined for a negative char.
        std::string name;
        for (char c : info.param.name)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name + "_" + std::to_string(info.index);
    });

// A plain TEST, which does not use the fixture class above. Its suite is DeviceNameTest, while the
// table's is Names/DeviceNameTest, so the two do not clash.
TEST(DeviceNameTest, IsRefusedAsTheScriptAtOnce)
{
    for (const std::string path : {"COM1", "CON.txt", "\\\\.\\NUL"}) {
        Script script;
        std::string error;
        EXPECT_FALSE(LoadScript(path, &script, &error));
        std::string device = path == "CON.txt" ? "CON" : path;
        EXPECT_EQ(error, path + ": cannot read the script: " + device + " is a device, not a file");
    }
}

} // namespace
