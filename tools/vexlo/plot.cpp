// The scope's plots, drawn with cairo (PNG through its image surface, SVG through its SVG surface).
#include "capture.h"
#include "context.h"

#if defined(VEXLO_CLI_WITH_CAIRO)
#include <cairo-svg.h>
#include <cairo.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace vexlo::cli {

#if defined(VEXLO_CLI_WITH_CAIRO)

namespace {

constexpr double WIDTH = 1100;
constexpr double PANEL_HEIGHT = 330;
constexpr double TOP = 52;       // title
constexpr double LEFT = 78;      // y labels
constexpr double RIGHT = 270;    // legend
// 270 - 60 = 210 units: entry text starts at x = 1100 - 270 + 40 = 870, so a full line ends at
// 1080, 20 short of the edge.
constexpr double LEGEND_TEXT_WIDTH = RIGHT - 60;  // from the entry's text to short of the image edge
constexpr double LEGEND_TITLE_LINE = 14;
constexpr double LEGEND_LINE = 13;
constexpr double LEGEND_GAP = 9;
constexpr double BOTTOM = 48;    // x labels
constexpr double PANEL_GAP = 26;

// Components run from 0 to 1, as cairo_set_source_rgb takes them.
struct Rgb {
    double r, g, b;
};
// Sixteen distinguishable line colours.
constexpr Rgb COLOURS[] = {{0.12, 0.47, 0.71}, {0.84, 0.15, 0.16}, {0.17, 0.63, 0.17}, {1.00, 0.50, 0.05},
                           {0.58, 0.40, 0.74}, {0.55, 0.34, 0.29}, {0.89, 0.47, 0.76}, {0.50, 0.50, 0.50},
                           {0.74, 0.74, 0.13}, {0.09, 0.75, 0.81}, {0.00, 0.20, 0.50}, {0.60, 0.00, 0.00},
                           {0.00, 0.40, 0.20}, {0.80, 0.40, 0.00}, {0.35, 0.20, 0.50}, {0.20, 0.20, 0.20}};

// A step of 1, 2 or 5 times a power of ten giving about `count` intervals over span.
double NiceStep(double span, int count) {
    // Written as a negated comparison so that NaN is caught along with zero and negative spans,
    // none of which has a usable logarithm.
    if (!(span > 0)) return 1.0;
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // Takes the first round step not below the raw one, so there are at most about `count`
    // intervals. Span 1.06 with count 6 gives raw 0.177 and power 0.1; 0.1 is too small, so the
    // step is 0.2.
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) return m * power;
    }
    return 10 * power;
}

// Formats an axis label with just the decimals its step needs: step 0.2 has a logarithm of -0.7,
// floored to -1, so one decimal; step 50 gives a negative count, raised to 0.
std::string Number(double v, double step) {
    // Grid values come from repeated addition, so zero can arrive as a tiny negative number and
    // would print as "-0.0".
    if (std::fabs(v) < step * 1e-6) v = 0.0;
    // The 1e-9 keeps an exact power of ten from landing just below its whole logarithm, which
    // would add a decimal.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

struct TimeUnit {
    double scale;
    const char* name;
};
// Takes the span in seconds; scale multiplies seconds into the unit. A span of 1.5 ms is labelled
// up to 1500 us, one of 2 ms already in ms.
TimeUnit ChooseTimeUnit(double span) {
    if (span < 2e-3) return {1e6, "us"};
    if (span < 2.0) return {1e3, "ms"};
    return {1.0, "s"};
}

// One plot frame, for voltages or for currents. The traces point into the Capture's channels, so
// the Capture must outlive the panel and its channel list must not change. lo and hi stay in the
// unit of the samples; DrawPanel scales them for the axis.
struct Panel {
    bool current;
    std::vector<const ChannelTrace*> traces;
    double lo = 0, hi = 1;
    double height = PANEL_HEIGHT;  // taller when its legend needs it
};

void Text(cairo_t* cr, double x, double y, const std::string& s, double alignX, double size, bool bold = false) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // alignX is the share of the text's width that lies left of x: 0 starts at x, 0.5 centres on
    // it, 1 ends there. y is the baseline.
    cairo_move_to(cr, x - alignX * e.x_advance, y);
    cairo_show_text(cr, s.c_str());
}

// A legend description in lines that fit the legend: split at its "; " parts, then at spaces.
std::vector<std::string> LegendLines(cairo_t* cr, const std::string& description) {
    // Must be the font and size DrawPanel draws the lines with, or the widths measured here would
    // not match the drawn text.
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // An empty description passes through once and yields no line; the same holds for the empty
    // part after a trailing "; ".
    while (start <= description.size()) {
        const std::size_t end = description.find("; ", start);
        const std::string part = description.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Words, a number kept with its unit ("8.75 V" never breaks between them).
        std::vector<std::string> words;
        std::size_t w = 0;
        while (w < part.size()) {
            const std::size_t space = part.find(' ', w);
            const std::string word = part.substr(w, space == std::string::npos ? std::string::npos : space - w);
            // Judged by shape alone: up to four characters without a digit, following a word that
            // ends in a digit. Other short words, such as the "to" in "5 to 8", are joined in the
            // same way.
            const bool unit = word.size() <= 4 && word.find_first_of("0123456789") == std::string::npos;
            if (unit && !words.empty() && !words.back().empty() &&
                std::isdigit(static_cast<unsigned char>(words.back().back())) != 0) {
                words.back() += " " + word;
            } else {
                words.push_back(word);
            }
            if (space == std::string::npos) break;
            w = space + 1;
        }
        std::string line;
        for (const std::string& word : words) {
            const std::string candidate = line.empty() ? word : line + " " + word;
            cairo_text_extents_t e;
            cairo_text_extents(cr, candidate.c_str(), &e);
            // A single word wider than the legend stays whole on its own line and overruns; the
            // emptiness test keeps a blank line from being stored before it.
            if (!line.empty() && e.x_advance > LEGEND_TEXT_WIDTH) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
        }
        if (!line.empty()) lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return lines;
}

// The height the legend of a panel needs, every entry whole.
double LegendHeight(cairo_t* cr, const std::vector<const ChannelTrace*>& traces) {
    // Must add up exactly as the legend loop in DrawPanel moves its baseline. One entry with two
    // description lines takes 14 + 14 + 2 * 13 + 9 = 63 units in both places.
    double h = LEGEND_TITLE_LINE;
    for (const ChannelTrace* t : traces) {
        h += LEGEND_TITLE_LINE + LEGEND_LINE * static_cast<double>(LegendLines(cr, t->description).size()) + LEGEND_GAP;
    }
    return h;
}

// Draws one frame from back to front: background and grid, border, axis titles, clipped traces,
// trigger line, and the legend to the right. `last` marks the bottom panel, which alone carries
// the time labels and title.
void DrawPanel(cairo_t* cr, const Capture& cap, const Panel& p, double top, double height, bool last) {
    const double plotW = WIDTH - LEFT - RIGHT;
    // N samples cover N - 1 steps. A single sample is given one step of width, so that X does not
    // divide by zero.
    const double span = cap.step * static_cast<double>(cap.samples > 1 ? cap.samples - 1 : 1);
    const TimeUnit tu = ChooseTimeUnit(span);
    const double unitScale = p.current ? 1e3 : 1.0;  // milliamperes on the axis
    const double lo = p.lo * unitScale;
    const double hi = p.hi * unitScale;
    auto X = [&](double t) { return LEFT + (t - cap.start) / span * plotW; };
    // Takes a raw sample and scales it itself. hi - lo cannot be zero, because Panels starts from
    // a range of 1 V or 1 mA and only widens it.
    auto Y = [&](double v) { return top + height - (v * unitScale - lo) / (hi - lo) * height; };

    // Frame and grid.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, LEFT, top, plotW, height);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1);
    const double yStep = NiceStep(hi - lo, 6);
    // Starts at the first multiple of the step inside the range; the small tolerance keeps the top
    // line when the additions round slightly over hi. v is already in axis units, so the position
    // is worked out here: Y would scale a current a second time.
    for (double v = std::ceil(lo / yStep) * yStep; v <= hi + yStep * 1e-9; v += yStep) {
        const double y = top + height - (v - lo) / (hi - lo) * height;
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, LEFT, y);
        cairo_line_to(cr, LEFT + plotW, y);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        Text(cr, LEFT - 8, y + 4, Number(v, yStep), 1.0, 11);
    }
    // The step is chosen in the displayed unit, so the labels are round there; X wants seconds,
    // hence the division by the scale below.
    const double xStep = NiceStep(span * tu.scale, 10);
    for (double v = std::ceil(cap.start * tu.scale / xStep) * xStep; v <= (cap.start + span) * tu.scale + xStep * 1e-9;
         v += xStep) {
        const double x = X(v / tu.scale);
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, x, top);
        cairo_line_to(cr, x, top + height);
        cairo_stroke(cr);
        if (last) {
            cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
            Text(cr, x, top + height + 16, Number(v, xStep), 0.5, 11);
        }
    }
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    // The border comes after the grid, which would otherwise paint grey over its edges.
    cairo_rectangle(cr, LEFT, top, plotW, height);
    cairo_stroke(cr);

    // Axis titles.
    cairo_save(cr);
    cairo_move_to(cr, 0, 0);
    // The origin moves to the middle of the panel's left side and turns a quarter to the left, so
    // the title reads upwards and is centred on the panel.
    cairo_translate(cr, 22, top + height / 2);
    cairo_rotate(cr, -M_PI / 2);
    Text(cr, 0, 0, p.current ? "output current (mA)" : "output voltage (V)", 0.5, 13);
    cairo_restore(cr);
    if (last) Text(cr, LEFT + plotW / 2, top + height + 36, std::string("time (") + tu.name + ")", 0.5, 13);

    // Traces, clipped to the frame; an open relay is drawn dashed at zero.
    cairo_save(cr);
    cairo_rectangle(cr, LEFT, top, plotW, height);
    cairo_clip(cr);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const ChannelTrace* t : p.traces) {
        // Channels count from 1, so channel 1 takes the first colour. The legend uses the same
        // expression, which keeps its sample lines matched to the traces.
        const Rgb c = COLOURS[(t->channel - 1) % 16];
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        const double dashes[] = {6.0, 4.0};
        // A count of 0 dashes means a solid line, so a connected trace does not inherit the dashes
        // of an open one before it.
        cairo_set_dash(cr, dashes, t->connected ? 0 : 2, 0);
        for (std::size_t i = 0; i < t->values.size(); ++i) {
            const double x = X(cap.start + cap.step * static_cast<double>(i));
            if (i == 0) {
                cairo_move_to(cr, x, Y(t->values[i]));
            } else {
                cairo_line_to(cr, x, Y(t->values[i]));
            }
        }
        cairo_stroke(cr);
    }
    // Lifts the clip; the legend lies outside the frame and would not show under it.
    cairo_restore(cr);
    cairo_set_dash(cr, nullptr, 0, 0);

    // The trigger instant: time 0 when the capture starts at the channels' last trigger.
    if (cap.triggerAtStart) {
        const double x = X(0.0);
        const double dashes[] = {4.0, 3.0};
        cairo_set_dash(cr, dashes, 2, 0);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo_set_line_width(cr, 1.2);
        cairo_move_to(cr, x, top);
        cairo_line_to(cr, x, top + height);
        cairo_stroke(cr);
        // Back to solid before the legend, whose sample lines are solid even for an open relay;
        // there the entry's title says so.
        cairo_set_dash(cr, nullptr, 0, 0);
        Text(cr, x + 4, top + 12, "trigger", 0.0, 10, true);
    }

    // Legend: every entry whole, its description wrapped to the legend's width.
    double ly = top + LEGEND_TITLE_LINE;
    for (const ChannelTrace* t : p.traces) {
        const Rgb c = COLOURS[(t->channel - 1) % 16];
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        cairo_set_line_width(cr, 2.5);
        cairo_move_to(cr, WIDTH - RIGHT + 12, ly - 4);
        cairo_line_to(cr, WIDTH - RIGHT + 34, ly - 4);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        Text(cr, WIDTH - RIGHT + 40, ly, "ch " + std::to_string(t->channel) + (t->connected ? "" : " (relay open)"),
             0.0, 12, true);
        cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
        for (const std::string& line : LegendLines(cr, t->description)) {
            ly += LEGEND_LINE;
            Text(cr, WIDTH - RIGHT + 40, ly + 1, line, 0.0, 10);
        }
        ly += LEGEND_TITLE_LINE + LEGEND_GAP;
    }
}

// Sorts the traces into at most two panels, voltage above current, leaving out a kind that has
// none. A capture without channels gives no panels, and the plot is then only its title.
std::vector<Panel> Panels(const Capture& cap) {
    std::vector<Panel> panels;
    for (const bool current : {false, true}) {
        Panel p{current, {}};
        // Starting at zero keeps the zero line on every axis, also when all samples lie far above
        // it.
        double lo = 0.0;
        double hi = current ? 0.001 : 1.0;  // a flat trace at zero still gets an axis
        for (const ChannelTrace& t : cap.channels) {
            if (t.current != current) continue;
            p.traces.push_back(&t);
            for (const double v : t.values) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        if (p.traces.empty()) continue;
        const double margin = (hi - lo) * 0.06;
        // Room is added below only when there are negative samples. Samples from -5 to 5 give -5.6
        // to 5.6; samples from 1 to 5 give 0 to 5.3.
        p.lo = lo < 0 ? lo - margin : 0.0;
        p.hi = hi + margin;
        panels.push_back(std::move(p));
    }
    return panels;
}

void Draw(cairo_t* cr, const Capture& cap, const std::vector<Panel>& panels, double height) {
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
    Text(cr, WIDTH / 2, 30, cap.title, 0.5, 16, true);
    double top = TOP;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        DrawPanel(cr, cap, panels[i], top, panels[i].height, i + 1 == panels.size());
        top += panels[i].height + PANEL_GAP;
    }
    static_cast<void>(height);
}

// Case counts, so WritePlot treats a path ending in ".SVG" as PNG. The size test comes first
// because the unsigned subtraction would wrap for a string shorter than the tail.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Settles the layout first, since cairo needs the image size when the surface is made: panels,
// then legend heights, then the total. Only then does it draw. A cairo failure that it detects
// ends in a ToolError naming the path.
void WritePlot(const Capture& cap, const std::string& path) {
    std::vector<Panel> panels = Panels(cap);
    {
        // Text is measured on a scratch surface: each panel grows to hold its whole legend.
        std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> scratch(
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1), cairo_surface_destroy);
        cairo_t* measure = cairo_create(scratch.get());
        for (Panel& p : panels) p.height = std::max(PANEL_HEIGHT, LegendHeight(measure, p.traces));
        cairo_destroy(measure);
    }
    double height = TOP + BOTTOM;
    // The gap counts only between panels: two of the minimum height give 52 + 48 + 330 + 26 + 330
    // = 786.
    for (std::size_t i = 0; i < panels.size(); ++i) height += panels[i].height + (i > 0 ? PANEL_GAP : 0.0);
    const bool svg = EndsWith(path, ".svg");
    // The SVG surface is tied to the file from here on, while the PNG image stays in memory until
    // it is written below.
    cairo_surface_t* surface = svg ? cairo_svg_surface_create(path.c_str(), WIDTH, height)
                                   : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(WIDTH),
                                                                static_cast<int>(height));
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> owner(surface, cairo_surface_destroy);
    // Cairo reports a failed creation through the surface's status and not by a null pointer.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        throw ToolError(path + ": " + cairo_status_to_string(cairo_surface_status(surface)));
    }
    cairo_t* cr = cairo_create(surface);
    Draw(cr, cap, panels, height);
    // The context keeps its first error, so one check after all the drawing is enough; it must be
    // read before the context is destroyed.
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    if (drawn != CAIRO_STATUS_SUCCESS) throw ToolError(path + ": " + cairo_status_to_string(drawn));
    if (!svg) {
        const cairo_status_t st = cairo_surface_write_to_png(surface, path.c_str());
        if (st != CAIRO_STATUS_SUCCESS) throw ToolError(path + ": " + cairo_status_to_string(st));
    }
    // Finishing writes out what the SVG surface still holds, so a write error may show only in the
    // status read after it.
    cairo_surface_finish(surface);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        throw ToolError(path + ": " + cairo_status_to_string(cairo_surface_status(surface)));
    }
}

#else

// Keeps the same signature, so callers link in either build and get the reason as an error.
void WritePlot(const Capture&, const std::string& path) {
    throw ToolError(path + ": this vexlo was built without cairo and writes the scope's CSV only");
}

#endif

// Writes one time column and one column per channel, headed for example "time_s,ch1_V,ch2_A". The
// header and row loops walk the channels in the same order, which ties each value to its heading.
void WriteCsv(const Capture& cap, const std::string& path) {
    std::ofstream out(path);
    if (!out) throw ToolError("cannot write " + path);
    std::string line = "time_s";
    for (const ChannelTrace& t : cap.channels) line += ",ch" + std::to_string(t.channel) + (t.current ? "_A" : "_V");
    out << line << '\n';
    char number[32];
    // The row count comes from the capture, and values[i] is not range-checked: each trace must
    // hold at least cap.samples values.
    for (std::size_t i = 0; i < cap.samples; ++i) {
        const double time = cap.start + cap.step * static_cast<double>(i);
        // to_chars gives the shortest text that reads back as the same number, with a decimal
        // point in any locale. It adds no terminator, so its end pointer bounds the copy; 32
        // characters are enough for any double.
        line.assign(number, std::to_chars(number, number + sizeof number, time).ptr);
        for (const ChannelTrace& t : cap.channels) {
            line += ',';
            line.append(number, std::to_chars(number, number + sizeof number, t.values[i]).ptr);
        }
        out << line << '\n';
    }
    // Small files may sit wholly in the buffer until now. A failure of an earlier row also stays
    // in the stream's state and is caught here.
    if (!out.flush()) throw ToolError("cannot write " + path);
}

}  // namespace vexlo::cli
