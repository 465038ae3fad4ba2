// A device log read back for its picture: each kind of line lands where the
// picture shows it (a pipe's lane and row, a stream's data and its gaps, the
// plug-ins and unplugs, what was dropped), a text that is not a device log
// is refused by its line, and the page drawn is self-contained and stays
// small for a long log.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "exchange_log.h"
#include "picture_html.h"

namespace {

std::string Ms(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}

// What the picture holds, a short line each, in the order it is drawn.
std::vector<std::string> Held(const Exchange &e)
{
    std::vector<std::string> held;
    for (const Mark &m : e.marks)
        held.push_back("PIPE0" + std::to_string(m.pipe) + " " + MarkKindName(m.kind) + " " +
                       std::to_string(m.length) + " at " + Ms(m.ms));
    for (const StreamTrack &t : e.streams) {
        std::string line = "stream PIPE0" + std::to_string(t.pipe) + " " + t.name + " " + Ms(t.firstMs) + " to " +
                           Ms(t.lastMs) + ", " + std::to_string(t.dropped) + " dropped";
        for (const StreamGap &g : t.gaps)
            line += ", gap " + Ms(g.fromMs) + " to " + Ms(g.toMs);
        held.push_back(line);
    }
    for (const PlugEvent &p : e.plugs)
        held.push_back((p.unplug ? "unplug at " : "plug-in at ") + Ms(p.ms) + ": " + p.reason);
    for (const std::string &d : e.dropped)
        held.push_back("dropped: " + d);
    return held;
}

Exchange Read(const std::string &log)
{
    std::istringstream in(log);
    Exchange e;
    std::string error;
    EXPECT_TRUE(ReadExchange(in, &e, &error)) << error;
    return e;
}

// A stream's progress lines every 100 ms from fromMs to toMs (each the
// 100 ms up to its time), blocks each, dropped each.
std::string Progress(double fromMs, double toMs, int blocks, int dropped)
{
    std::string lines;
    for (double ms = fromMs + 100; ms <= toMs + 0.01; ms += 100)
        lines += "  " + Ms(ms) + "00 PIPE02 stream data: " + std::to_string(blocks) + " blocks (" +
                 std::to_string(blocks * 64) + " bytes) in 100 ms, " + std::to_string(dropped) + " dropped\n";
    return lines;
}

struct LogCase {
    const char *name;
    std::string log;
    std::vector<std::string> held;
};

void PrintTo(const LogCase &c, std::ostream *os) { *os << c.name; }

class PictureLogTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(PictureLogTest, HoldsWhatTheLogSays)
{
    EXPECT_EQ(Held(Read(GetParam().log)), GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(Lines, PictureLogTest,
    ::testing::Values(
        LogCase{"CommandAndReply",
                "     41.230 PIPE01 write 4 49 44 3f 0a  (open 7)\n"
                "     41.902 PIPE00 read 8 51 56 2d 31 2e 30 0d 0a  (open 8)\n"
                "    100.000 unplugged: stop\n",
                {"PIPE01 write 4 at 41.2", "PIPE00 read 8 at 41.9", "unplug at 100.0: unplugged: stop"}},
        LogCase{"RefusalsStallsNotTakenCloses",
                "  1.000 PIPE01 refused 3 ff 00 01  (open 1)\n"
                "  2.000 PIPE03 stalled 2 ff 01  (open 2)\n"
                "  3.000 PIPE00 not taken 2 01 00 (2nd time)  (open 3)\n"
                "  4.000 PIPE00 read refused  (open 4)\n"
                "  5.000 PIPE02 read ignored  (open 5)\n"
                "  6.000 PIPE00 closed with nothing queued  (open 6)\n"
                "  7.000 PIPE01 write withdrawn by the host before it was taken 3 01 02 03  (open 7)\n"
                "  8.000 PIPE03 stalled write given up by the host after 1000 ms  (open 2)\n"
                "  9.000 PIPE00 read still open at the unplug: it fails  (open 8)\n"
                " 10.000 PIPE00 stopped listening: error 5\n"
                " 11.000 unplugged: Ctrl-C\n",
                {"PIPE01 refused 3 at 1.0", "PIPE03 stalled 2 at 2.0", "PIPE00 not taken 2 at 3.0",
                 "PIPE00 refused 0 at 4.0", "PIPE02 ignored 0 at 5.0", "PIPE00 closed 0 at 6.0",
                 "PIPE01 withdrawn 3 at 7.0", "PIPE03 stalled 0 at 8.0", "PIPE00 closed 0 at 9.0",
                 "PIPE00 other 0 at 10.0", "unplug at 11.0: unplugged: Ctrl-C"}},
        // A rule stops the stream and another starts it 500 ms later: the
        // gap is where its progress lines stop, until they come again.
        LogCase{"GapWhereTheProgressLinesStop",
                "  10.000 PIPE02 stream data started\n" + Progress(10, 610, 20, 0) +
                    " 650.000 PIPE01 write 4 53 54 4f 50  (open 1)\n"
                    " 650.010 PIPE02 stream data stopped by a rule: 128 blocks, 8192 bytes\n"
                    "1150.000 PIPE01 write 2 47 4f  (open 2)\n"
                    "1150.010 PIPE02 stream data started\n" +
                    Progress(1150.01, 1950.01, 20, 0) +
                    "2000.000 PIPE02 stream data stopped at the unplug: 165 blocks, 10560 bytes\n"
                    "2000.100 unplugged: the script's 'unplug after 2000 ms'\n",
                {"PIPE01 write 4 at 650.0", "PIPE01 write 2 at 1150.0",
                 "stream PIPE02 data 10.0 to 2000.0, 0 dropped, gap 650.0 to 1150.0",
                 "unplug at 2000.1: unplugged: the script's 'unplug after 2000 ms'"}},
        // The reader stops: the stream runs on, every block dropped.
        LogCase{"GapWhenTheReaderStops",
                "  0.000 PIPE02 stream data started\n" + Progress(0, 500, 20, 0) + Progress(500, 900, 0, 20) +
                    Progress(900, 1200, 20, 0) +
                    "1200.500 PIPE02 stream data stopped by a rule: 170 blocks, 10880 bytes, 80 dropped unread "
                    "(the pipe held too much)\n"
                    "1300.000 unplugged: stop\n",
                {"stream PIPE02 data 0.0 to 1200.5, 80 dropped, gap 500.0 to 900.0",
                 "unplug at 1300.0: unplugged: stop",
                 "dropped: PIPE02 stream data stopped by a rule: 170 blocks, 10880 bytes, 80 dropped unread (the "
                 "pipe held too much)"}},
        // Shorter than two progress lines missing: no gap.
        LogCase{"NoGapForALateLine",
                "  0.000 PIPE02 stream data started\n"
                "100.000 PIPE02 stream data: 20 blocks (1280 bytes) in 100 ms, 0 dropped\n"
                "290.000 PIPE02 stream data: 38 blocks (2432 bytes) in 190 ms, 0 dropped\n"
                "300.000 PIPE02 stream data stopped by a rule: 60 blocks, 3840 bytes\n"
                "301.000 unplugged: stop\n",
                {"stream PIPE02 data 0.0 to 300.0, 0 dropped", "unplug at 301.0: unplugged: stop"}},
        // A block every 300 ms: each line covers the time since the last.
        LogCase{"ASlowStreamHasNoGap",
                "  0.000 PIPE00 stream slow started\n"
                "300.000 PIPE00 stream slow: 1 blocks (64 bytes) in 300 ms, 0 dropped\n"
                "600.000 PIPE00 stream slow: 1 blocks (64 bytes) in 300 ms, 0 dropped\n"
                "900.000 PIPE00 stream slow: 1 blocks (64 bytes) in 300 ms, 0 dropped\n"
                "950.000 PIPE00 stream slow stopped by a rule: 4 blocks, 256 bytes\n"
                "951.000 unplugged: stop\n",
                {"stream PIPE00 slow 0.0 to 950.0, 0 dropped", "unplug at 951.0: unplugged: stop"}},
        // A log from before the progress lines: a run that sent blocks is
        // not taken for a gap.
        LogCase{"RunsWithoutProgressLines",
                "  0.000 PIPE02 stream data started\n"
                "900.000 PIPE02 stream data stopped by a rule: 900 blocks, 57600 bytes\n"
                "1500.000 PIPE02 stream data started\n"
                "2000.000 PIPE02 stream data stopped after its count: 500 blocks, 32000 bytes\n"
                "2001.000 unplugged: stop\n",
                {"stream PIPE02 data 0.0 to 2000.0, 0 dropped, gap 900.0 to 1500.0",
                 "unplug at 2001.0: unplugged: stop"}},
        // Re-plugs in one log: each unplug with its reason, the plug-ins
        // between them; the stream's absence across the unplug is a gap.
        LogCase{"ReplugsAndTheirReasons",
                "   0.000 PIPE02 stream data started\n" + Progress(0, 1000, 20, 0) +
                    "1076.078 PIPE02 stream data stopped at the unplug: 215 blocks, 13760 bytes\n"
                    "1076.100 PIPE02 in all: 13760 bytes queued (215 stream blocks), 13696 taken, 64 dropped: 64 at "
                    "the unplug (1 of them on offer)\n"
                    "1076.200 unplugged: the script's 'replug after 800 ms 1 time' (1 of 1)\n"
                    "1519.076 plugged in again by the script's replug: plug-in 2 of 2\n"
                    "1519.200 PIPE02 stream data started\n" +
                    Progress(1519.2, 2019.2, 20, 0) + "2050.000 unplugged: stop\n",
                {"stream PIPE02 data 0.0 to 2050.0, 0 dropped, gap 1076.1 to 1519.2",
                 "unplug at 1076.2: unplugged: the script's 'replug after 800 ms 1 time' (1 of 1)",
                 "plug-in at 1519.1: plugged in again by the script's replug: plug-in 2 of 2",
                 "unplug at 2050.0: unplugged: stop",
                 "dropped: PIPE02 in all: 13760 bytes queued (215 stream blocks), 13696 taken, 64 dropped: 64 at the "
                 "unplug (1 of them on offer)"}},
        // --log-append: each plug-in's times start at 0 again, and go on
        // from the unplug before.
        LogCase{"AppendedRunsFollowEachOther",
                "  5.000 PIPE01 write 1 02  (open 1)\r\n"
                " 20.000 unplugged: stop\r\n"
                "  3.000 PIPE01 write 1 03  (open 1)\r\n"
                "  9.000 flushed: PIPE00 1, PIPE02 0, 0 delayed\r\n"
                " 10.000 unplugged: stop\r\n",
                {"PIPE01 write 1 at 5.0", "PIPE01 write 1 at 23.0", "unplug at 20.0: unplugged: stop",
                 "unplug at 30.0: unplugged: stop", "dropped: flushed: PIPE00 1, PIPE02 0, 0 delayed"}}));

struct RefusedCase {
    const char *name;
    std::string text;
    std::string error;
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class PictureRefusalTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PictureRefusalTest, NamesTheLine)
{
    std::istringstream in(GetParam().text);
    Exchange e;
    std::string error = "(not set)";
    EXPECT_FALSE(ReadExchange(in, &e, &error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(NotADeviceLog, PictureRefusalTest,
    ::testing::Values(
        RefusedCase{"Empty", "", "it holds no line: a device log has at least its unplug"},
        RefusedCase{"Prose", "Dear reader,\nthis is a letter\n",
                    "line 1 is not a device log's line (a time in ms, then what happened): 'Dear reader,'"},
        RefusedCase{"GoodLinesThenNot",
                    "  1.000 PIPE01 write 1 02  (open 1)\n  2.000 PIPE00 read 1 02  (open 2)\n<html>\n",
                    "line 3 is not a device log's line (a time in ms, then what happened): '<html>'"},
        RefusedCase{"ACsvOfNumbers", "1.5,2,3\n",
                    "line 1 is not a device log's line (a time in ms, then what happened): '1.5,2,3'"},
        RefusedCase{"ATimeAndNothingElse", "  1.000 PIPE01 write 1 02\n  12.500\n",
                    "line 2 is not a device log's line (a time in ms, then what happened): '  12.500'"},
        RefusedCase{"ATimeAndASpace", "  1.000 PIPE01 write 1 02\n  12.500 \n",
                    "line 2 is not a device log's line (a time in ms, then what happened): '  12.500 '"}));

std::string Page(const std::string &log)
{
    std::ostringstream out;
    WritePicture(Read(log), "device.log", out);
    return out.str();
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The page: the gap drawn where it is, the unplug's reason, marks whose
// hover is their line, and nothing that would be fetched or run.
TEST(PicturePage, DrawsTheGapTheUnplugAndTheMarks)
{
    const std::string page = Page("  10.000 PIPE02 stream data started\n" + Progress(10, 610, 20, 0) +
                                  " 650.000 PIPE01 write 4 53 54 4f 50  (open 1)\n"
                                  " 650.010 PIPE02 stream data stopped by a rule: 128 blocks, 8192 bytes\n"
                                  "1150.010 PIPE02 stream data started\n" +
                                  Progress(1150.01, 1950.01, 20, 0) +
                                  "2000.100 unplugged: the script's 'unplug after 2000 ms'\n");
    EXPECT_EQ(Count(page, "<rect class=\"gap\""), 1u);
    EXPECT_NE(page.find("<rect class=\"gap\" data-stream=\"PIPE02 stream data\" data-from-ms=\"650.0\" "
                        "data-to-ms=\"1150.0\""),
              std::string::npos);
    EXPECT_NE(page.find(">no data 500 ms</text>"), std::string::npos);
    EXPECT_NE(page.find("<g class=\"unplug\" data-ms=\"2000.1\"><title>2000.100 ms: unplugged: the script's "
                        "'unplug after 2000 ms'</title>"),
              std::string::npos);
    EXPECT_NE(page.find("<title>650.000 ms: PIPE01 write 4 53 54 4f 50  (open 1)</title>"), std::string::npos);
    for (const char *outside : {"<script", "http:", "https:", "src=", "href=", "url(", "@import"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
}

// 100,000 lines of a busy exchange: the rows draw buckets, not a mark a
// line, and the page stays small.
TEST(PicturePage, StaysSmallForALongLog)
{
    std::string log;
    char line[160];
    for (int i = 0; i < 50000; ++i) {
        std::snprintf(line, sizeof line, "%10.3f PIPE01 write 4 49 44 3f 0a  (open %d)\n", i * 0.2, 2 * i + 1);
        log += line;
        std::snprintf(line, sizeof line, "%10.3f PIPE00 read 8 51 56 2d 31 2e 30 0d 0a  (open %d)\n", i * 0.2 + 0.1,
                      2 * i + 2);
        log += line;
    }
    const std::string page = Page(log);
    EXPECT_LT(Count(page, "<rect "), 1000u);
    EXPECT_LT(page.size(), 300000u);
    EXPECT_NE(page.find("PIPE01 write: "), std::string::npos); // a bucket's hover: its count and bytes
}

} // namespace
