// quorvel list on the fake set-up service: the entry it says USBInit takes
// is the one USBInit takes, whatever the mix of interfaces that open,
// refuse, fail to enumerate or give no path, and it answers as USBInit does.
#include <regex>

#include "interface_kinds.h"
#include "quorvel.h"
#include "tool_fake.h"

namespace {

// The path of each "[N] PATH  opens|does not open" line, by N; and the N of
// "USBInit takes [N]", -1 for "USBInit takes none", -2 when neither shows.
struct Listed {
    std::vector<std::string> paths;
    long takes = -2;
};

Listed Parse(const InProcessRun &run)
{
    static const std::regex entry(R"(  \[(\d+)\] (\S+)  (opens|does not open: .*))");
    static const std::regex takes(R"(USBInit takes \[(\d+)\])");
    Listed listed;
    for (const std::string &line : run.out) {
        std::smatch m;
        if (std::regex_match(line, m, entry) && std::stoul(m[1]) == listed.paths.size())
            listed.paths.push_back(m[2]);
        else if (std::regex_match(line, m, takes))
            listed.takes = std::stol(m[1]);
        else if (line == "USBInit takes none: no interface opens")
            listed.takes = -1;
    }
    return listed;
}

} // namespace

TEST_F(ToolOnFake, ListNamesTheEntryUSBInitTakesInEveryOrdering)
{
    for (const std::string &kinds : InterfaceOrderings()) {
        SCOPED_TRACE("interfaces " + kinds);
        fake::Reset();
        ScriptInterfaces(kinds);
        const int answer = USBInit();
        const std::string chosen = OpenedPath();

        fake::Reset();
        ScriptInterfaces(kinds);
        const InProcessRun run = RunInProcess({"list"});
        const Listed listed = Parse(run);
        EXPECT_EQ(run.exitCode, answer == 0 ? 0 : 1) << Shown(run);
        if (chosen.empty()) {
            // With nothing listed, list says none is present instead.
            EXPECT_EQ(listed.takes, listed.paths.empty() ? -2 : -1) << Shown(run);
            continue;
        }
        ASSERT_GE(listed.takes, 0) << Shown(run);
        ASSERT_LT(size_t(listed.takes), listed.paths.size()) << Shown(run);
        EXPECT_EQ(listed.paths[size_t(listed.takes)], chosen) << Shown(run);
    }
}
