#include "picture_html.h"

#include <map>

#include "picture_parts.h"
#include "svg_pieces.h"

namespace {

// Room above the plot for three rows of plug and unplug labels.
constexpr int PLUG_LABELS = 50;

const char STYLE[] = R"(body{font:14px/1.4 sans-serif;margin:16px;color:#111}
h1{font-size:18px;margin:0 0 4px}h2{font-size:15px;margin:18px 0 6px}
p.note{color:#444;margin:2px 0 10px}
svg{background:#fff;border:1px solid #ccc}
svg text{font:12px sans-serif;fill:#222}
text.lane{font-weight:bold}text.row{text-anchor:end;fill:#444}text.tick{text-anchor:middle;fill:#444}
rect.lane{fill:#f4f6f9;stroke:#d5dae1}
line.grid{stroke:#e2e5ea}line.axis{stroke:#555}
path.rate{fill:#bfdbfe;stroke:#1d4ed8;stroke-width:1}
path.dropped{fill:none;stroke:#dc2626;stroke-width:1.5}text.dropped{fill:#dc2626}
rect.gap{fill:#fecaca;fill-opacity:.85;stroke:#dc2626;stroke-dasharray:4 2}
text.gap{fill:#b91c1c;font-weight:bold;text-anchor:middle}
g.unplug line{stroke:#dc2626;stroke-width:1.5;stroke-dasharray:6 3}g.unplug text{fill:#b91c1c}
g.plugin line{stroke:#15803d;stroke-width:1.5}g.plugin text{fill:#15803d}
table{border-collapse:collapse;margin-bottom:6px}td,th{border:1px solid #ccc;padding:2px 8px;text-align:left}
td.n{text-align:right;font-variant-numeric:tabular-nums}
)";

std::string Cell(const std::string &text, bool number = false)
{
    return std::string(number ? "<td class=\"n\">" : "<td>") + text + "</td>";
}

std::string TransferTable(const Exchange &exchange)
{
    std::map<int, uint64_t[MARK_KINDS][2]> counts; // pipe: kind: lines, bytes
    for (const Mark &m : exchange.marks) {
        counts[m.pipe][int(m.kind)][0] += 1;
        counts[m.pipe][int(m.kind)][1] += m.length;
    }
    std::string html = "<table><tr><th>pipe</th>";
    for (int k = 0; k < MARK_KINDS; ++k)
        html += std::string("<th>") + MarkKindName(MarkKind(k)) + "</th>";
    html += "</tr>\n";
    for (const auto &pipe : counts) {
        html += "<tr>" + Cell("PIPE0" + std::to_string(pipe.first));
        for (int k = 0; k < MARK_KINDS; ++k)
            html += Cell(pipe.second[k][0] == 0 ? ""
                                                : std::to_string(pipe.second[k][0]) + " (" +
                                                      std::to_string(pipe.second[k][1]) + " bytes)",
                         true);
        html += "</tr>\n";
    }
    return html + "</table>\n";
}

std::string DroppedTable(const Exchange &exchange)
{
    std::string html = "<table class=\"dropped\"><tr><th>what was dropped</th></tr>\n";
    bool any = false;
    for (const StreamTrack &t : exchange.streams) {
        html += "<tr>" + Cell("PIPE0" + std::to_string(t.pipe) + " stream " + Escaped(t.name) + ": " +
                              std::to_string(t.dropped) + " blocks dropped unread") +
                "</tr>\n";
        any = true;
    }
    for (const std::string &line : exchange.dropped) {
        html += "<tr>" + Cell(Escaped(line)) + "</tr>\n";
        any = true;
    }
    if (!any)
        html += "<tr>" + Cell("the log says nothing was dropped") + "</tr>\n";
    return html + "</table>\n";
}

std::string GapTable(const Exchange &exchange)
{
    std::string html = "<table class=\"gaps\"><tr><th>stream</th><th>no data from</th><th>to</th><th>for</th></tr>\n";
    for (const StreamTrack &t : exchange.streams)
        for (const StreamGap &g : t.gaps)
            html += "<tr>" + Cell("PIPE0" + std::to_string(t.pipe) + " stream " + Escaped(t.name)) +
                    Cell(Fixed(g.fromMs, 1) + " ms", true) + Cell(Fixed(g.toMs, 1) + " ms", true) +
                    Cell(Fixed(g.toMs - g.fromMs, 0) + " ms", true) + "</tr>\n";
    if (exchange.streams.empty())
        html += "<tr><td colspan=\"4\">the log has no stream</td></tr>\n";
    return html + "</table>\n";
}

std::string PlugTable(const Exchange &exchange)
{
    std::string html = "<table class=\"plugs\"><tr><th>at</th><th>line</th></tr>\n";
    for (const PlugEvent &p : exchange.plugs)
        html += "<tr>" + Cell(Fixed(p.ms, 3) + " ms", true) + Cell(Escaped(p.reason)) + "</tr>\n";
    return html + "</table>\n";
}

} // namespace

void WritePicture(const Exchange &exchange, const std::string &title, std::ostream &out)
{
    TimeScale scale;
    scale.endMs = exchange.endMs > 0 ? exchange.endMs : 1;
    scale.left = LABEL_WIDTH;
    scale.width = PICTURE_WIDTH - LABEL_WIDTH - 30;
    std::string svg;
    const int top = PLUG_LABELS;
    int y = top + 6;
    y += DrawLanes(exchange, scale, y, &svg);
    y += DrawStreams(exchange, scale, y, &svg);
    std::string grid;
    const int axis = DrawAxis(scale, top, y, &grid);
    DrawPlugs(exchange, scale, top, y, &svg);
    size_t gaps = 0;
    for (const StreamTrack &t : exchange.streams)
        gaps += t.gaps.size();

    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << Escaped(title) << "</title><style>"
        << STYLE << "</style></head><body>\n<h1>" << Escaped(title) << "</h1>\n<p class=\"note\">" << exchange.lines
        << " lines over " << Fixed(exchange.endMs, 1) << " ms; " << exchange.marks.size() << " pipe lines, "
        << exchange.streams.size() << " streams, " << gaps << " gaps, " << exchange.plugs.size()
        << " plug-ins and unplugs. Hover a mark for its line.</p>\n"
        << "<svg width=\"" << PICTURE_WIDTH << "\" height=\"" << y + axis + 4
        << "\">\n"
        << grid << svg << "</svg>\n<h2>Transfers</h2>\n"
        << TransferTable(exchange) << "<h2>Dropped</h2>\n"
        << DroppedTable(exchange) << "<h2>Gaps in the streams</h2>\n"
        << GapTable(exchange) << "<h2>Plug-ins and unplugs</h2>\n"
        << PlugTable(exchange) << "</body></html>\n";
}
