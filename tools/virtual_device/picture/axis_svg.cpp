#include <cmath>

#include "svg_pieces.h"

namespace {

// A round step giving about ten ticks: 1, 2 or 5 times a power of ten.
double TickStep(double endMs)
{
    const double raw = endMs / 10;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw)
            return m * power;
    return 10 * power;
}

std::string TickLabel(double ms, double step)
{
    if (step >= 1000)
        return Fixed(ms / 1000, step >= 10000 || std::fmod(step, 1000) == 0 ? 0 : 1) + " s";
    return Fixed(ms, step >= 1 ? 0 : 2) + " ms";
}

} // namespace

int DrawAxis(const TimeScale &scale, int top, int bottom, std::string *svg)
{
    const double step = TickStep(scale.endMs);
    for (double ms = 0; ms <= scale.endMs * 1.0001; ms += step) {
        const std::string x = Fixed(scale.X(ms), 1);
        *svg += "<line class=\"grid\" x1=\"" + x + "\" y1=\"" + std::to_string(top) + "\" x2=\"" + x + "\" y2=\"" +
                std::to_string(bottom + 5) + "\"/>\n";
        *svg += "<text class=\"tick\" x=\"" + x + "\" y=\"" + std::to_string(bottom + 18) + "\">" +
                TickLabel(ms, step) + "</text>\n";
    }
    *svg += "<line class=\"axis\" x1=\"" + Fixed(scale.left, 1) + "\" y1=\"" + std::to_string(bottom) + "\" x2=\"" +
            Fixed(scale.left + scale.width, 1) + "\" y2=\"" + std::to_string(bottom) + "\"/>\n";
    *svg += "<text x=\"8\" y=\"" + std::to_string(bottom + 18) + "\">time since the plug-in</text>\n";
    return 26;
}

void DrawPlugs(const Exchange &exchange, const TimeScale &scale, int top, int bottom, std::string *svg)
{
    // Labels in three staggered rows above the plot, so that close re-plugs
    // do not write over each other.
    int n = 0;
    for (const PlugEvent &p : exchange.plugs) {
        const std::string x = Fixed(scale.X(p.ms), 1);
        const char *cls = p.unplug ? "unplug" : "plugin";
        const int labelY = top - 6 - 14 * (n++ % 3);
        std::string label = p.unplug ? p.reason.substr(11) : std::string("plugged in again");
        if (label.size() > 48)
            label = label.substr(0, 45) + "...";
        // Near the right edge a label ends at its line instead of starting there.
        const char *anchor = scale.X(p.ms) > scale.left + scale.width * 0.6 ? "end" : "start";
        *svg += "<g class=\"" + std::string(cls) + "\" data-ms=\"" + Fixed(p.ms, 1) + "\"><title>" +
                Fixed(p.ms, 3) + " ms: " + Escaped(p.reason) + "</title>";
        *svg += "<line x1=\"" + x + "\" y1=\"" + std::to_string(labelY + 3) + "\" x2=\"" + x + "\" y2=\"" +
                std::to_string(bottom) + "\"/>";
        *svg += "<text text-anchor=\"" + std::string(anchor) + "\" x=\"" + x + "\" y=\"" + std::to_string(labelY) +
                "\">" + (p.unplug ? "unplugged: " : "") + Escaped(label) + "</text></g>\n";
    }
}
