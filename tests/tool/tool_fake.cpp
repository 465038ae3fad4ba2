#include "tool_fake.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "quorvel/console.h"
#include "iat.h"
#include "library.h"
#include "story.h"

namespace {

using SetLastErrorProc = VOID(WINAPI *)(DWORD);
SetLastErrorProc fakeSetLastError = nullptr;

// The fake keeps the DLL's last error to itself, but quorvel.exe reads the
// reason with its own GetLastError, as any application does: the DLL's
// SetLastError reaches both.
VOID WINAPI SetLastErrorForTheTool(DWORD error)
{
    fakeSetLastError(error);
    ::SetLastError(error);
}

void PlugFake()
{
    fake::Interface device;
    device.path = DEVICE;
    fake::Scripted().interfaces = {device};
}

} // namespace

void ToolOnFake::SetUpTestSuite()
{
    if (fakeSetLastError != nullptr)
        return;
    // Linked through its import library, as quorvel.exe links it: loaded
    // with the program, and nothing in it runs before its first export call
    // (its entry point does nothing), so its imports are rewritten in time.
    const HMODULE dll = GetModuleHandleA("Quorvel.DLL");
    ASSERT_NE(dll, nullptr) << "Quorvel.DLL is not loaded";
    std::map<std::string, void *> replacements = fake::Replacements();
    fakeSetLastError = reinterpret_cast<SetLastErrorProc>(replacements.at("SetLastError"));
    replacements["SetLastError"] = reinterpret_cast<void *>(&SetLastErrorForTheTool);
    const std::vector<std::string> unmatched = RedirectImports(dll, replacements);
    ASSERT_TRUE(unmatched.empty()) << "imports without a fake: " << ::testing::PrintToString(unmatched);
}

void ToolOnFake::SetUp()
{
    ASSERT_NE(fakeSetLastError, nullptr) << "the DLL's imports were not redirected";
    fake::Reset();
    PlugFake();
    // Ctrl-C's event is the process's for good: a test that pressed it
    // must not end the next one's command at once.
    ResetEvent(InterruptEvent());
}

void ToolOnFake::TearDown()
{
    ExpectNothingLeft();
}

void Unplug()
{
    fake::Scripted().interfaces.clear();
}

std::vector<std::string> Transfers()
{
    std::vector<std::string> kept;
    std::string previous;
    for (const std::string &line : Story()) {
        const bool transfer = line.rfind("read ", 0) == 0 || line.rfind("write ", 0) == 0;
        const bool waitForIt = line.rfind("wait ", 0) == 0 &&
                               (previous.rfind("read ", 0) == 0 || previous.rfind("write ", 0) == 0);
        if (line.rfind("open PIPE", 0) == 0 || transfer || waitForIt)
            kept.push_back(line);
        previous = line;
    }
    return kept;
}

size_t UsbInitRuns()
{
    return fake::CallsTo("SetupDiGetClassDevsA").size();
}

std::string Shown(const InProcessRun &run)
{
    std::string all = "exit code " + std::to_string(run.exitCode) + "\n";
    for (const std::string &line : run.out)
        all += "  out: " + line + "\n";
    for (const std::string &line : run.err)
        all += "  err: " + line + "\n";
    if (!run.exception.empty())
        all += "  exception: " + run.exception + "\n";
    return all;
}

bool AnyLineMatches(const std::vector<std::string> &lines, const std::string &pattern)
{
    const std::regex expected(pattern);
    for (const std::string &line : lines) {
        if (std::regex_match(line, expected))
            return true;
    }
    return false;
}

std::string LastReasonSet()
{
    const std::vector<fake::ErrorSet> set = fake::ErrorsSet();
    return set.empty() ? std::string("(none set)") : "error " + std::to_string(set.back().error) + ": ";
}

std::string TempPath(const std::string &name)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + name;
}

std::string ReadFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}
