// `unplug after ...` and `replug after ...`: when the device goes, and
// whether it comes back.
#include "script_reading.h"

namespace {

// How long the device stays away at a replug unless the script says: long
// enough for a program polling USBInit to see it gone.
constexpr unsigned kReplugAwayMs = 300;
// Ten minutes. The message for 'away' in ParseReplug spells this number out, as the one for
// 'times' does with the limit below, so number and text must change together.
constexpr unsigned long kMaxReplugAwayMs = 600000;
constexpr unsigned long kMaxReplugs = 1000;

} // namespace

// Returns "" on success, else the reason. The two forms keep separate records, so a script may
// hold both 'unplug after 10 transfers' and 'unplug after 500 ms', while repeating either form is
// refused.
std::string ParseUnplug(Line &line, Reading *reading, int number)
{
    unsigned n = 0;
    if (!line.Take("after") || !Number(line.Next(), 1000000000, &n))
        return "expected 'unplug after N transfers' or 'unplug after MS ms'";
    const std::string unit = line.Next();
    if (unit == "transfers" || unit == "transfer") {
        if (reading->transfersLine != 0)
            return Again("unplug after N transfers", reading->transfersLine);
        // Doubles as the "already said" mark: lines count from 1, so 0 can only mean not seen yet.
        reading->transfersLine = number;
        reading->script.unplugAfterTransfers = n;
    } else if (unit == "ms") {
        if (reading->msLine != 0)
            return Again("unplug after MS ms", reading->msLine);
        reading->msLine = number;
        reading->script.unplugAfterMs = n;
    } else {
        return "'unplug after N' ends in 'transfers' or 'ms'";
    }
    return "";
}

// Unlike unplug, one record covers both units, so a script gets a single replug and at most one of
// the two replugAfter fields is set.
std::string ParseReplug(Line &line, Reading *reading, int number)
{
    if (reading->replugLine != 0)
        return Again("replug", reading->replugLine);
    reading->replugLine = number;
    const char *usage = "expected 'replug after MS ms TIMES times' or 'replug after N transfers TIMES times' "
                        "(then 'away MS ms' if said)";
    unsigned n = 0, times = 0;
    if (!line.Take("after") || !Number(line.Next(), 1000000000, &n))
        return usage;
    const std::string unit = line.Next();
    if (unit == "ms")
        reading->script.replugAfterMs = n;
    else if (unit == "transfers" || unit == "transfer")
        reading->script.replugAfterTransfers = n;
    else
        return usage;
    // The singular is accepted for a count of 1 only: '1 time' passes, '3 time' does not.
    if (!Number(line.Next(), kMaxReplugs, &times) || !(line.Take("times") || (times == 1 && line.Take("time"))))
        return "'replug' says how often: 'TIMES times', from 1 to 1000";
    reading->script.replugTimes = times;
    // Stored first so that a statement without 'away' keeps 300 ms; a given 'away' overwrites it.
    reading->script.replugAwayMs = kReplugAwayMs;
    if (line.Take("away") && (!Number(line.Next(), kMaxReplugAwayMs, &reading->script.replugAwayMs) ||
                              !line.Take("ms")))
        return "'away' takes 'away MS ms', MS from 1 to 600000";
    return "";
}
