// The picture of a prepared program: geometry first, then the SVG writer.
#include "prepare/plot.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "prepare/prep_cut.h"
#include "settings/settings.h"

// ---- Geometry -------------------------------------------------------------

namespace {

constexpr double pi = 3.14159265358979323846;

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// The finite test comes first because infinities and NaN can come out of the arithmetic on
// coordinates; neither may reach the box or the scale.
bool in_range(double v) {
    return std::isfinite(v) && std::fabs(v) <= plot_limit;
}

// An angle brought into [0, 2 pi).
double turn(double a) {
    // fmod keeps the sign of its argument, so a negative rest needs one turn more: -pi/2 becomes 3
    // pi/2.
    a = std::fmod(a, 2 * pi);
    return a < 0 ? a + 2 * pi : a;
}

} // namespace

// Plays one block on the modal state and gives the move it makes, if there is one to draw. The
// state carries position, motion code, plane and incremental mode from block to block, so blocks
// must come in file order, with none left out, and a second reading needs a fresh state. Modal
// codes take effect even in a block that names no axis.
Move motion_block(MotionState &s, std::string_view block) {
    // The letters and their order are the preparation's: so are the values.
    static constexpr ScanLetters running("GXYZABF");
    static constexpr ScanLetters centre("IJKR");
    std::string_view g;
    bool has[3] = {false, false, false};
    double v[3] = {0, 0, 0};
    scan_word(block, running, [&](char letter, std::string_view text) {
        switch (letter) {
        case 'G': g = text; break;
        case 'X': has[0] = true, v[0] = decimal_value(text); break;
        case 'Y': has[1] = true, v[1] = decimal_value(text); break;
        case 'Z': has[2] = true, v[2] = decimal_value(text); break;
        default: break;
        }
    });
    bool has_i = false, has_j = false, has_r = false;
    double ci = 0, cj = 0, cr = 0;
    scan_word(block, centre, [&](char letter, std::string_view text) {
        switch (letter) {
        case 'I': has_i = true, ci = decimal_value(text); break;
        case 'J': has_j = true, cj = decimal_value(text); break;
        case 'R': has_r = true, cr = decimal_value(text); break;
        default: break;
        }
    });

    Move m;
    int motion = s.motion;
    bool axes_move = true;
    if (g.size() >= 2 && digit(g[1])) {
        double code = decimal_value(g.substr(1));
        // The codes are compared as decimals, so a fractional one such as 2.5 equals none of those
        // listed and changes nothing. The motion code is stored in the state as well as used here,
        // which lets later blocks with bare coordinates go on with it.
        if (code == 0 || code == 1 || code == 2 || code == 3) {
            s.motion = motion = static_cast<int>(code);
        } else if (code == 17 || code == 18 || code == 19) {
            s.plane = static_cast<int>(code);
        } else if (code == 90) {
            s.incremental = false;
        } else if (code == 91) {
            s.incremental = true;
        } else if (code == 4 || code == 10 || code == 92) {
            axes_move = false; // a dwell or a setting: its addresses are no position
        } else if (code == 28 || code == 30 || code == 53) {
            motion = 0; // a move of its own at rapid, the modal motion kept
        }
    }
    if (!(has[0] || has[1] || has[2]) || !axes_move) return m;

    double to[3];
    // An axis that is not named keeps its place. With X at 10, a block X5 leads to 15 in
    // incremental mode and to 5 in absolute mode.
    for (int i = 0; i < 3; i++)
        to[i] = has[i] ? (s.incremental ? s.pos[i] + v[i] : v[i]) : s.pos[i];
    bool ok = in_range(to[0]) && in_range(to[1]) && in_range(to[2]) && (!has_i || in_range(ci)) &&
              (!has_j || in_range(cj)) && (!has_r || in_range(cr));
    // One value out of range rejects the whole block's movement before the position is touched, so
    // the next good block starts from the last good position. The modal codes of the block have
    // been taken by then and stay.
    if (!ok) {
        s.faults++;
        return m;
    }
    bool first = !s.moved;
    for (int i = 0; i < 3; i++) {
        m.from[i] = s.pos[i];
        m.to[i] = to[i];
        s.pos[i] = to[i];
    }
    s.moved = true;
    if (first) return m; // where the tool was before is not known: nothing to draw

    // A line is the fallback for circular motion as well: it stays when the plane is not 17, when
    // R is zero or the chord has no length, or when no centre is given.
    m.kind = motion == 0 ? MoveKind::rapid : MoveKind::line;
    if ((motion == 2 || motion == 3) && s.plane == 17) {
        bool cw = motion == 2;
        double dx = to[0] - m.from[0], dy = to[1] - m.from[1];
        double d = std::hypot(dx, dy);
        if (has_r) {
            if (d > 0 && cr != 0) {
                double r = std::fabs(cr);
                // Half the chord and the distance h from its middle to the centre make a right
                // triangle with the radius. From (0,0) to (6,0) with R5 counter-clockwise, h2 is
                // 25 - 9 = 16, h is 4 and the centre is (3,4). With R2 the radius cannot span the
                // chord: h becomes 0, r becomes 3 and a half circle is drawn.
                double h2 = r * r - d * d / 4;
                double h = h2 > 0 ? std::sqrt(h2) : 0;
                if (r < d / 2) r = d / 2;
                // The short arc has its centre left of the chord when it runs
                // counter-clockwise; a negative R asks for the long one.
                double side = (cw ? -1.0 : 1.0) * (cr > 0 ? 1.0 : -1.0);
                m.cx = m.from[0] + dx / 2 - side * h * dy / d;
                m.cy = m.from[1] + dy / 2 + side * h * dx / d;
                m.r = r;
                m.cw = cw;
                m.kind = MoveKind::arc;
            }
        } else if (has_i || has_j) {
            double r = std::hypot(ci, cj);
            if (r > 0) {
                m.cx = m.from[0] + ci;
                m.cy = m.from[1] + cj;
                m.r = r;
                m.cw = cw;
                // An end equal to the start is a full circle here; with R the same block would
                // give no arc, as the centre could lie in any direction.
                m.full = d == 0;
                m.kind = MoveKind::arc;
            }
        }
    }
    return m;
}

// The angle travelled from start to end, positive in either direction. From 90 degrees to 0 it is
// 90 clockwise, but 270 counter-clockwise, where the difference of -90 is brought up by a turn.
double arc_sweep(const Move &m) {
    if (m.full) return 2 * pi;
    double a0 = std::atan2(m.from[1] - m.cy, m.from[0] - m.cx);
    double a1 = std::atan2(m.to[1] - m.cy, m.to[0] - m.cx);
    double d = turn(m.cw ? a0 - a1 : a1 - a0);
    // Different end points may still lie in the same direction from the centre; the zero
    // difference is then taken as a whole turn, so a caller never gets a sweep of nothing.
    return d == 0 ? 2 * pi : d;
}

void Box::add(double x, double y) {
    // The first point sets both corners. Were it merged with the initial corners instead, the
    // origin could be counted in a drawing that never comes near it.
    if (empty) {
        x0 = x1 = x;
        y0 = y1 = y;
        empty = false;
        return;
    }
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
}

// Adds the end of a move, and for an arc also the points where it bulges furthest along the axes.
// The start is not added: it is the end of the move before, and the caller adds the very first
// position itself.
void box_add(Box &b, const Move &m) {
    b.add(m.to[0], m.to[1]);
    if (m.kind != MoveKind::arc) return;
    double a0 = std::atan2(m.from[1] - m.cy, m.from[0] - m.cx);
    double sweep = arc_sweep(m);
    for (int k = 0; k < 4; k++) {
        double phi = k * pi / 2;
        // The angle from the start to this axis direction, in the sense of travel; the arc passes
        // there when it is no more than the sweep. The counter-clockwise arc from (0,0) to (6,0)
        // round (3,4) sweeps about 74 degrees and meets its lowest point after 37, so (3,-1) is
        // added although both ends have Y 0.
        double rel = turn(m.cw ? a0 - phi : phi - a0);
        if (rel <= sweep) {
            static constexpr double c[4] = {1, 0, -1, 0}, s[4] = {0, 1, 0, -1};
            b.add(m.cx + m.r * c[k], m.cy + m.r * s[k]);
        }
    }
}

void Thinner::start(double x, double y) {
    have = true;
    cand = false;
    ax = x;
    ay = y;
}

// Takes the points of a polyline one by one and gives back those that must be kept. It holds the
// last point kept, a candidate for the next one, and the range of directions in which a line from
// the kept point still passes near what was skipped. True means that a kept point was stored in kx
// and ky; otherwise these are untouched.
bool Thinner::next(double x, double y, double *kx, double *ky) {
    if (!have) {
        start(x, y);
        return false;
    }
    auto first = [&](double d) {
        cand = true;
        cx = x;
        cy = y;
        ref = std::atan2(y - ay, x - ax);
        // The widest turn that keeps the line within tol of a point at distance d: with tol 0.1
        // and d 0.2 it is 30 degrees, and it shrinks as the point gets further away. The min keeps
        // the argument of asin within its domain.
        double half = std::asin(std::min(1.0, tol / d));
        lo = -half;
        hi = half;
        dmax = d;
    };
    double d = std::hypot(x - ax, y - ay);
    if (!cand) {
        // Points closer than tol to the kept one make no candidate; their direction would mean
        // little, and leaving them out moves the line by less than tol.
        if (d >= tol) first(d);
        return false;
    }
    // The difference is wrapped to at most half a turn either way. Without that, two nearly equal
    // directions on either side of pi would seem almost a full turn apart.
    double rel = std::remainder(std::atan2(y - ay, x - ax) - ref, 2 * pi);
    // The distance must not fall back by more than tol either: a path that returns along its own
    // line keeps its direction for a while, and its furthest point would be lost.
    if (d >= tol && d >= dmax - tol && rel >= lo && rel <= hi) {
        // The line from the last point kept to here still passes every point
        // between within tol: narrow the directions that keep it so.
        cx = x;
        cy = y;
        double half = std::asin(std::min(1.0, tol / d));
        lo = std::max(lo, rel - half);
        hi = std::min(hi, rel + half);
        dmax = std::max(dmax, d);
        return false;
    }
    *kx = ax = cx;
    *ky = ay = cy;
    cand = false;
    // The point that broke the run is measured anew from the point just kept and opens the next
    // run, unless it is too near to count.
    d = std::hypot(x - ax, y - ay);
    if (d >= tol) first(d);
    return true;
}

// Gives out the candidate still waiting, which next has not returned yet. It must be called before
// the path ends or goes on in another way, or the last stretch is missing. The point given becomes
// the start of what follows.
bool Thinner::finish(double *kx, double *ky) {
    if (!cand) return false;
    *kx = ax = cx;
    *ky = ay = cy;
    cand = false;
    return true;
}

// ---- The picture ----------------------------------------------------------

namespace {

// Apart for the colour-blind (Okabe and Ito), and one more.
constexpr const char *palette[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00",
                                   "#56B4E9", "#000000", "#F0E442", "#882255"};
// With nine colours the tenth part has the first one's again. The paths, labels and legend rows
// all index by the part's place in the list, which keeps their colours in step.
constexpr int colours = sizeof palette / sizeof palette[0];

// The page: A4 landscape in CSS pixels; the top view, the Z strip, the legend.
constexpr double page_w = 1122.52, page_h = 793.7;
constexpr double view_x = 64, view_y = 44, view_w = 716, view_h = 548;
constexpr double strip_x = 64, strip_y = 640, strip_w = 716, strip_h = 100;
constexpr double legend_x = 812, legend_y = 44, legend_w = 290, legend_h = 716;
constexpr int strip_columns = 1432; // two to a pixel
constexpr double tol = 0.1;         // a tenth of a pixel

// Number text for the SVG: at most two decimals, no trailing zeros.
void num(std::string &o, double v) {
    // "nan" or "inf" would not be a number to an SVG reader.
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    char *e = r.ptr;
    // There are always two decimals to strip, so the loop stops at the point at the latest and
    // 100.00 gives 100, not 1.
    while (e > buf && e[-1] == '0')
        e--;
    if (e > buf && e[-1] == '.') e--;
    if (e - buf == 2 && buf[0] == '-' && buf[1] == '0') { // "-0"
        buf[0] = '0';
        e = buf + 1;
    }
    o.append(buf, e);
}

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
            // A sequence cut off by the end of the text is not whole; the test of the length comes
            // before the bytes are looked at.
            bool ok = len && i + len <= t.size();
            for (std::size_t k = 1; ok && k < len; k++)
                ok = (static_cast<unsigned char>(t[i + k]) & 0xC0) == 0x80;
            // These four lead bytes allow only part of the usual range for the second byte. The
            // tests refuse overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF
            // (F4), which have no place in XML.
            if (ok && len == 3 && c == 0xE0) ok = static_cast<unsigned char>(t[i + 1]) >= 0xA0;
            if (ok && len == 3 && c == 0xED) ok = static_cast<unsigned char>(t[i + 1]) < 0xA0;
            if (ok && len == 4 && c == 0xF0) ok = static_cast<unsigned char>(t[i + 1]) >= 0x90;
            if (ok && len == 4 && c == 0xF4) ok = static_cast<unsigned char>(t[i + 1]) < 0x90;
            if (ok) {
                o.append(t.substr(i, len));
                i += len;
            } else {
                // Just the one byte is replaced, and reading resumes at the next, so good text
                // right after a broken sequence is kept.
                o += '?';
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
        default: o += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
        }
        i++;
    }
    return o;
}

// The blocks of a file, each handed to f(index, text), read as the
// preparation reads them. False, with errno, when it cannot be read.
template <class F> bool each_block(const std::string &input, F &&f) {
    errno = 0;
    // Opening a FIFO for reading would wait for a writer without O_NONBLOCK; this way the open
    // returns and the check for a regular file turns it down.
    int fd = ::open(dos_resolve(input).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        // errno is set after the close, which may change it. The same order is kept at the end of
        // the reading.
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    FdSource src(fd);
    BlockReader in(src);
    const Block *blocks;
    uint64_t index = 0;
    // The reader hands out blocks in batches; index runs on across them, so f sees the place in
    // the whole file, from 0.
    while (std::size_t k = in.next(blocks))
        for (std::size_t i = 0; i < k; i++)
            f(index++, blocks[i].text);
    ::close(fd);
    if (in.failed) {
        // A failure without a code of its own becomes EIO, so the caller has a reason to show.
        errno = in.err ? in.err : EIO;
        return false;
    }
    return true;
}

struct PartInfo {
    // The prepared part comes from outside; the N texts, the label's place and whether it is known
    // are filled in by the first reading of the program.
    PreparedPart p;
    std::string n_first, n_last;
    bool labelled = false;
    double lx = 0, ly = 0; // where the label goes: the part's first point (mm)
};

// A part's record in a spill: the fixed fields, then the two N texts.
struct PartFixed {
    // This record goes to the spill as raw bytes, so it may hold plain numbers only; the strings
    // follow it separately.
    uint64_t k, first_block, blocks, bytes, labelled;
    double lx, ly;
};

bool put_part(Spill &s, const PartInfo &pi) {
    PartFixed f{static_cast<uint64_t>(pi.p.k),
                pi.p.first_block,
                pi.p.blocks,
                pi.p.bytes,
                pi.labelled,
                pi.lx,
                pi.ly};
    return s.put(&f, sizeof f) && s.put_text(pi.n_first) && s.put_text(pi.n_last);
}

// Reads in the order in which put_part writes. False may mean the end of the records or a failed
// spill, so whoever loops on it has to ask no_room afterwards.
bool get_part(Spill &s, PartInfo &pi) {
    PartFixed f;
    if (!s.get(&f, sizeof f) || !s.get_text(pi.n_first) || !s.get_text(pi.n_last)) return false;
    pi.p = {static_cast<int>(f.k), f.first_block, f.blocks, f.bytes};
    pi.labelled = f.labelled != 0;
    pi.lx = f.lx, pi.ly = f.ly;
    return true;
}

// Whether a spill of parts failed, with errno set to why.
bool no_room(const Spill &s) {
    // The spill keeps the error of the call that failed; errno itself may have been overwritten by
    // work done since.
    if (s.failed()) errno = s.error().err;
    return s.failed();
}

// The parts of a spill in order, with a look at the next one's first block.
struct PartCursor {
    // The cursor moves the spill's own reading place, so nothing else may read that spill while
    // the cursor is in use.
    Spill &s;
    PartInfo cur, next;
    std::size_t index = 0; // cur's place, from 0
    bool has_next = false;
    explicit PartCursor(Spill &log) : s(log) {
        s.rewind();
        // With an empty spill this fails and cur keeps its defaults, which still makes one part to
        // work with.
        get_part(s, cur);
        has_next = get_part(s, next);
    }
    void step() {
        // The look-ahead becomes the current part, and the old one merely lends its storage to the
        // next record. Call this only when has_next is true, or a stale record becomes current.
        std::swap(cur, next);
        index++;
        has_next = get_part(s, next);
    }
};

// What the first reading finds: the parts, the extents, the notes.
struct Survey {
    Spill parts;
    uint64_t count = 0;
    uint64_t blocks = 0, binary = 0, faults = 0;
    Box box;
    double z0 = 0, z1 = 0;
    bool z_known = false;
    explicit Survey(std::size_t in_memory) : parts(in_memory) {}
};

// The first of two readings: it finds the extents needed for the scale before anything can be
// drawn, and copies the given parts to a new spill with their N ranges and label places added.
// Blocks and parts both come in file order, so one pass through each is enough.
Drawn survey(const std::string &input, PlotParts &given, Survey &sv) {
    if (no_room(given.log)) return Drawn::no_room;
    // With no part told, the cursor's one part holds every block.
    PartCursor part(given.log);
    MotionState ms;
    // The label goes where the part's first point is known: where it
    // starts, when the program has moved by then, else after its first
    // block that moves.
    auto label = [&ms](PartInfo &pi) {
        if (pi.labelled || !ms.moved) return;
        pi.labelled = true;
        pi.lx = ms.pos[0];
        pi.ly = ms.pos[1];
    };
    auto finish = [&sv](const PartInfo &pi) {
        put_part(sv.parts, pi);
        sv.count++;
    };
    static constexpr ScanLetters crossing("NGXYZABF");
    bool ok = each_block(input, [&](uint64_t i, std::string_view w) {
        // A loop, because several parts may begin at the same block; those without blocks of their
        // own are finished in passing. A part that starts at block 100 becomes current before
        // block 100 is read.
        while (part.has_next && i >= part.next.p.first_block) {
            finish(part.cur);
            part.step();
            label(part.cur);
        }
        PartInfo &cur = part.cur;
        scan_word(w, crossing, [&](char letter, std::string_view text) {
            if (letter != 'N') return;
            if (cur.n_first.empty()) cur.n_first = text;
            cur.n_last = text;
        });
        for (char c : w)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                sv.binary++;
                break;
            }
        bool was = ms.moved;
        Move m = motion_block(ms, w);
        label(cur);
        // The block that first gives a position yields no move to draw, so its point has to enter
        // the box here. A program that gives just one position still has a place on the page this
        // way.
        if (!was && ms.moved) sv.box.add(ms.pos[0], ms.pos[1]);
        if (m.kind != MoveKind::none) box_add(sv.box, m);
        if (ms.moved) {
            // The first height sets both ends of the range, so the initial zero does not pass for
            // a height of the program.
            if (!sv.z_known) sv.z0 = sv.z1 = ms.pos[2];
            sv.z0 = std::min(sv.z0, ms.pos[2]);
            sv.z1 = std::max(sv.z1, ms.pos[2]);
            sv.z_known = true;
        }
        sv.blocks = i + 1;
    });
    if (!ok) return Drawn::unread;
    // Parts told beyond the last block read (the program shrank since).
    finish(part.cur);
    while (part.has_next) {
        part.step();
        label(part.cur);
        finish(part.cur);
    }
    sv.faults = ms.faults;
    // The results of the single puts and gets are not looked at on the way; a spill that failed at
    // some point is noticed here.
    return no_room(given.log) || no_room(sv.parts) ? Drawn::no_room : Drawn::ok;
}

// One SVG path of a part: the thinned points as M, L and A commands.
struct PathOut {
    std::string d;
    Thinner t;
    char last = 0;
    bool drawn = false; // a line or an arc is in d, not only moves of the pen

    // Writes a command letter, or leaves it out where SVG lets the last one carry on: two lines in
    // a row give "M 0 0 L 10 0 10 5". M is written each time, since coordinates that follow an M
    // without a letter are taken as lines.
    void cmd(char c) {
        if (c != 'M') drawn = true;
        if (c != last || c == 'M' || c == 'A') {
            if (!d.empty()) d += ' ';
            d += c;
        }
        last = c;
    }
    void point(double x, double y) {
        d += ' ';
        num(d, x);
        d += ' ';
        num(d, y);
    }
    void flush() {
        double kx, ky;
        if (t.finish(&kx, &ky)) cmd('L'), point(kx, ky);
    }
    // The pen brought to (x, y): a new subpath unless it is there already.
    void at(double x, double y) {
        // A gap of up to tol is not seen as one, so rounding between moves does not split the
        // path.
        if (t.have && std::hypot(t.pen_x() - x, t.pen_y() - y) <= tol) return;
        flush();
        cmd('M');
        point(x, y);
        t.start(x, y);
    }
    void line(double x0, double y0, double x1, double y1) {
        at(x0, y0);
        double kx, ky;
        if (t.next(x1, y1, &kx, &ky)) cmd('L'), point(kx, ky);
    }
    void arc(double x0, double y0, double r, bool large, bool sweep, double x1, double y1) {
        at(x0, y0);
        // The arc starts where the path's text ends, so a line end still held back by the thinner
        // must be written first. Afterwards the thinner starts again from the arc's end.
        flush();
        cmd('A');
        // An SVG arc takes two radii, equal for a circle, then the rotation of its axes, here 0,
        // the flag for the large arc and the one for the direction.
        point(r, r);
        d += large ? " 0 1 " : " 0 0 ";
        d += sweep ? '1' : '0';
        point(x1, y1);
        t.start(x1, y1);
    }
};

struct Page {
    // From millimetres to page pixels. SVG's Y runs downwards, so heights are counted from the top
    // edge y1: with s 2, oy 44 and y1 100, a point at Y 90 lands at 64.
    double s = 1, ox = 0, oy = 0, x0 = 0, y1 = 0;
    double px(double x) const { return ox + (x - x0) * s; }
    double py(double y) const { return oy + (y1 - y) * s; }
};

// Both t and extra go into the markup as they are. Text taken from the program or a file name must
// have passed xml_text, and extra has to begin with a blank.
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
    // Without a spill to write to, the whole picture simply gathers in o.
    if (spill && o.size() >= (1u << 20)) {
        spill(o);
        o.clear();
    }
}

// A part's legend row: its number, its N range, its size.
std::string legend_row(const PartInfo &p) {
    std::string r = std::to_string(p.p.k) + "  ";
    if (p.n_first.empty())
        r += "—";
    else
        r += "N" + xml_text(p.n_first) + "–N" + xml_text(p.n_last);
    r += "  " + std::to_string(p.p.bytes) + " байт";
    return r;
}

// The legend: each part with its colour, its N range and its size, in as
// many columns as give the largest type.
void legend(std::string &o, Survey &sv, const PlotSpill &spill) {
    o += "<g id=\"legend\" fill=\"#222\">\n";
    text(o, legend_x, legend_y - 8, 12, "start", "Части: номер, кадры N, размер файла");
    // The rows are made twice, to size the type and to write them, rather
    // than held for a program of many thousands of parts.
    std::size_t longest = 1;
    PartInfo p;
    sv.parts.rewind();
    while (get_part(sv.parts, p))
        longest = std::max(longest, legend_row(p).size());
    std::size_t n = sv.count, best_c = 1;
    double best = 0;
    for (std::size_t c = 1; c <= std::min<std::size_t>(n, 64); c++) {
        // Rows needed for c columns, rounded up. The survey finishes at least one part, so neither
        // n nor the number of rows is zero.
        std::size_t r = (n + c - 1) / c;
        // The type is held by 11 pixels, by the height of a row at 1.3 lines, and by the width at
        // half the type size per byte, with room for the swatch. For 100 rows of 30 bytes one
        // column allows 5.5, two allow 8.4 and three 5.5, so two are taken.
        double f = std::min({11.0, legend_h / static_cast<double>(r) / 1.3,
                             (legend_w / c - 6) / (static_cast<double>(longest) * 0.5 + 1.6)});
        if (f > best) best = f, best_c = c;
    }
    std::size_t per = (n + best_c - 1) / best_c;
    double f = best, col_w = legend_w / best_c;
    sv.parts.rewind();
    // The rows fill a column from top to bottom before the next one begins.
    for (std::size_t i = 0; get_part(sv.parts, p); i++) {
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
        text(o, x + f * 1.4, y + f * 0.9, f, "start", legend_row(p), " class=\"entry\"");
        spill_some(o, spill);
    }
    o += "</g>\n";
}

std::string base_name(const std::string &path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Draws the program in two readings, the survey first and then the paths. Finished text leaves
// through spill in pieces, and what remains in o at the end is the tail, which the caller has to
// write after them. On any result but ok the text is incomplete.
Drawn plot_program(const std::string &input, PlotParts &parts, int32_t razch, std::string &o,
                   const PlotSpill &spill) {
    Survey sv(parts.log.limit());
    if (Drawn d = survey(input, parts, sv); d != Drawn::ok) return d;

    Page pg;
    double x0 = sv.box.x0, x1 = sv.box.x1, y0 = sv.box.y0, y1 = sv.box.y1;
    bool motion = !sv.box.empty;
    // A program that stays at one X or one Y has no span there; the small minimum keeps the
    // division finite.
    double span_x = std::max(x1 - x0, 1e-3), span_y = std::max(y1 - y0, 1e-3);
    if (motion) {
        // One scale serves both axes, so circles stay round, and the axis with room to spare is
        // centred. A box of 100 by 50 mm gives a scale of 7.16, ox 64 and oy 139.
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
    std::string title = "Программа " + base_name(input) + " · частей: " + std::to_string(sv.count) +
                        " · размер части " + part_size_name(razch) + " (" + std::to_string(razch) +
                        " символов)";
    if (!parts.w.empty()) title += " · W " + parts.w;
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
        // These attributes hold the mapping of the view, so a page coordinate can be turned back
        // into millimetres: X is x0 + (px - ox) / scale.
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

    // The strip has a fixed number of columns, each with its lowest and highest Z, so its size
    // does not grow with the program. A separate flag tells an empty column from one at Z 0.
    std::vector<float> zlo(strip_columns, 0), zhi(strip_columns, 0);
    std::vector<bool> zset(strip_columns, false);
    double blocks = static_cast<double>(std::max<uint64_t>(sv.blocks, 1));

    if (motion) {
        PartCursor part(sv.parts);
        PathOut feed, rapid;
        // The second reading starts from a fresh state, as the first did, and so comes to the same
        // moves.
        MotionState ms;
        // Writes the current part's paths and empties them for the next. It must run before the
        // cursor steps, as number and colour are taken from the current part. Rapid moves are
        // written first and lie under the feed path.
        auto end_part = [&] {
            feed.flush();
            rapid.flush();
            if (rapid.drawn) {
                o += "<path class=\"rapid\" stroke=\"#999\" stroke-width=\"0.6\" "
                     "stroke-dasharray=\"3 2\" d=\"";
                o += rapid.d;
                o += "\"/>\n";
            }
            const PartInfo &pi = part.cur;
            // A part without feed moves still gets a path element when its place is known: a bare
            // M at its label point.
            if (!feed.drawn && pi.labelled) {
                feed.d.clear();
                feed.cmd('M');
                feed.point(pg.px(pi.lx), pg.py(pi.ly));
            }
            if (!feed.d.empty()) {
                o += "<path class=\"part\" data-part=\"" + std::to_string(pi.p.k) + "\" stroke=\"";
                o += palette[part.index % colours];
                o += "\" stroke-width=\"2\" d=\"";
                o += feed.d;
                o += "\"/>\n";
            }
            feed = PathOut{};
            rapid = PathOut{};
            spill_some(o, spill);
        };
        bool ok = each_block(input, [&](uint64_t i, std::string_view w) {
            while (part.has_next && i >= part.next.p.first_block) {
                end_part();
                part.step();
            }
            Move m = motion_block(ms, w);
            if (ms.moved) {
                // The column is the block's share of the program: block 500 of 1000 falls into
                // column 716 of 1432. The limit below it guards the last column against rounding.
                auto c = static_cast<std::size_t>(static_cast<double>(i) / blocks * strip_columns);
                c = std::min<std::size_t>(c, strip_columns - 1);
                auto z = static_cast<float>(ms.pos[2]);
                if (!zset[c]) zlo[c] = zhi[c] = z, zset[c] = true;
                zlo[c] = std::min(zlo[c], z);
                zhi[c] = std::max(zhi[c], z);
            }
            if (m.kind == MoveKind::none) return;
            double ax = pg.px(m.from[0]), ay = pg.py(m.from[1]);
            double bx = pg.px(m.to[0]), by = pg.py(m.to[1]);
            PathOut &p = m.kind == MoveKind::rapid ? rapid : feed;
            // An arc with a radius under a tenth of a pixel looks the same as a line.
            if (m.kind != MoveKind::arc || m.r * pg.s < tol) {
                p.line(ax, ay, bx, by);
                return;
            }
            double r = m.r * pg.s;
            // Seen from above with Y up, clockwise is SVG's positive sweep.
            bool sweep = m.cw;
            if (m.full) {
                // A full circle is two halves, through the opposite point.
                double mx = 2 * pg.px(m.cx) - ax, my = 2 * pg.py(m.cy) - ay;
                // SVG leaves out an arc whose two ends coincide, so a circle in one piece would
                // vanish. Each half is exactly half a turn, where the large flag makes no
                // difference.
                p.arc(ax, ay, r, false, sweep, mx, my);
                p.arc(mx, my, r, false, sweep, bx, by);
                return;
            }
            double a = arc_sweep(m);
            // Ends that nearly meet may belong to a tiny arc or to an almost full circle. The
            // sweep tells them apart, and only the tiny one becomes a line.
            if (std::hypot(bx - ax, by - ay) < tol && a < pi) {
                p.line(ax, ay, bx, by);
                return;
            }
            p.arc(ax, ay, r, a > pi, sweep, bx, by);
        });
        if (!ok) return Drawn::unread;
        // The last part has no following block to close it, and parts that begin past the last
        // block read are written here as well.
        end_part();
        while (part.has_next) {
            part.step();
            end_part();
        }
    }
    o += "</g>\n";

    // Labels over the paths: each part's number at its first point.
    o += "<g id=\"labels\" font-size=\"9\" fill=\"#222\" stroke=\"#fff\" stroke-width=\"2.4\" "
         "paint-order=\"stroke\">\n";
    PartInfo pi;
    sv.parts.rewind();
    for (std::size_t k = 0; get_part(sv.parts, pi); k++) {
        if (!pi.labelled) continue;
        // A labelled part means that a position was known, so the box is not empty and the page's
        // scale has been set.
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
        // On a picture narrower than 130 pixels the two X texts would run into each other, so they
        // are turned outwards from their ticks.
        text(o, bx0, base + 15, 9, bx1 - bx0 < 130 ? "end" : "start", "X " + numtext(x0, 3),
             " stroke=\"none\" class=\"tick\"");
        text(o, bx1, base + 15, 9, bx1 - bx0 < 130 ? "start" : "end", "X " + numtext(x1, 3),
             " stroke=\"none\" class=\"tick\"");
        for (double by : {by0, by1})
            tick_line(o, view_x - 5, by, view_x, by);
        // The lower Y text moves further down when the two ticks are less than 20 pixels apart;
        // by0 is the greater of the two, as Y is turned over.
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
    if (sv.count > 1) {
        o += "<path class=\"bounds\" stroke=\"#bbb\" stroke-width=\"0.6\" d=\"";
        double last = -1;
        sv.parts.rewind();
        get_part(sv.parts, pi); // the first part's start is the strip's edge
        while (get_part(sv.parts, pi)) {
            double x = strip_x + static_cast<double>(pi.p.first_block) / blocks * strip_w;
            // Boundaries closer than a tenth of a pixel to the last one drawn are skipped, which
            // bounds the length of this path however many parts there are. The start value of -1
            // lies left of the strip, so the first boundary passes.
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
    if (sv.z_known) {
        double zs = strip_h / std::max(sv.z1 - sv.z0, 1e-3);
        // A flat Z is drawn through the middle of the strip. Otherwise the range fills the height:
        // from -5 to 15 the scale is 5, with 15 at the top edge and -5 at the bottom.
        double zbase = sv.z1 - sv.z0 < 1e-3 ? strip_y + strip_h / 2 : strip_y + strip_h;
        auto zy = [&](double z) { return zbase - (z - sv.z0) * zs; };
        o += "<path class=\"z\" stroke=\"#222\" stroke-width=\"0.8\" d=\"";
        char cmd = 'M';
        for (int c = 0; c < strip_columns; c++) {
            // Columns without a block are passed over, and the next L joins the neighbours across
            // them.
            if (!zset[c]) continue;
            double x = strip_x + (c + 0.5) * strip_w / strip_columns;
            o += cmd;
            num(o, x);
            o += ' ';
            // Within a column the line enters at the highest Z and drops to the lowest, so a short
            // plunge shows even when many blocks share the column.
            num(o, zy(zhi[c]));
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

    legend(o, sv, spill);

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
    // With a drawing the notes stand in the view's upper left corner; without one they are
    // centred, two of them at 308 and 328 around the middle at 318. In that case there is at least
    // the note on missing motion.
    double ny = motion ? view_y + 14 : view_y + view_h / 2 - 10 * (notes.size() - 1.0);
    for (const std::string &n : notes) {
        text(o, motion ? view_x + 6 : view_x + view_w / 2, ny, motion ? 10 : 14,
             motion ? "start" : "middle", n, " class=\"note\" fill=\"#B00020\"");
        ny += motion ? 13 : 20;
    }
    o += "</svg>\n";
    return no_room(sv.parts) ? Drawn::no_room : Drawn::ok;
}

namespace {

std::string reason(int err) {
    return err ? std::strerror(err) : "unknown error";
}

// Draws input into the file target, replaced in one step and written while
// it is drawn; *e is the errno of what failed.
Drawn draw_into(const std::string &input, PlotParts &parts, int32_t razch,
                const std::string &target, int *e) {
    DosReplacement r;
    Error we;
    if (!dos_replace_begin(r, target, &we)) {
        *e = errno;
        return Drawn::unwritten;
    }
    bool wrote = true;
    std::string svg;
    try {
        Drawn d = plot_program(input, parts, razch, svg, [&](const std::string &piece) {
            // After the first piece that fails no more are written, so we keeps the error of that
            // piece while the drawing runs to its end.
            if (wrote) wrote = dos_replace_write(r, piece, &we);
        });
        if (d != Drawn::ok) {
            *e = errno;
            return d;
        }
    } catch (const std::bad_alloc &) {
        // A picture is a help, never a reason to lose the work around it.
        *e = ENOMEM;
        return Drawn::no_room;
    }
    // The tail left in svg is written after the pieces, and the commit is reached only when all
    // the writes succeeded.
    if (!wrote || !dos_replace_write(r, svg, &we) || !dos_replace_commit(r, &we)) {
        *e = we.err ? we.err : EIO; // errno may have moved on since a piece failed
        return Drawn::unwritten;
    }
    return Drawn::ok;
}

} // namespace

// Draws into parts.svg and reports failure in words; why may be null when the caller does not want
// them.
bool plot_prepared(const std::string &input, PlotParts &parts, int32_t razch, std::string *why) {
    int e = 0;
    switch (draw_into(input, parts, razch, "parts.svg", &e)) {
    case Drawn::ok: return true;
    case Drawn::unread:
        if (why) *why = "cannot draw parts.svg: cannot read " + input + ": " + reason(e);
        break;
    case Drawn::no_room:
        if (why) *why = "cannot draw parts.svg: " + reason(e);
        break;
    case Drawn::unwritten:
        if (why) *why = "cannot write parts.svg: " + reason(e);
        break;
    }
    return false;
}

// Draws a program named on the command line, with its parts measured rather than written to disk.
// The result is an exit status, 0 or 1, and the target's name is printed only once the picture is
// in place.
int plot_batch(const std::string &file, const std::string &out, const std::string &w,
               int part_size_index, std::ostream &out_stream, std::ostream &err) {
    int32_t size = batch_part_size(part_size_index, err);
    if (size == 0) return 1;
    std::string target = out;
    if (target.empty()) {
        std::size_t slash = file.rfind('/'), dot = file.rfind('.');
        // A dot counts as the start of an extension only inside the last name and not at its
        // front: a/b.nc gives a/b.svg, while dir.d/prog gives dir.d/prog.svg and a/.nc gives
        // a/.nc.svg.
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
    // Device and inode are compared instead of names, so the input is recognised through a link or
    // another spelling of its path too. A target that cannot be looked up is taken as a different
    // file.
    if (stat(target.c_str(), &out_st) == 0 && out_st.st_dev == in_st.st_dev &&
        out_st.st_ino == in_st.st_ino) {
        err << "nclnk: " << target << " is the input file itself; it is not overwritten\n";
        return 1;
    }
    // The parts are those the preparation itself would cut, their sizes those
    // of its files: the engine runs with its outputs kept nowhere.
    PlotParts parts;
    parts.w = w.empty() ? "0" : w;
    ListingSink sink;
    // The parts arrive here one at a time while the program is measured, in the order the later
    // readings depend on.
    sink.part = [&parts](const PreparedPart &p) { parts.add(p); };
    PrepResult r = measure_program(file, parts.w, size, sink);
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
    int e = 0;
    switch (draw_into(file, parts, size, target, &e)) {
    case Drawn::ok: break;
    case Drawn::unread: err << "nclnk: cannot read " << file << ": " << reason(e) << "\n"; return 1;
    case Drawn::no_room:
        err << "nclnk: cannot draw " << target << ": " << reason(e) << "\n";
        return 1;
    case Drawn::unwritten:
        err << "nclnk: cannot write " << target << ": " << reason(e) << "\n";
        return 1;
    }
    out_stream << target << "\n";
    return 0;
}

void PlotParts::add(const PreparedPart &p) {
    // N range and label stay empty until the survey fills in its own copy. A put that fails here
    // is noticed when the survey first looks at this log.
    PartInfo pi;
    pi.p = p;
    put_part(log, pi);
}
