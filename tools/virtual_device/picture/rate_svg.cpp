/*
 * Turns the streams' timed block counts into SVG charts stacked down the page. DrawStreams has
 * Rates spread the counts over narrow bins, once for sent and once for dropped blocks, takes the
 * highest bin of either as full scale, and has Steps turn the rates into path data. Elements are
 * appended in painting order, so the rate lines lie over the gaps. Both helpers use the same bin
 * width and time scale, which keeps a bin's rate at its own time.
 */
#include <algorithm>
#include <vector>

#include "svg_pieces.h"

namespace {

constexpr int CHART_HEIGHT = 90;
constexpr int BIN_PIXELS = 2;

// Blocks a second in each bin of BIN_PIXELS: each progress line's blocks
// spread over the time it covers.
std::vector<double> Rates(const std::vector<StreamData> &data, const TimeScale &scale, bool dropped)
{
    // The extra bin takes a time equal to endMs, whose index is width / BIN_PIXELS. A plot 1000
    // pixels wide over 10000 ms has 501 bins of 20 ms; indexes beyond the last are clamped to it.
    const size_t bins = size_t(scale.width / BIN_PIXELS) + 1;
    const double binMs = scale.endMs * BIN_PIXELS / scale.width;
    std::vector<double> blocks(bins);
    for (const StreamData &d : data) {
        const double count = double(dropped ? d.dropped : d.blocks);
        if (count == 0)
            continue;
        const double span = std::max(d.toMs - d.fromMs, 1e-3);
        const size_t first = std::min(bins - 1, size_t(std::max(0.0, d.fromMs) / binMs));
        const size_t last = std::min(bins - 1, size_t(std::max(0.0, d.toMs) / binMs));
        for (size_t b = first; b <= last; ++b) {
            const double from = std::max(d.fromMs, double(b) * binMs), to = std::min(d.toMs, double(b + 1) * binMs);
            // With 20 ms bins, 19 blocks over 0 to 100 ms give bins 0 to 4 a share of 19 * 20 /
            // 100 = 3.8 each, and bin 5, touched only at its edge, nothing. A span within one bin
            // leaves its whole count there, so one of zero length still counts.
            if (to > from || first == last)
                blocks[b] += count * (first == last ? 1.0 : (to - from) / span);
        }
    }
    // Blocks in a bin become blocks a second: 3.8 in 20 ms is 190.
    for (double &b : blocks)
        b *= 1000.0 / binMs;
    return blocks;
}

// A step line of the rates, from the chart's foot at bottom.
std::string Steps(const std::vector<double> &rates, double most, const TimeScale &scale, int bottom)
{
    std::string d = "M" + Fixed(scale.left, 1) + "," + std::to_string(bottom);
    for (size_t b = 0; b < rates.size(); ++b) {
        // The highest rate rises 76 of the 90 pixels, which leaves the top 14 for a gap's label.
        // most must not be zero.
        const double y = bottom - (CHART_HEIGHT - 14) * rates[b] / most;
        const double x = scale.left + double(b) * BIN_PIXELS;
        const double end = std::min(x + BIN_PIXELS, scale.left + scale.width);
        d += " L" + Fixed(x, 1) + "," + Fixed(y, 1) + " L" + Fixed(end, 1) + "," + Fixed(y, 1);
    }
    return d + " L" + Fixed(scale.left + scale.width, 1) + "," + std::to_string(bottom);
}

} // namespace

int DrawStreams(const Exchange &exchange, const TimeScale &scale, int y, std::string *svg)
{
    const int top = y;
    for (const StreamTrack &t : exchange.streams) {
        const std::string name = "PIPE0" + std::to_string(t.pipe) + " stream " + t.name;
        const int bottom = y + CHART_HEIGHT;
        const std::vector<double> sent = Rates(t.data, scale, false), dropped = Rates(t.data, scale, true);
        // Starting at 1 keeps Steps from dividing by zero when nothing was sent or dropped. One
        // scale for both lines keeps their heights comparable.
        double most = 1;
        for (size_t b = 0; b < sent.size(); ++b)
            most = std::max({most, sent[b], dropped[b]});
        *svg += "<rect class=\"lane\" x=\"" + Fixed(scale.left, 1) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
                Fixed(scale.width, 1) + "\" height=\"" + std::to_string(CHART_HEIGHT) + "\"/>\n";
        for (const StreamGap &g : t.gaps) {
            // The label is centred on the gap's true ends, while the box is at least two pixels
            // wide so that a short gap stays visible.
            const double x0 = scale.X(g.fromMs), x1 = scale.X(g.toMs);
            const std::string length = Fixed(g.toMs - g.fromMs, 0);
            *svg += "<rect class=\"gap\" data-stream=\"" + Escaped(name) + "\" data-from-ms=\"" + Fixed(g.fromMs, 1) +
                    "\" data-to-ms=\"" + Fixed(g.toMs, 1) + "\" x=\"" + Fixed(x0, 1) + "\" y=\"" + std::to_string(y) +
                    "\" width=\"" + Fixed(std::max(x1 - x0, 2.0), 1) + "\" height=\"" + std::to_string(CHART_HEIGHT) +
                    "\"><title>" + Escaped(name) + ": no data from " + Fixed(g.fromMs, 1) + " to " + Fixed(g.toMs, 1) +
                    " ms (" + length + " ms)</title></rect>\n";
            *svg += "<text class=\"gap\" x=\"" + Fixed((x0 + x1) / 2, 1) + "\" y=\"" + std::to_string(y + 14) +
                    "\">no data " + length + " ms</text>\n";
        }
        *svg += "<path class=\"rate\" d=\"" + Steps(sent, most, scale, bottom) + "\"/>\n";
        if (t.dropped > 0)
            *svg += "<path class=\"dropped\" d=\"" + Steps(dropped, most, scale, bottom) + "\"/>\n";
        *svg += "<text class=\"lane\" x=\"8\" y=\"" + std::to_string(y + 13) + "\">" + Escaped(name) + "</text>\n";
        *svg += "<text class=\"row\" x=\"" + std::to_string(LABEL_WIDTH - 8) + "\" y=\"" + std::to_string(y + 30) +
                "\">blocks/s</text>\n";
        *svg += "<text class=\"row\" x=\"" + std::to_string(LABEL_WIDTH - 8) + "\" y=\"" + std::to_string(y + 18) +
                "\">" + Fixed(most, 0) + "</text>\n";
        *svg += "<text class=\"row\" x=\"" + std::to_string(LABEL_WIDTH - 8) + "\" y=\"" + std::to_string(bottom) +
                "\">0</text>\n";
        if (t.dropped > 0)
            *svg += "<text class=\"row dropped\" x=\"" + std::to_string(LABEL_WIDTH - 8) + "\" y=\"" +
                    std::to_string(y + 48) + "\">dropped</text>\n";
        y = bottom + 10;
    }
    // The height includes the 10 pixels below the last chart: two streams take 200, none takes 0.
    return y - top;
}
