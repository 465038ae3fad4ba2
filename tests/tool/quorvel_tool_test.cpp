// quorvel.exe end to end, against the virtual device: one row per behaviour,
// each a command line with its exit code and one line its output must hold.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <ostream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tool_process.h"
#include "virtual_device.h"

namespace {

enum class Device { None, Loopback, Silent, Unopenable };

// While the tool runs: when a line matching `when` comes, plug or unplug.
struct Step {
    std::string when;
    bool plug;
};

struct Row {
    const char *name;
    Device device;
    std::vector<std::string> before; // commands that must answer 0 first
    std::string command;
    unsigned long exitCode;
    std::string line; // a regular expression one whole output line matches
    std::vector<Step> during = {};
    std::string fileWritten = {}; // a file the command writes, in the test folder
    std::string fileBytes = {};   // and what it must then hold
};

// GoogleTest names a failing row by this, not by its bytes.
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

const char GREETING[] = "hello, quorvel\n";
const char RAW[] = "\x00\x01\xfe\xff\x7f\x80";

const Row ROWS[] = {
    {"list_no_device", Device::None, {}, "list", 1, R"(USBInit answers -1 \(no device is usable\))"},
    {"list_unopenable_first", Device::Unopenable, {}, "list", 0,
     R"(  \[0\] \\\\\?\\root#quorvel#0000#\S+  does not open: error \d+: .+)"},
    {"list_loopback", Device::Loopback, {}, "list", 0, R"(  \[0\] \\\\\?\\root#quorvel#0001#\S+  opens)"},
    {"send_recv_hex", Device::Loopback, {R"(send 1 "68 65 6c 6c 6f" 0a)"}, "recv 1 6", 0,
     R"(00000000: 6865 6c6c 6f0a +hello\.)"},
    {"send_file_recv_port2", Device::Loopback, {R"(send 2 "@{dir}greeting.txt")"}, "recv 2 15", 0,
     R"(00000000: 6865 6c6c 6f2c 2071 756f 7276 656c 0a +hello, quorvel\.)"},
    {"recv_out_file", Device::Loopback, {"send 1 0001feff7f80"}, R"(recv 1 6 --out "{dir}out.bin")", 0,
     R"(received 6 bytes from port 1 into .*out\.bin)", {}, "out.bin", std::string(RAW, sizeof RAW - 1)},
    {"recv_timeout_silent", Device::Silent, {}, "recv 1 16 --timeout 200", 1,
     R"(quorvel: no data within 200 ms \(or the driver refused the read\))"},
    {"loop_port1", Device::Loopback, {}, "loop --port 1 --count 300", 0,
     R"(port 1, 64-byte blocks: 300 round trips, 0 mismatches, 0 failures in .* s)"},
    {"loop_port2", Device::Loopback, {}, "loop --port 2 --size 100 --count 300", 0,
     R"(port 2, 100-byte blocks: 300 round trips, 0 mismatches, 0 failures in .* s)"},
    {"watch_plug_unplug", Device::None, {}, "watch --interval 50 --events 2", 0,
     R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  unplugged \(USBInit answers -1\))",
     {{R"(.*  no device \(USBInit answers -1\))", true}, {R"(.*  plugged in \(USBInit answers 0\))", false}}},
    {"version", Device::None, {}, "version", 0,
     "Quorvel.DLL FileVersion " QUORVEL_VERSION R"(, loaded from .*\\Quorvel\.DLL)"},
    {"help", Device::None, {}, "loop --help", 0, R"(Usage: quorvel loop \[OPTIONS\])"},
    {"unknown_command", Device::None, {}, "frobnicate", 2, R"(quorvel: unknown command 'frobnicate'.*)"},
    {"unknown_option", Device::None, {}, "list --verbose", 2, R"(quorvel: .*--verbose.*)"},
    {"port_3", Device::None, {}, "send 3 00", 2, R"(quorvel: PORT: port must be 1 or 2, not '3')"},
    {"bad_hex", Device::None, {}, "send 1 01 0x12", 2, R"(quorvel: bad hex '0x12'.*)"},
    {"length_over_limit", Device::None, {}, "recv 1 0xFFFFFFC1", 2,
     R"(quorvel: length 0xFFFFFFC1 is over the largest a read takes, 0xFFFFFFC0)"},
    {"unreadable_file", Device::None, {}, R"(send 1 "@{dir}missing.bin")", 2,
     R"(quorvel: cannot read file '.*missing\.bin')"},
};

std::string TestFolder()
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "quorvel_tool_test\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

std::string WithFolder(std::string text)
{
    static const std::string folder = TestFolder();
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
        text.replace(at, 5, folder);
    return text;
}

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Output(const ToolRun &run)
{
    std::string all;
    for (const std::string &line : run.lines)
        all += "    " + line + "\n";
    return all;
}

bool PlugAs(VirtualDevice &device, Device kind)
{
    switch (kind) {
    case Device::None:
        return true;
    case Device::Loopback:
        return device.Plug();
    case Device::Silent:
        return device.Plug("--silent");
    case Device::Unopenable:
        return device.Plug("--unopenable");
    }
    return false;
}

class QuorvelTool : public ::testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite()
    {
        std::ofstream(WithFolder("{dir}greeting.txt"), std::ios::binary) << GREETING;
        DeleteFileA(WithFolder("{dir}missing.bin").c_str());
    }
    void TearDown() override { device.Unplug(); }
    VirtualDevice device;
};

TEST_P(QuorvelTool, AnswersAndPrints)
{
    const Row &row = GetParam();
    ASSERT_TRUE(PlugAs(device, row.device));
    for (const std::string &before : row.before) {
        const ToolRun run = RunTool(WithFolder(before));
        ASSERT_TRUE(run.started) << "quorvel.exe did not start: CreateProcess failed with error " << run.startError
                                 << ": quorvel " << before << "\n" << Output(run);
        ASSERT_EQ(run.exitCode, 0UL) << "quorvel " << before << "\n" << Output(run);
    }
    if (!row.fileWritten.empty())
        DeleteFileA(WithFolder("{dir}" + row.fileWritten).c_str());

    size_t step = 0;
    const ToolRun run = RunTool(WithFolder(row.command), [&](const std::string &line) {
        if (step < row.during.size() && std::regex_match(line, std::regex(row.during[step].when))) {
            if (row.during[step].plug)
                EXPECT_TRUE(device.Plug());
            else
                device.Unplug();
            ++step;
        }
    });

    const std::string context = "quorvel " + row.command + "\n" + Output(run);
    // Not a fault of the tool, which never ran: Wine did not start it.
    ASSERT_TRUE(run.started) << "quorvel.exe did not start: CreateProcess failed with error " << run.startError
                             << "; what it wrote before it ended:\n" << context;
    EXPECT_FALSE(run.timedOut) << context;
    EXPECT_EQ(run.exitCode, row.exitCode) << context;
    EXPECT_EQ(step, row.during.size()) << "lines the test waited for did not all come\n" << context;
    const std::regex expected(row.line);
    bool found = false;
    for (const std::string &line : run.lines)
        found = found || std::regex_match(line, expected);
    EXPECT_TRUE(found) << "no line matches: " << row.line << "\n" << context;
    // A bad command line gets one clear line, not a usage screen.
    if (row.exitCode == 2) {
        EXPECT_EQ(run.lines.size(), 1U) << context;
    }
    if (!row.fileWritten.empty()) {
        EXPECT_EQ(ReadAll(WithFolder("{dir}" + row.fileWritten)), row.fileBytes) << context;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, QuorvelTool, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

} // namespace
