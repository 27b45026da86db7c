// The picture's SVG writer (see plot.h): the page drawn from the record of
// a reading (prepare/plot_geometry.h).
#include "prepare/plot.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "prepare/nacht.h"
#include "prepare/plot_path.h"
#include "settings/settings.h"

namespace {

// Draws the page as SVG text from the record of a program's reading and puts it into a target
// file. One entry takes a record that is already filled, the other fills its own from the input
// file first; both then go through draw_into, which hands plot_program a callback that takes the
// text in pieces. The sections share the string o and the record's one reading position, so each
// walk over the parts rewinds first. What is left in o at the end is written before the target is
// committed.
constexpr double pi = 3.14159265358979323846;

} // namespace

namespace {

// Apart for the colour-blind (Okabe and Ito), and one more.
using namespace plot_path;

// Paths, labels and legend swatches all index this by the part's place in the record, counted from
// 0, modulo colours, so one part has one colour everywhere; the tenth part has the first colour
// again.
constexpr const char *palette[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00",
                                   "#56B4E9", "#000000", "#F0E442", "#882255"};
constexpr int colours = sizeof palette / sizeof palette[0];

// The page beside the top view (prepare/plot_geometry.h): the Z strip, the legend.
constexpr double strip_x = 64, strip_y = 640, strip_w = 716, strip_h = 100;
constexpr double legend_x = 812, legend_y = 44, legend_w = 290, legend_h = 716;

// A value that is not finite shows as "?" to the reader, where num would write 0.
std::string numtext(double v, int decimals) {
    if (!std::isfinite(v)) return "?";
    return fixed(v, decimals);
}

// Text for XML: printable ASCII and whole UTF-8 sequences, escaped; any
// other byte shows as '?'.
std::string xml_text(std::string_view t) {
    std::string o;
    for (std::size_t i = 0; i < t.size();) {
        auto c = static_cast<unsigned char>(t[i]);
        if (c >= 0x80) {
            std::size_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
            // The length is checked before any following byte is read, and the tests below run
            // only while ok holds, so a sequence cut off by the end of the text never reads past
            // it.
            bool ok = len && i + len <= t.size();
            for (std::size_t k = 1; ok && k < len; k++)
                ok = (static_cast<unsigned char>(t[i + k]) & 0xC0) == 0x80;
            // The second byte has narrower bounds after some lead bytes: E0 below A0 and F0 below
            // 90 would be overlong forms, ED from A0 up a surrogate, F4 from 90 up a value beyond
            // 10FFFF. ED A0 80 thus comes out as three question marks.
            if (ok && len == 3 && c == 0xE0) ok = static_cast<unsigned char>(t[i + 1]) >= 0xA0;
            if (ok && len == 3 && c == 0xED) ok = static_cast<unsigned char>(t[i + 1]) < 0xA0;
            if (ok && len == 4 && c == 0xF0) ok = static_cast<unsigned char>(t[i + 1]) >= 0x90;
            if (ok && len == 4 && c == 0xF4) ok = static_cast<unsigned char>(t[i + 1]) < 0x90;
            if (ok) {
                o.append(t.substr(i, len));
                i += len;
            } else {
                o += '?';
                // Only the bad byte is passed over, so a good character right after it survives:
                // C3 41 gives "?A".
                i++;
            }
            continue;
        }
        switch (c) {
        case '&': o += "&amp;"; break;
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        case '"': o += "&quot;"; break;
        case '\'': o += "&apos;"; break;
        // XML 1.0 allows tab, line feed and carriage return, but here they become '?' too, which
        // keeps the text on one line.
        default: o += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
        }
        i++;
    }
    return o;
}

// Maps program millimetres to page pixels. SVG's Y grows downwards, so py measures from the top
// extent y1: the highest Y lands on oy and lower ones below it.
struct Page {
    double s = 1, ox = 0, oy = 0, x0 = 0, y1 = 0;
    double px(double x) const { return ox + (x - x0) * s; }
    double py(double y) const { return oy + (y1 - y) * s; }
};

// Nothing is escaped here: t may hold markup (the legend passes a tspan), so callers escape their
// own data first. The attributes in extra must begin with a space.
void text(std::string &o, double x, double y, double size, const char *anchor, const std::string &t,
          const char *extra = "") {
    o += "<text x=\"";
    num(o, x);
    o += "\" y=\"";
    num(o, y);
    o += "\" font-size=\"";
    num(o, size);
    o += "\" text-anchor=\"";
    o += anchor;
    o += '"';
    o += extra;
    o += '>';
    o += t;
    o += "</text>\n";
}

// The line has no stroke of its own; it shows only inside a group that sets one.
void tick_line(std::string &o, double x0, double y0, double x1, double y1) {
    o += "<line x1=\"";
    num(o, x0);
    o += "\" y1=\"";
    num(o, y0);
    o += "\" x2=\"";
    num(o, x1);
    o += "\" y2=\"";
    num(o, y1);
    o += "\"/>\n";
}

// The text made so far goes to the spill once it passes a megabyte.
void spill_some(std::string &o, const PlotSpill &spill) {
    // Without a spill function o keeps growing and holds the whole page. Since o may be emptied
    // here, no caller may keep a position in it across the call.
    if (spill && o.size() >= (1u << 20)) {
        spill(o);
        o.clear();
    }
}

// A part's legend row: its number, its N range, its size.
std::string legend_row(const PartInfo &p) {
    // The row comes out already escaped, ready for text(); escaping it again would spoil the
    // entities.
    std::string r = std::to_string(p.p.k) + "  ";
    if (p.n_first.empty())
        r += "—";
    else
        r += "N" + xml_text(p.n_first) + "–N" + xml_text(p.n_last);
    r += "  " + std::to_string(p.p.bytes) + " байт";
    return r;
}

// Where part k begins for a restart, as "nacht" records it ("" for part 1
// or when the file has no line for it), read on from the last part asked.
std::string restart_of(NachtReader *nacht, int k) {
    RestartPoint rp;
    return nacht && nacht->point(k, rp) ? "  " + restart_point_text(rp) : std::string();
}

// The legend: each part with its colour, its N range, its size and, with
// nacht (a file name; empty: none), where it begins for a restart, in as many
// columns as give the largest type.
void legend(std::string &o, PlotRecord &sv, const PlotSpill &spill, const std::string &nacht) {
    o += "<g id=\"legend\" fill=\"#222\">\n";
    text(o, legend_x, legend_y - 8, 12, "start",
         nacht.empty() ? "Части: номер, кадры N, размер файла"
                       : "Части: номер, кадры N, размер файла, начало для ВВ");
    // The rows are made twice, to size the type and to write them, rather
    // than held for a program of many thousands of parts.
    std::size_t longest = 1;
    PartInfo p;
    sv.rewind();
    {
        std::unique_ptr<NachtReader> points;
        if (!nacht.empty()) points = std::make_unique<NachtReader>(nacht);
        // The length is in bytes of UTF-8, so a Cyrillic letter counts as two and the dash as
        // three, and a row counts as longer than it looks.
        while (sv.next_part(p))
            longest =
                std::max(longest, legend_row(p).size() + restart_of(points.get(), p.p.k).size());
    }
    // The reader goes forward from the last part asked, so the second round needs a new one that
    // begins at the first part again.
    std::unique_ptr<NachtReader> points;
    if (!nacht.empty()) points = std::make_unique<NachtReader>(nacht);
    std::size_t n = sv.parts, best_c = 1;
    double best = 0;
    for (std::size_t c = 1; c <= std::min<std::size_t>(n, 64); c++) {
        std::size_t r = (n + c - 1) / c;
        // The type is bounded by 11, by the height (a row takes 1.3 of it) and by the width (half
        // the type per byte, 1.6 for the swatch and gap, 6 between columns). With 100 parts and
        // longest 40, one column gives 5.51 by height, two give 6.44 by width, three 4.20, so two
        // win. A tie keeps fewer columns, and a width that comes out negative never beats the
        // initial 0.
        double f = std::min({11.0, legend_h / static_cast<double>(r) / 1.3,
                             (legend_w / c - 6) / (static_cast<double>(longest) * 0.5 + 1.6)});
        if (f > best) best = f, best_c = c;
    }
    // With no parts this is 0; the divisions by it below are reached only once next_part has given
    // a part.
    std::size_t per = (n + best_c - 1) / best_c;
    double f = best, col_w = legend_w / best_c;
    sv.rewind();
    for (std::size_t i = 0; sv.next_part(p); i++) {
        // The legend fills column by column: with 50 rows to a column, the part at i = 52 stands
        // in the second column, third row.
        double x = legend_x + static_cast<double>(i / per) * col_w;
        double y = legend_y + static_cast<double>(i % per) * f * 1.3;
        o += "<rect class=\"swatch\" x=\"";
        num(o, x);
        o += "\" y=\"";
        num(o, y);
        o += "\" width=\"";
        num(o, f);
        o += "\" height=\"";
        num(o, f);
        o += "\" fill=\"";
        o += palette[i % colours];
        o += "\"/>\n";
        std::string from = restart_of(points.get(), p.p.k);
        // The restart text is escaped before it is wrapped, so that the tspan itself stays markup.
        if (!from.empty()) from = "<tspan class=\"restart\">" + xml_text(from) + "</tspan>";
        text(o, x + f * 1.4, y + f * 0.9, f, "start", legend_row(p) + from, " class=\"entry\"");
        spill_some(o, spill);
    }
    o += "</g>\n";
}

std::string base_name(const std::string &path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// The sections go out in paint order, so labels lie over paths. On return o holds only the text
// not yet handed to spill, and the caller must still write it.
Status plot_program(PlotRecord &sv, const std::string &input, int32_t razch, const std::string &w,
                    std::string &o, const PlotSpill &spill, const std::string &nacht) {
    // A record whose spill failed would give a picture with pieces lacking, so nothing is drawn
    // from it. The same question is asked again at the end, because reading the record back can
    // fail as well.
    if (Status room = sv.room(); !room) return room;

    Page pg;
    double x0 = sv.box.x0, x1 = sv.box.x1, y0 = sv.box.y0, y1 = sv.box.y1;
    bool motion = !sv.box.empty;
    // The floor keeps the scale's division off zero for a flat program. With X from 0 to 100 and a
    // single Y, the scale is min(7.16, 548000) = 7.16, and centring by the true height of 0 puts
    // the line in the middle of the view.
    double span_x = std::max(x1 - x0, 1e-3), span_y = std::max(y1 - y0, 1e-3);
    if (motion) {
        // One scale serves both axes, so circles stay round; the axis with room to spare is
        // centred. For X 0 to 358 and Y 0 to 100 the scale is min(2, 5.48) = 2, ox is 64 and oy is
        // 44 + (548 - 200) / 2 = 218, so Y 100 lands at 218 and Y 0 at 418.
        pg.s = std::min(view_w / span_x, view_h / span_y);
        pg.x0 = x0;
        pg.y1 = y1;
        pg.ox = view_x + (view_w - (x1 - x0) * pg.s) / 2;
        pg.oy = view_y + (view_h - (y1 - y0) * pg.s) / 2;
    }

    o.clear();
    o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"297mm\" height=\"210mm\" "
         "viewBox=\"0 0 ";
    num(o, page_w);
    o += ' ';
    num(o, page_h);
    o += "\" font-family=\"DejaVu Sans, sans-serif\">\n"
         "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    std::string title = "Программа " + base_name(input) + " · частей: " + std::to_string(sv.parts) +
                        " · размер части " + part_size_name(razch) + " (" + std::to_string(razch) +
                        " символов)";
    if (!w.empty()) title += " · W " + w;
    text(o, 16, 22, 13, "start", xml_text(title), " fill=\"#222\" id=\"title\"");

    // The top view.
    o += "<rect id=\"frame\" x=\"";
    num(o, view_x);
    o += "\" y=\"";
    num(o, view_y);
    o += "\" width=\"";
    num(o, view_w);
    o += "\" height=\"";
    num(o, view_h);
    o += "\" fill=\"none\" stroke=\"#ddd\"/>\n";
    o += "<g id=\"view\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
    if (motion) {
        // These go through fixed with 6 decimals rather than num's two, as they are the numbers
        // that turn a page point back into millimetres: x = (px - ox) / scale + x0.
        auto attr = [&](const char *name, double v) {
            o += ' ';
            o += name;
            o += "=\"";
            o += fixed(v, 6);
            o += '"';
        };
        attr("data-x0", x0);
        attr("data-x1", x1);
        attr("data-y0", y0);
        attr("data-y1", y1);
        attr("data-scale", pg.s);
        attr("data-ox", pg.ox);
        attr("data-oy", pg.oy);
    }
    o += ">\n";

    std::vector<float> zlo, zhi;
    // The strip's loop below indexes both vectors up to strip_columns without a check, so strip()
    // must fill that many.
    sv.strip(zlo, zhi);
    // At least 1, as the strip divides by it even for an empty program.
    double blocks = static_cast<double>(std::max<uint64_t>(sv.blocks, 1));

    if (motion) {
        // One round over the record from its last part back: a segment
        // that a later part drew already is left out of this one (it lies
        // under that). The parts' paths go to a spill on the way, each
        // followed by its length, and come out of it in their order.
        std::unique_ptr<Owners> owners;
        // With a single part no later one can draw a segment again, so the table of 65536 slots
        // (512 KB) is not made, and a PathOut without owners writes every segment.
        if (sv.parts > 1) owners.reset(new (std::nothrow) Owners);
        Spill paths(std::size_t{1} << 18);
        std::string bytes, t;
        sv.rewind();
        // Owners gives a segment to the first part that asks for it, so the topmost part has to
        // ask first. Going forward instead would leave the visible copy out.
        for (uint64_t index = sv.parts; index-- > 0;) {
            PartInfo part;
            if (!sv.part_at(index, part) || !sv.path_of(part, bytes)) break;
            // Feed and rapid moves interleave in the record but need separate strokes, so each
            // kind has its own thinner and pen. The dashed flag is part of a segment's key, so a
            // rapid never takes the place of a feed line.
            PathOut feed, rapid;
            for (PathOut *p : {&feed, &rapid}) {
                p->owners = owners.get();
                p->dashed = p == &rapid;
                p->part = static_cast<uint32_t>(index);
            }
            std::string_view rest = bytes;
            double at_x = part.from_x, at_y = part.from_y; // the tool: where the last element ended
            for (uint64_t k = 0; k < part.elements; k++) {
                PathElement e;
                if (!PlotRecord::element_in(rest, e)) break;
                double fx = at_x, fy = at_y, ax = pg.px(fx), ay = pg.py(fy);
                at_x = e.x, at_y = e.y;
                // The tool's position is already updated above, so the next element starts from
                // here though nothing is drawn.
                if (e.kind == PathElement::origin) continue;
                double bx = pg.px(e.x), by = pg.py(e.y);
                PathOut &p = e.kind == PathElement::rapid_line ? rapid : feed;
                // An arc whose radius is below a tenth of a pixel on the page goes out as a line
                // to its end.
                if (e.kind != PathElement::feed_arc || e.r * pg.s < tol) {
                    p.line(ax, ay, bx, by);
                    continue;
                }
                double r = e.r * pg.s;
                // Seen from above with Y up, clockwise is SVG's positive sweep.
                bool sweep = e.cw;
                // SVG draws nothing for an arc that ends where it starts, hence the two halves.
                // With the centre at 100 and the start at 110 on the page, the opposite point is 2
                // * 100 - 110 = 90.
                if (e.full) {
                    // A full circle is two halves, through the opposite point.
                    double mx = 2 * pg.px(e.cx) - ax, my = 2 * pg.py(e.cy) - ay;
                    p.arc(ax, ay, r, false, sweep, mx, my);
                    p.arc(mx, my, r, false, sweep, bx, by);
                    continue;
                }
                // The sweep is worked out in the program's units, with Y up, since cw is meant
                // there; page points would turn the direction round.
                Move m;
                m.kind = MoveKind::arc;
                m.from[0] = fx, m.from[1] = fy;
                m.to[0] = e.x, m.to[1] = e.y;
                m.cx = e.cx, m.cy = e.cy, m.r = e.r, m.cw = e.cw;
                double a = arc_sweep(m);
                // Ends this close mean either a tiny arc or a nearly full circle; only the angle
                // tells them apart. Without the test against pi, an arc of 359 degrees could
                // shrink to a dot.
                if (std::hypot(bx - ax, by - ay) < tol && a < pi) {
                    p.line(ax, ay, bx, by);
                    continue;
                }
                p.arc(ax, ay, r, a > pi, sweep, bx, by);
            }
            // done() brings out the thinner's last point and a dashed segment still held back, so
            // it must come before drawn and d are read.
            feed.done();
            rapid.done();
            t.clear();
            if (rapid.drawn) {
                t += "<path class=\"rapid\" stroke=\"#999\" stroke-width=\"0.6\" "
                     "stroke-dasharray=\"3 2\" d=\"";
                t += rapid.d;
                t += "\"/>\n";
            }
            // A part drawn over whole by later ones keeps its path, at its label.
            if (!feed.drawn && (part.labelled || feed.moved)) {
                feed.d.clear();
                // A lone M paints nothing, but the element remains with its part number and title.
                feed.cmd('M');
                if (part.labelled)
                    feed.point(pg.px(part.lx), pg.py(part.ly));
                else
                    feed.point(feed.mx, feed.my);
            }
            if (!feed.d.empty()) {
                t +=
                    "<path class=\"part\" data-part=\"" + std::to_string(part.p.k) + "\" stroke=\"";
                t += palette[index % colours];
                t += "\" stroke-width=\"2\" d=\"";
                t += feed.d;
                // The pointer over the path tells its blocks.
                t += "\"><title>Часть " + std::to_string(part.p.k);
                if (!part.n_first.empty())
                    t += ": кадры N" + xml_text(part.n_first) + "–N" + xml_text(part.n_last);
                t += "</title></path>\n";
            }
            // The length follows the text, and is put even when the text is empty, so that the
            // spill can be walked from its end.
            uint64_t n = t.size();
            paths.put(t.data(), t.size());
            paths.put(&n, sizeof n);
        }
        paths.rewind();
        // The parts went in last first, so reading from the end gives them in order. With texts of
        // 30 and then 50 bytes the size is 96: the length at 88 says 50, the text starts at 38,
        // then the length at 30 says 30 and the text starts at 0. The check of n against what
        // remains keeps end from wrapping.
        for (uint64_t end = paths.size(); end >= sizeof(uint64_t);) {
            uint64_t n;
            if (!paths.read_at(end - sizeof n, &n, sizeof n) || n > end - sizeof n) break;
            end -= sizeof n + n;
            t.resize(static_cast<std::size_t>(n));
            if (!paths.read_at(end, t.data(), t.size())) break;
            o += t;
            spill_some(o, spill);
        }
        // A failed read merely ends the loop above; here it becomes an error instead of a page
        // with parts left out.
        if (paths.failed()) return paths.error();
    }
    o += "</g>\n";

    // Labels over the paths: each part's number at its first point.
    o += "<g id=\"labels\" font-size=\"9\" fill=\"#222\" stroke=\"#fff\" stroke-width=\"2.4\" "
         "paint-order=\"stroke\">\n";
    PartInfo pi;
    sv.rewind();
    for (std::size_t k = 0; sv.next_part(pi); k++) {
        // The step of the loop still counts k for a part without a label, so the colours stay in
        // step with the paths.
        if (!pi.labelled) continue;
        double lx = pg.px(pi.lx), ly = pg.py(pi.ly);
        o += "<circle cx=\"";
        num(o, lx);
        o += "\" cy=\"";
        num(o, ly);
        o += "\" r=\"2.2\" stroke=\"none\" fill=\"";
        o += palette[k % colours];
        o += "\"/>\n";
        text(o, lx + 3, ly - 3, 9, "start", std::to_string(pi.p.k), " class=\"label\"");
        spill_some(o, spill);
    }
    o += "</g>\n";

    // The extents as axis ticks.
    o += "<g id=\"ticks\" stroke=\"#444\" stroke-width=\"0.6\" fill=\"#444\">\n";
    if (motion) {
        double bx0 = pg.px(x0), bx1 = pg.px(x1), by0 = pg.py(y0), by1 = pg.py(y1);
        double base = view_y + view_h;
        for (double bx : {bx0, bx1})
            tick_line(o, bx, base, bx, base + 5);
        // When the extents are less than 130 pixels apart, the two labels turn outwards, the left
        // one ending at its tick and the right one starting at its own, so they do not run into
        // each other.
        text(o, bx0, base + 15, 9, bx1 - bx0 < 130 ? "end" : "start", "X " + numtext(x0, 3),
             " stroke=\"none\" class=\"tick\"");
        text(o, bx1, base + 15, 9, bx1 - bx0 < 130 ? "start" : "end", "X " + numtext(x1, 3),
             " stroke=\"none\" class=\"tick\"");
        for (double by : {by0, by1})
            tick_line(o, view_x - 5, by, view_x, by);
        // When the ticks are less than 20 pixels apart, the lower label drops six pixels further,
        // away from the upper one.
        text(o, view_x - 7, by0 + (by0 - by1 < 20 ? 9 : 3), 9, "end", "Y " + numtext(y0, 3),
             " stroke=\"none\" class=\"tick\"");
        text(o, view_x - 7, by1 + 3, 9, "end", "Y " + numtext(y1, 3),
             " stroke=\"none\" class=\"tick\"");
    }
    o += "</g>\n";

    // Z against the block count, the part boundaries across it.
    o += "<g id=\"strip\" fill=\"none\">\n<rect x=\"";
    num(o, strip_x);
    o += "\" y=\"";
    num(o, strip_y);
    o += "\" width=\"";
    num(o, strip_w);
    o += "\" height=\"";
    num(o, strip_h);
    o += "\" stroke=\"#ddd\"/>\n";
    text(o, strip_x, strip_y - 6, 10, "start", "Z по номеру кадра", " fill=\"#222\"");
    if (sv.parts > 1) {
        o += "<path class=\"bounds\" stroke=\"#bbb\" stroke-width=\"0.6\" d=\"";
        double last = -1;
        sv.rewind();
        sv.next_part(pi); // the first part's start is the strip's edge
        while (sv.next_part(pi)) {
            // A part's place follows its share of the blocks: block 250 of 1000 gives 64 + 0.25 *
            // 716 = 243.
            double x = strip_x + static_cast<double>(pi.p.first_block) / blocks * strip_w;
            // Boundaries closer than a tenth of a pixel to the last one drawn are dropped, which
            // bounds this path to about 7160 lines for any number of parts.
            if (x - last < tol) continue;
            last = x;
            o += 'M';
            num(o, x);
            o += ' ';
            num(o, strip_y);
            o += 'V';
            num(o, strip_y + strip_h);
        }
        o += "\"/>\n";
    }
    {
        // Each part's number over its stretch of the strip, where there is room.
        double room_end = -1;
        sv.rewind();
        // A stretch ends where the next part begins, so the loop reads one part ahead; the last
        // stretch ends at the strip's right edge.
        for (bool more = sv.next_part(pi); more;) {
            PartInfo next;
            bool has_next = sv.next_part(next);
            double a = strip_x + static_cast<double>(pi.p.first_block) / blocks * strip_w;
            double b = has_next
                           ? strip_x + static_cast<double>(next.p.first_block) / blocks * strip_w
                           : strip_x + strip_w;
            std::string k = std::to_string(pi.p.k);
            // An estimate of five pixels a digit and two to spare: "12" needs a stretch of 12
            // pixels, which is 17 blocks of a program of 1000.
            double width = 5.0 * static_cast<double>(k.size()) + 2;
            double mid = (a + b) / 2;
            if (b - a >= width && mid - width / 2 >= room_end) {
                text(o, mid, strip_y + 9, 8, "middle", k, " fill=\"#666\" class=\"strip-part\"");
                room_end = mid + width / 2;
            }
            pi = next;
            more = has_next;
            spill_some(o, spill);
        }
    }
    if (sv.z_known) {
        double zs = strip_h / std::max(sv.z1 - sv.z0, 1e-3);
        // A constant Z runs through the middle of the strip instead of along its bottom edge.
        // Otherwise z0 lies at 740 and z1 at 640: for Z from -5 to 15 the scale is 5, and Z 0
        // lands at 715.
        double zbase = sv.z1 - sv.z0 < 1e-3 ? strip_y + strip_h / 2 : strip_y + strip_h;
        auto zy = [&](double z) { return zbase - (z - sv.z0) * zs; };
        o += "<path class=\"z\" stroke=\"#222\" stroke-width=\"0.8\" d=\"";
        char cmd = 'M';
        for (int c = 0; c < strip_columns; c++) {
            // A column without a Z is skipped, and the next L bridges the gap with a straight
            // line.
            if (zlo[c] > zhi[c]) continue;
            double x = strip_x + (c + 0.5) * strip_w / strip_columns;
            o += cmd;
            num(o, x);
            o += ' ';
            num(o, zy(zhi[c]));
            // The vertical stroke shows the whole range of Z met within one column, and the line
            // to the next column leaves from its low end.
            if (zhi[c] != zlo[c]) {
                o += 'V';
                num(o, zy(zlo[c]));
            }
            cmd = 'L';
        }
        o += "\"/>\n";
        o += "<g stroke=\"#444\" stroke-width=\"0.6\" fill=\"#444\">\n";
        text(o, strip_x - 7, zy(sv.z1) + 3, 9, "end", "Z " + numtext(sv.z1, 3),
             " stroke=\"none\" class=\"tick\"");
        if (sv.z1 != sv.z0)
            text(o, strip_x - 7, zy(sv.z0) + 3, 9, "end", "Z " + numtext(sv.z0, 3),
                 " stroke=\"none\" class=\"tick\"");
        o += "</g>\n";
    }
    text(o, strip_x, strip_y + strip_h + 13, 9, "start", "1", " fill=\"#444\"");
    text(o, strip_x + strip_w, strip_y + strip_h + 13, 9, "end",
         "кадров: " + std::to_string(sv.blocks), " fill=\"#444\"");
    o += "</g>\n";

    legend(o, sv, spill, nacht);

    // Notes on what could not be drawn.
    std::vector<std::string> notes;
    if (sv.blocks == 0) notes.push_back("Программа пуста: в файле нет ни одного кадра");
    if (!motion) notes.push_back("Нет перемещений: ни один кадр не задаёт X, Y или Z");
    if (sv.binary)
        notes.push_back("Файл похож на двоичный: кадров с управляющими байтами " +
                        std::to_string(sv.binary));
    if (sv.faults)
        notes.push_back("Не нарисованы кадры с координатами вне ±" + fixed(plot_limit, 0) +
                        " мм: " + std::to_string(sv.faults));
    // With a drawing the notes start in the view's top corner; without one they are centred, 20
    // pixels apart: two notes stand at 308 and 328 around the middle, 318. The 1.0 makes the
    // subtraction a double, clear of unsigned wrapping.
    double ny = motion ? view_y + 14 : view_y + view_h / 2 - 10 * (notes.size() - 1.0);
    for (const std::string &n : notes) {
        text(o, motion ? view_x + 6 : view_x + view_w / 2, ny, motion ? 10 : 14,
             motion ? "start" : "middle", n, " class=\"note\" fill=\"#B00020\"");
        ny += motion ? 13 : 20;
    }
    o += "</svg>\n";
    return sv.room();
}

namespace {

// strerror(0) would speak of success in a message about a failure.
std::string reason(int err) {
    return err ? std::strerror(err) : "unknown error";
}

// Why the picture target was not made: step "draw" (no room for the
// record) or "write", and the errno.
Error not_made(const char *step, const std::string &target, int e) {
    return error_of(step, target, e, e ? "" : "unknown error");
}

// Draws the record into the file target, replaced in one step and written
// while it is drawn.
Status draw_into(PlotRecord &record, const std::string &input, int32_t razch, const std::string &w,
                 const std::string &target, const std::string &nacht = {}) {
    DosReplacement r;
    if (Status begun = dos_replace_begin(r, target); !begun)
        return not_made("write", target, begun.error().err);
    Status wrote;
    std::string svg;
    try {
        Status d = plot_program(
            record, input, razch, w, svg,
            [&](const std::string &piece) {
                // After the first failed write the later pieces are dropped, while the drawing
                // runs on to its end; the failure kept in wrote is returned after it.
                if (wrote) wrote = dos_replace_write(r, piece);
            },
            nacht);
        if (!d) return not_made("draw", target, d.error().err);
    } catch (const std::bad_alloc &) {
        // A picture is a help, never a reason to lose the work around it.
        return not_made("draw", target, ENOMEM);
    }
    if (wrote) wrote = dos_replace_write(r, svg);
    // Reached only when the whole text was drawn and written, so a failure on the way does not
    // commit a partial picture.
    if (wrote) wrote = dos_replace_commit(r);
    // A failure without an errno is told as an I/O error.
    if (!wrote) return not_made("write", target, wrote.error().err ? wrote.error().err : EIO);
    return {};
}

} // namespace

std::string plot_failure_text(const Error &e) {
    return "cannot " + e.what + " " + e.object + ": " + e.why();
}

Status plot_prepared(PlotRecord &record, const std::string &input, int32_t razch,
                     const std::string &w) {
    // Only this way passes "nacht", so the legend of parts.svg has the restart points and the
    // batch picture's has none.
    return draw_into(record, input, razch, w, "parts.svg", "nacht");
}

int plot_batch(const std::string &file, const std::string &out, const std::string &w,
               int part_size_index, std::ostream &out_stream, std::ostream &err) {
    int32_t size = batch_part_size(part_size_index, err);
    if (size == 0) return 1;
    std::string target = out;
    if (target.empty()) {
        // A dot counts as an extension only within the last path component and not as its first
        // character: dir/prog.nc gives dir/prog.svg, but a.b/prog and dir/.nc just get .svg
        // appended.
        std::size_t slash = file.rfind('/'), dot = file.rfind('.');
        bool ext =
            dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
        target = (ext ? file.substr(0, dot) : file) + ".svg";
    }
    struct stat in_st, out_st;
    std::string in_path = dos_resolve(file);
    if (stat(in_path.c_str(), &in_st) != 0) {
        err << "nclnk: cannot open " << file << ": " << reason(errno) << "\n";
        return 1;
    }
    // Device and inode are compared rather than names, so a link to the input is caught too. A
    // target that does not exist yet fails stat and passes.
    if (stat(target.c_str(), &out_st) == 0 && out_st.st_dev == in_st.st_dev &&
        out_st.st_ino == in_st.st_ino) {
        err << "nclnk: " << target << " is the input file itself; it is not overwritten\n";
        return 1;
    }
    // The parts are those the preparation itself would cut, their sizes those
    // of its files: the engine runs with its outputs kept nowhere, and the
    // picture is drawn from what that one reading recorded.
    std::string wv = w.empty() ? "0" : w;
    PlotRecord record;
    PrepResult r = record_program(file, wv, size, record);
    switch (r.fail) {
    case PrepFail::none: break;
    case PrepFail::input:
        err << "nclnk: cannot open " << file << ": " << reason(r.error.err) << "\n";
        return 1;
    case PrepFail::not_file: err << "nclnk: " << file << " is not a regular file\n"; return 1;
    case PrepFail::too_long:
        err << "nclnk: " << file << ": line " << r.line << ": a block longer than " << block_limit
            << " characters\n";
        return 1;
    default: err << "nclnk: cannot read " << file << ": " << reason(r.error.err) << "\n"; return 1;
    }
    if (Status drawn = draw_into(record, file, size, wv, target); !drawn) {
        err << "nclnk: " << plot_failure_text(drawn.error()) << "\n";
        return 1;
    }
    // The name is printed only once the picture is in place.
    out_stream << target << "\n";
    return 0;
}
