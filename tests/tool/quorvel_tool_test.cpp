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

enum class Device { None, Loopback, Silent, Unopenable, Stalling, Refusing, RefusingEveryThird, Streaming };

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
    std::vector<std::string> then = {}; // lines that must come after that one, in this order
    std::string absent = {};      // a regular expression no line may match
};

// GoogleTest names a failing row by this, not by its bytes.
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

const char GREETING[] = "hello, quorvel\n";
const char RAW[] = "\x00\x01\xfe\xff\x7f\x80";

const char LIST_HEADER[] = R"(present interfaces of class \{77F49320-16EF-11D2-AD51-006097B514DD\}:)";
const char NO_DEVICE[] = R"(quorvel: no device: USBInit answered -1: error 1167: .+ \(quorvel list tells more\))";
// The progress line is for a console; in a pipe it would only pile up
// (each redrawn with a carriage return, which "." does not match).
const char PROGRESS[] = R"([\s\S]*round trips, \d+/s, [\s\S]*)";
const char LATENCY[] = R"(latency ms: min \d+\.\d{3}, median \d+\.\d{3}, p99 \d+\.\d{3}, max \d+\.\d{3})";
const char THROUGHPUT[] = R"(throughput: \d+\.\d{3} MB/s each way)";

const Row ROWS[] = {
    {"list_no_device", Device::None, {}, "list", 1, LIST_HEADER, {}, {}, {},
     {R"(  none: is the device plugged in and its driver installed\?)", R"(USBInit answers -1 \(no device is usable\))"}},
    // As the README shows it: each interface in SetupAPI's order, the one
    // USBInit takes, and what it answers.
    {"list_unopenable_first", Device::Unopenable, {}, "list", 0, LIST_HEADER, {}, {}, {},
     {R"(  \[0\] \\\\\?\\root#quorvel#0000#\{77f49320-16ef-11d2-ad51-006097b514dd\}  does not open: error 2: .+)",
      R"(  \[1\] \\\\\?\\root#quorvel#0001#\{77f49320-16ef-11d2-ad51-006097b514dd\}  opens)", R"(USBInit takes \[1\])",
      R"(USBInit answers 0 \(a device is usable\))"}},
    {"list_loopback", Device::Loopback, {}, "list", 0, LIST_HEADER, {}, {}, {},
     {R"(  \[0\] \\\\\?\\root#quorvel#0001#\{77f49320-16ef-11d2-ad51-006097b514dd\}  opens)", R"(USBInit takes \[0\])",
      R"(USBInit answers 0 \(a device is usable\))"}},
    {"send_recv_hex", Device::Loopback, {R"(send 1 "68 65 6c 6c 6f" 0a)"}, "recv 1 6", 0,
     R"(00000000: 6865 6c6c 6f0a +hello\.)"},
    {"send_file_recv_port2", Device::Loopback, {R"(send 2 "@{dir}greeting.txt")"}, "recv 2 15", 0,
     R"(00000000: 6865 6c6c 6f2c 2071 756f 7276 656c 0a +hello, quorvel\.)"},
    {"recv_out_file", Device::Loopback, {"send 1 0001feff7f80"}, R"(recv 1 6 --out "{dir}out.bin")", 0,
     R"(received 6 bytes from port 1 into .*out\.bin)", {}, "out.bin", std::string(RAW, sizeof RAW - 1)},
    // The file holds the bytes that came, not the whole buffer.
    {"recv_out_fewer_than_asked", Device::Loopback, {"send 1 0001feff7f80"}, R"(recv 1 64 --out "{dir}short.bin")", 0,
     R"(received 6 bytes from port 1 into .*short\.bin)", {}, "short.bin", std::string(RAW, sizeof RAW - 1)},
    {"recv_out_port2", Device::Loopback, {"send 2 0001feff7f80"}, R"(recv 2 6 --out "{dir}port2.bin")", 0,
     R"(received 6 bytes from port 2 into .*port2\.bin)", {}, "port2.bin", std::string(RAW, sizeof RAW - 1)},
    // A file that cannot be written is a bad command line, told before the
    // device is asked; a missing device is a failure.
    {"recv_out_unwritable", Device::Loopback, {}, R"(recv 1 4 --out "{dir}no such folder\out.bin")", 2,
     R"(quorvel: cannot write file '.*no such folder\\out\.bin')"},
    {"recv_out_unwritable_no_device", Device::None, {}, R"(recv 1 4 --out "{dir}no such folder\out.bin")", 2,
     R"(quorvel: cannot write file '.*no such folder\\out\.bin')"},
    {"recv_out_no_device", Device::None, {}, R"(recv 1 4 --out "{dir}none.bin")", 1, NO_DEVICE},
    {"recv_timeout_silent", Device::Silent, {}, "recv 1 16 --timeout 200", 1,
     R"(quorvel: no data within 200 ms: ReadPort1Ex answered -1: error 1460: .+)"},
    // A read longer than the reply: the count, and exactly those bytes.
    {"recv_short_reply_count", Device::Loopback, {"send 1 616263"}, "recv 1 8", 0, R"(received 3 bytes from port 1)"},
    {"recv_short_reply_dump", Device::Loopback, {"send 1 616263"}, "recv 1 8", 0, R"(00000000: 6162 63 +abc)"},
    {"recv_no_device", Device::None, {}, "recv 1 4", 1,
     R"(quorvel: no device: USBInit answered -1: error 1167: .+ \(quorvel list tells more\))"},
    {"send_timeout_stalled", Device::Stalling, {}, "send 1 01 02 --timeout 300", 1,
     R"(quorvel: WritePort1Ex answered -1: error 1460: .+)"},
    {"send_count", Device::Loopback, {}, "send 2 01 02 03 --timeout inf", 0, R"(sent 3 bytes to port 2)"},
    {"loop_port1", Device::Loopback, {}, "loop --port 1 --count 300", 0,
     R"(port 1, 64-byte blocks: 300 round trips, 0 mismatches, 0 failures in \d+\.\d\d s)", {}, {}, {},
     {LATENCY, THROUGHPUT}, PROGRESS},
    {"loop_port2", Device::Loopback, {}, "loop --port 2 --size 100 --count 300", 0,
     R"(port 2, 100-byte blocks: 300 round trips, 0 mismatches, 0 failures in \d+\.\d\d s)", {}, {}, {},
     {LATENCY, THROUGHPUT}, PROGRESS},
    // Refused writes are failures, and never reach a read.
    {"loop_writes_refused", Device::Refusing, {}, "loop --count 10 --size 8", 1,
     R"(port 1, 8-byte blocks: 10 round trips, 0 mismatches, 10 failures in .* s)", {}, {}, {},
     {"latency ms: none, no round trip completed", R"(throughput: 0\.000 MB/s each way)",
      R"(first failure: round trip 1: WritePort1Ex answered -1: error \d+: .+)"},
     "first mismatch: .*"},
    {"loop_every_third_write_refused", Device::RefusingEveryThird, {}, "loop --count 9 --size 16", 1,
     R"(port 1, 16-byte blocks: 9 round trips, 0 mismatches, 3 failures in .* s)", {}, {}, {},
     {LATENCY, THROUGHPUT, R"(first failure: round trip 3: WritePort1Ex answered -1: error \d+: .+)"},
     "first mismatch: .*"},
    {"loop_no_device", Device::None, {}, "loop --count 5", 1, NO_DEVICE},
    {"send_no_device", Device::None, {}, "send 2 01", 1, NO_DEVICE},
    // --events 1: the state now, the one change, and done.
    {"watch_present_then_unplugged", Device::Loopback, {}, "watch --interval 50 --events 1", 0,
     R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  device present \(USBInit answers 0\))",
     {{R"(.*  device present \(USBInit answers 0\))", false}}, {}, {},
     {R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  unplugged \(USBInit answers -1\))"}},
    {"watch_plug_unplug", Device::None, {}, "watch --interval 50 --events 2", 0,
     R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  unplugged \(USBInit answers -1\))",
     {{R"(.*  no device \(USBInit answers -1\))", true}, {R"(.*  plugged in \(USBInit answers 0\))", false}}},
    {"version", Device::None, {}, "version", 0,
     "Quorvel.DLL FileVersion " QUORVEL_VERSION R"(, loaded from .*\\Quorvel\.DLL)"},
    {"help", Device::None, {}, "loop --help", 0, R"(Usage: quorvel loop \[OPTIONS\])"},
    // --device N: a session on entry N of the list that quorvel list shows.
    {"list_usbinit_takes_second", Device::Unopenable, {}, "list", 0, R"(USBInit takes \[1\])"},
    {"send_recv_device", Device::Unopenable, {"send 1 6869 --device 1"}, "recv 1 2 --device 1", 0,
     R"(00000000: 6869 +hi)"},
    {"recv_device_through_session", Device::Loopback, {"send 2 01 02 --device 0"}, "recv 2 2 --device 0", 0,
     R"(received 2 bytes from port 2)"},
    {"device_unopenable", Device::Unopenable, {}, "send 1 00 --device 0", 1,
     R"(quorvel: no device \[0\]: OpenSession answered -1: error \d+: .+ \(quorvel list tells more\))"},
    {"device_past_the_list", Device::Loopback, {}, "recv 1 4 --device 1", 1,
     R"(quorvel: no device \[1\]: OpenSession answered -1: error 259: .+)"},
    {"device_read_times_out", Device::Silent, {}, "recv 1 4 --timeout 100 --device 0", 1,
     R"(quorvel: no data within 100 ms: ReadSessionPort \(port 1\) answered -1: error 1460: .+)"},
    {"device_not_a_number", Device::None, {}, "send 1 00 --device x", 2, R"(quorvel: .*--device.*)"},
    {"loop_session_beside_per_call", Device::Loopback, {}, "loop --session --count 50", 0,
     R"(session round trip: \d+\.\d\d times as fast as per call \(median .* ms against .* ms\))"},
    {"loop_session_report", Device::Loopback, {}, "loop --session --count 50", 0,
     R"(session: port 1, 64-byte blocks: 50 round trips, 0 mismatches, 0 failures in .* s)"},
    {"loop_device", Device::Unopenable, {}, "loop --device 1 --port 2 --count 100", 0,
     R"(port 2, 64-byte blocks: 100 round trips, 0 mismatches, 0 failures in .* s)"},
    {"loop_session_stream_beside_one_read", Device::Loopback, {}, "loop --session --count 50", 0,
     R"(stream round trip \(4 reads pending\): \d+\.\d\d times as fast as the one-read session loop .*)"},
    {"loop_session_stream_report", Device::Loopback, {}, "loop --session --count 50", 0,
     R"(stream: port 1, 64-byte blocks: 50 round trips, 0 mismatches, 0 failures in .* s)"},
    {"recv_stream", Device::Streaming, {}, R"(recv 2 4096 --stream --seconds 1 --out "{dir}stream.bin")", 0,
     R"(streamed [0-9,]+ bytes in \d+ reads from port 2 into .*stream\.bin in \d+\.\d\d s: \d+\.\d{3} MB/s \(4 reads pending\))"},
    {"recv_stream_depth_device", Device::Streaming, {},
     R"(recv 2 512 --stream --seconds 0.5 --depth 8 --device 0 --out "{dir}stream8.bin")", 0,
     R"(streamed .* from port 2 into .*stream8\.bin .* \(8 reads pending\))"},
    {"recv_stream_silent", Device::Silent, {}, R"(recv 1 64 --stream --timeout 200 --out "{dir}silent.bin")", 1,
     R"(quorvel: ReadSessionStream \(port 1\) answered -1: error 1460: .+)"},
    {"recv_stream_needs_out", Device::None, {}, "recv 2 64 --stream", 2, R"(quorvel: .*--out.*)"},
    {"recv_stream_depth_range", Device::None, {}, R"(recv 2 64 --stream --depth 65 --out "{dir}x.bin")", 2,
     R"(quorvel: .*--depth.*)"},
    {"loop_session_excludes_device", Device::None, {}, "loop --session --device 0", 2, R"(quorvel: .*excludes.*)"},
    {"unknown_command", Device::None, {}, "frobnicate", 2, R"(quorvel: unknown command 'frobnicate'.*)"},
    {"unknown_option", Device::None, {}, "list --verbose", 2, R"(quorvel: .*--verbose.*)"},
    {"port_3", Device::None, {}, "send 3 00", 2, R"(quorvel: PORT: port must be 1 or 2, not '3')"},
    // Hex as people type it: upper case, 0x prefixes, separators; and each
    // fault named for what it is.
    {"hex_upper_case", Device::Loopback, {"send 1 ABCDEF"}, "recv 1 3", 0, R"(00000000: abcd ef +\.\.\.)"},
    {"hex_prefix_and_separators", Device::Loopback, {R"(send 1 0x01,0X02:03-04 "0a 0b")"}, "recv 1 6", 0,
     R"(00000000: 0102 0304 0a0b +\.\.\.\.\.\.)"},
    {"hex_odd_length", Device::None, {}, "send 1 01 123", 2,
     R"(quorvel: bad hex '123': 3 digits, not whole bytes \(two digits a byte: 0a, not a\))"},
    {"hex_bad_digit", Device::None, {}, "send 1 01 0x1g", 2, R"(quorvel: bad hex '0x1g': 'g' is not a hex digit)"},
    {"hex_prefix_alone", Device::None, {}, "send 1 0x", 2, R"(quorvel: bad hex '0x': no digits after 0x)"},
    // One rule: hex DATA names at least one byte; a write of none is --text "".
    {"hex_empty", Device::None, {}, R"(send 1 "")", 2, R"(quorvel: DATA holds no hex byte .*--text "".*)"},
    {"send_no_data", Device::None, {}, "send 1", 2, R"(quorvel: send needs DATA .*--text "".*)"},
    {"send_nothing", Device::Loopback, {}, R"(send 1 --text "")", 0, R"(sent 0 bytes to port 1)"},
    {"send_one_byte", Device::Loopback, {}, "send 1 ab", 0, R"(sent 1 byte to port 1)"},
    // --text takes the scripts' escapes: what `text "ID?\n"` matches is what it sends.
    {"send_text_newline", Device::Loopback, {R"(send 1 --text "ID?\n")"}, "recv 1 4", 0,
     R"(00000000: 4944 3f0a +ID\?\.)"},
    {"send_text_backslash", Device::Loopback, {R"(send 1 --text "a\\b\x00")"}, "recv 1 4", 0,
     R"(00000000: 615c 6200 +a\\b\.)"},
    // The bytes as typed, in UTF-8: the command line comes as UTF-16.
    {"send_text_utf8", Device::Loopback, {u8"send 1 --text \"h\u00e9llo \u2713\""}, "recv 1 10", 0,
     R"(00000000: 68c3 a96c 6c6f 20e2 9c93 +h\.\.llo \.\.\.)"},
    // Each port's own limit; past what memory holds, one line before the device.
    {"length_over_port2_limit", Device::None, {}, "recv 2 0xFFFFFFC1", 2,
     R"(quorvel: length 0xFFFFFFC1 is over ReadPort2's limit, 0xFFFFFFC0 .*)"},
    {"length_port2_limit_itself", Device::None, {}, "recv 2 0xFFFFFFC0 --timeout 0", 1,
     R"(quorvel: (no device: USBInit answered -1: error 1167: .*|a read of 4294967232 bytes needs more memory than quorvel\.exe can have.*))"},
    {"length_port1_full_range", Device::None, {}, "recv 1 4294967295 --timeout 0", 1,
     R"(quorvel: (no device: USBInit answered -1: error 1167: .*|a read of 4294967295 bytes needs more memory than quorvel\.exe can have.*))"},
    {"length_over_32_bits", Device::None, {}, "recv 1 0x100000000", 2,
     R"(quorvel: length 0x100000000 is over 0xFFFFFFFF, the largest a read takes)"},
    {"send_device_file", Device::None, {}, R"(send 1 @Z:\dev\zero)", 2,
     R"(quorvel: 'Z:\\dev\\zero' is not a regular file: send takes a file's bytes)"},
    {"send_file_too_large", Device::None, {}, R"(send 1 "@{dir}large.bin")", 1,
     R"(quorvel: file '.*large\.bin' has 5368709120 bytes, more than the 4294967295 bytes a write takes)"},
    // loop after a mismatch: three stale 2-byte blocks wait before the first
    // round trip, which takes one of them; the drain must take the other two
    // and the round trip's own block, so that the next four match.
    {"loop_drains_after_mismatch", Device::Loopback, {"send 1 aabb", "send 1 aabb", "send 1 aabb"},
     "loop --size 2 --count 5", 1, R"(port 1, 2-byte blocks: 5 round trips, 1 mismatches, 0 failures in .* s)"},
    // A reply shorter than the block is a mismatch even when it is the
    // block's beginning: 01 84 07 8a are the first bytes of round trip 1's
    // block. (A device whose read takes queued packets up to its length
    // hands it out with the block's own first bytes after it instead.)
    {"loop_short_reply_of_the_blocks_beginning", Device::Loopback, {"send 1 01 84 07 8a"}, "loop --size 8 --count 3", 1,
     R"(port 1, 8-byte blocks: 3 round trips, \d+ mismatches, 0 failures in .* s)", {}, {}, {},
     {"first mismatch: round trip 1: (4 of 8 bytes came|8 of 8 bytes came, with other bytes)"}},
    // On a silent device every read fails: the drain stops at its first
    // failed read (50 ms), where reading on would take 5 s a round trip.
    {"loop_drain_stops_on_failure", Device::Silent, {}, "loop --count 20 --timeout 20", 1,
     R"(port 1, 64-byte blocks: 20 round trips, 0 mismatches, 20 failures in .* s)"},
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

// A file of this size whose bytes take no disk space: its end set, nothing
// written.
void MakeSparseFile(const std::string &path, unsigned long long size)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    ASSERT_TRUE(sized) << path;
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
    case Device::Stalling:
        return device.Plug("--script \"" + WithFolder("{dir}stall.txt") + "\"");
    case Device::Refusing:
        return device.Plug("--script \"" + WithFolder("{dir}refuse.txt") + "\"");
    case Device::RefusingEveryThird:
        return device.Plug("--script \"" + WithFolder("{dir}refuse3.txt") + "\"");
    case Device::Streaming:
        return device.Plug("--script \"" + WithFolder("{dir}streaming.txt") + "\"");
    }
    return false;
}

class QuorvelTool : public ::testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite()
    {
        // An entry before this one may have ended with its device plugged
        // in (the crash entries do): its interface stays listed, a path that
        // no longer opens, until the next status, start or stop cleans it up.
        // The rows with no device mean none at all.
        std::string status;
        RunDeviceCommand("status", &status);
        std::ofstream(WithFolder("{dir}greeting.txt"), std::ios::binary) << GREETING;
        std::ofstream(WithFolder("{dir}stall.txt"), std::ios::binary) << "on PIPE01 any stall\n";
        std::ofstream(WithFolder("{dir}refuse.txt"), std::ios::binary) << "on PIPE01 any refuse\n";
        std::ofstream(WithFolder("{dir}refuse3.txt"), std::ios::binary) << "on PIPE01 any every 3 refuse\n";
        std::ofstream(WithFolder("{dir}streaming.txt"), std::ios::binary)
            << "stream data on PIPE02 counter numbered rate 5000 per second running\n";
        DeleteFileA(WithFolder("{dir}missing.bin").c_str());
        MakeSparseFile(WithFolder("{dir}large.bin"), 5ULL << 30);
    }
    static void TearDownTestSuite() { DeleteFileA(WithFolder("{dir}large.bin").c_str()); }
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
    // The row's line, then each of the lines that follow it, in order.
    size_t at = 0;
    std::vector<std::string> expected = {row.line};
    expected.insert(expected.end(), row.then.begin(), row.then.end());
    for (const std::string &pattern : expected) {
        const std::regex wanted(pattern);
        while (at < run.lines.size() && !std::regex_match(run.lines[at], wanted))
            ++at;
        EXPECT_LT(at, run.lines.size()) << "no line matches (after those before it): " << pattern << "\n" << context;
        ++at;
    }
    if (!row.absent.empty()) {
        const std::regex unwanted(row.absent);
        for (const std::string &line : run.lines)
            EXPECT_FALSE(std::regex_match(line, unwanted)) << "a line matches " << row.absent << "\n" << context;
    }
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
