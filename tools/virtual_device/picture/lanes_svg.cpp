#include <vector>

#include "svg_pieces.h"

namespace {

// Writes before the reads they are answered on: port 1, then port 2.
const int LANE_ORDER[] = {1, 0, 3, 2};

const char *const KIND_COLOURS[MARK_KINDS] = {"#2563eb", "#16a34a", "#dc2626", "#ea580c", "#9333ea",
                                              "#92400e", "#6b7280", "#475569", "#94a3b8"};

std::string Rect(double x, double y, double w, double h, const char *colour, const std::string &title)
{
    return "<rect x=\"" + Fixed(x, 1) + "\" y=\"" + Fixed(y, 1) + "\" width=\"" + Fixed(w, 1) + "\" height=\"" +
           Fixed(h, 1) + "\" fill=\"" + colour + "\"><title>" + Escaped(title) + "</title></rect>\n";
}

// What a mark's hover shows: its time and line, the bytes cut short.
std::string MarkTitle(const Mark &mark)
{
    const size_t shown = 160;
    std::string text = mark.text.size() > shown ? mark.text.substr(0, shown) + " ..." : mark.text;
    return Fixed(mark.ms, 3) + " ms: " + text;
}

void DrawRow(const std::vector<const Mark *> &marks, const TimeScale &scale, int y, MarkKind kind, int pipe,
             std::string *svg)
{
    const char *colour = KIND_COLOURS[int(kind)];
    if (marks.size() <= MAX_MARKS_A_ROW) {
        for (const Mark *m : marks)
            *svg += Rect(scale.X(m->ms) - 1, y + 2, 2.5, ROW_HEIGHT - 4, colour, MarkTitle(*m));
        return;
    }
    const size_t buckets = size_t(scale.width / BUCKET_PIXELS) + 1;
    std::vector<uint64_t> count(buckets), bytes(buckets);
    for (const Mark *m : marks) {
        size_t b = size_t((scale.X(m->ms) - scale.left) / BUCKET_PIXELS);
        if (b >= buckets)
            b = buckets - 1;
        ++count[b];
        bytes[b] += m->length;
    }
    uint64_t most = 1;
    for (uint64_t c : count)
        most = c > most ? c : most;
    const double msPerBucket = scale.endMs * BUCKET_PIXELS / scale.width;
    for (size_t b = 0; b < buckets; ++b) {
        if (count[b] == 0)
            continue;
        const double h = (ROW_HEIGHT - 4) * (0.25 + 0.75 * double(count[b]) / double(most));
        const std::string title = "PIPE0" + std::to_string(pipe) + " " + MarkKindName(kind) + ": " +
                                  std::to_string(count[b]) + " lines, " + std::to_string(bytes[b]) + " bytes, " +
                                  Fixed(double(b) * msPerBucket, 1) + " to " + Fixed(double(b + 1) * msPerBucket, 1) +
                                  " ms";
        *svg += Rect(scale.left + double(b) * BUCKET_PIXELS, y + ROW_HEIGHT - 2 - h, BUCKET_PIXELS - 0.5, h, colour,
                     title);
    }
}

} // namespace

int DrawLanes(const Exchange &exchange, const TimeScale &scale, int y, std::string *svg)
{
    const int top = y;
    for (int pipe : LANE_ORDER) {
        std::vector<const Mark *> rows[MARK_KINDS];
        for (const Mark &m : exchange.marks)
            if (m.pipe == pipe)
                rows[int(m.kind)].push_back(&m);
        bool any = false;
        for (const auto &row : rows)
            any = any || !row.empty();
        if (!any)
            continue;
        const int laneTop = y;
        const size_t laneAt = svg->size(); // its background goes under its marks
        for (int kind = 0; kind < MARK_KINDS; ++kind) {
            if (rows[kind].empty())
                continue;
            *svg += "<text class=\"row\" x=\"" + std::to_string(LABEL_WIDTH - 8) + "\" y=\"" +
                    std::to_string(y + ROW_HEIGHT - 5) + "\">" + MarkKindName(MarkKind(kind)) + " (" +
                    std::to_string(rows[kind].size()) + ")</text>\n";
            DrawRow(rows[kind], scale, y, MarkKind(kind), pipe, svg);
            y += ROW_HEIGHT;
        }
        svg->insert(laneAt, "<rect class=\"lane\" x=\"" + Fixed(scale.left, 1) + "\" y=\"" + std::to_string(laneTop) +
                                "\" width=\"" + Fixed(scale.width, 1) + "\" height=\"" + std::to_string(y - laneTop) +
                                "\"/>\n");
        *svg += "<text class=\"lane\" x=\"8\" y=\"" + std::to_string(laneTop + 13) + "\">PIPE0" +
                std::to_string(pipe) + (pipe % 2 == 1 ? " writes" : " reads") + "</text>\n";
        y += 8;
    }
    return y - top;
}
