// One part's path in the picture's SVG: the page's numbers as text, and the
// path writer that leaves out a segment a later part draws again.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "prepare/plot_geometry.h"

namespace plot_path {

constexpr double tol = 0.1; // a tenth of a pixel

// Number text for the SVG: at most two decimals, no trailing zeros; put
// at out (room for 64 characters), its end returned.
inline char *num_at(char *out, double v) {
    if (!std::isfinite(v)) v = 0;
    // The page's numbers are hundredths of a pixel: as a rounded integer
    // they print without the general conversion (an exact tie may round the
    // other way, a hundredth of a pixel apart).
    if (std::fabs(v) < 1e12) {
        double c = v * 100;
        auto h = static_cast<int64_t>(c < 0 ? c - 0.5 : c + 0.5); // half away from zero
        if (h == 0) return *out = '0', out + 1;
        char buf[32], *e = buf + sizeof buf, *p = e;
        uint64_t u = h < 0 ? 0 - static_cast<uint64_t>(h) : static_cast<uint64_t>(h);
        unsigned frac = static_cast<unsigned>(u % 100);
        u /= 100;
        if (frac) {
            if (frac % 10) *--p = static_cast<char>('0' + frac % 10);
            *--p = static_cast<char>('0' + frac / 10);
            *--p = '.';
        }
        do
            *--p = static_cast<char>('0' + u % 10);
        while (u /= 10);
        if (h < 0) *--p = '-';
        std::memcpy(out, p, static_cast<std::size_t>(e - p));
        return out + (e - p);
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    char *e = r.ptr;
    while (e > buf && e[-1] == '0')
        e--;
    if (e > buf && e[-1] == '.') e--;
    if (e - buf == 2 && buf[0] == '-' && buf[1] == '0') { // "-0"
        buf[0] = '0';
        e = buf + 1;
    }
    std::memcpy(out, buf, static_cast<std::size_t>(e - buf));
    return out + (e - buf);
}

inline void num(std::string &o, double v) {
    char buf[64];
    o.append(buf, static_cast<std::size_t>(num_at(buf, v) - buf));
}

// The segments drawn so far, the parts taken from the last back, each with
// the part that drew it: an earlier part's copy lies under that one, stroke
// for stroke, and is left out. A fixed table, so memory stays bounded; a
// segment that finds no room is drawn every time. A slot of eight bytes
// holds the key's low bits (its high ones chose the slot) and the part
// modulo 2^20: half the bytes the table's random reads go over. (Parts 2^20
// apart that seem one only draw a segment once more, never leave one out.)
struct Owners {
    static constexpr std::size_t size = std::size_t{1} << 16;
    static constexpr unsigned part_bits = 20;
    static constexpr uint64_t print_mask = (uint64_t{1} << (64 - part_bits)) - 1;
    std::vector<uint64_t> slots = std::vector<uint64_t>(size); // 0: free
    std::size_t used = 0;

    // Whether part draws the segment of key: not when a later part drew it.
    bool draws(uint64_t key, uint32_t part) {
        uint64_t print = (key & print_mask) | 1;
        uint64_t mine = print | uint64_t{part & ((1u << part_bits) - 1)} << (64 - part_bits);
        for (std::size_t i = static_cast<std::size_t>(key >> 48);; i = (i + 1) & (size - 1)) {
            if (!slots[i]) {
                if (used < size / 4 * 3) slots[i] = mine, used++;
                return true;
            }
            if ((slots[i] & print_mask) == print) return slots[i] == mine;
        }
    }
};

// A page number in hundredths, as num_at writes it; false where it writes
// it otherwise.
inline bool hundredths(double v, int64_t &h) {
    if (!std::isfinite(v)) v = 0;
    if (std::fabs(v) >= 1e12) return false;
    double c = v * 100;
    h = static_cast<int64_t>(c < 0 ? c - 0.5 : c + 0.5);
    return true;
}

// Two words folded through their full product: three such in parallel and
// one over them make a key in a few multiplications, not a chain of six.
inline uint64_t fold(uint64_t a, uint64_t b) {
    unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}

// One SVG path of a part: the thinned points as M, L and A commands. The
// segments go out as a stream (the start of each is where the last one
// ended, or where the pen was moved); a segment that a later part drew
// already (owners) is left out, and the pen moved past it.
struct PathOut {
    std::string d;
    Thinner t;
    char last = 0;
    bool drawn = false; // a line or an arc is in d, not only moves of the pen
    bool lead = false;  // d ends in a command letter: a number needs no space before it
    // The segments drawn by later parts, when set.
    Owners *owners = nullptr;
    bool dashed = false;
    uint32_t part = 0;

    struct Segment {
        bool arc = false, large = false, sweep = false;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0, r = 0;
    };
    double lx = 0, ly = 0; // the end of the stream so far
    bool fresh = true;     // the pen was moved since the last segment
    bool moved = false;
    double mx = 0, my = 0; // the first place the pen was moved to
    bool written = false;  // d's pen is at (wx, wy)
    int64_t wx = 0, wy = 0;
    Segment pend; // a dashed subpath's first segment
    bool pending = false;

    // The shortest form the path grammar reads: no space beside a command
    // letter, one between numbers (the paths make most of the picture's bytes).
    void cmd(char c) {
        if (c != 'M') drawn = true;
        if (c != last || c == 'M' || c == 'A') {
            d += c;
            lead = true;
        }
        last = c;
    }
    void point(double x, double y) {
        char buf[130], *p = buf;
        if (!lead) *p++ = ' ';
        lead = false;
        p = num_at(p, x);
        *p++ = ' ';
        p = num_at(p, y);
        d.append(buf, static_cast<std::size_t>(p - buf));
    }

    void write(const Segment &s) {
        int64_t hx = 0, hy = 0;
        bool exact = hundredths(s.x0, hx) && hundredths(s.y0, hy);
        if (!written || !exact || hx != wx || hy != wy) cmd('M'), point(s.x0, s.y0);
        if (s.arc) {
            cmd('A');
            point(s.r, s.r);
            d += s.large ? " 0 1 " : " 0 0 ";
            d += s.sweep ? '1' : '0';
        } else {
            cmd('L');
        }
        point(s.x1, s.y1);
        written = hundredths(s.x1, wx) && hundredths(s.y1, wy);
    }
    // The segment's identity as written: its numbers and kind (a line of
    // solid stroke either way round).
    bool key(const Segment &s, uint64_t &k) const {
        int64_t a[5];
        if (!hundredths(s.x0, a[0]) || !hundredths(s.y0, a[1]) || !hundredths(s.x1, a[2]) ||
            !hundredths(s.y1, a[3]) || !hundredths(s.r, a[4]))
            return false;
        if (!s.arc && !dashed && (a[2] < a[0] || (a[2] == a[0] && a[3] < a[1])))
            std::swap(a[0], a[2]), std::swap(a[1], a[3]);
        auto u = [&](int i) { return static_cast<uint64_t>(a[i]); };
        uint64_t kind = (dashed ? 8u : 0u) + s.arc + 2 * s.large + 4 * s.sweep;
        k = fold(u(0) ^ 0xA0761D6478BD642Fu, u(1) ^ 0xE7037ED1A0B428DBu) ^
            fold(u(2) ^ 0x8EBC6AF09C88C6E3u, u(3) ^ 0x589965CC75374CC3u) ^
            fold(u(4) ^ 0x1D8E4E27C47D124Fu, kind ^ 0xEB44ACCAB455D165u);
        k = fold(k ^ 0xA0761D6478BD642Fu, 0xE7037ED1A0B428DBu);
        return true;
    }
    void decide(const Segment &s) {
        uint64_t k;
        if (!owners || !key(s, k) || owners->draws(k, part)) write(s);
    }
    // A dashed subpath's dashes run on from its start: only a subpath of
    // one segment is the same as another's, so only such a one is left out.
    void end_lone() {
        if (pending) decide(pend);
        pending = false;
    }
    // The next segment, from the end of the last. (Its fields come one by
    // one, never as a copy of a Segment just made: a copy's wide loads from
    // its narrow stores wait for them.)
    void segment(bool arc, bool large, bool sweep, double r, double x1, double y1) {
        Segment s;
        s.arc = arc, s.large = large, s.sweep = sweep;
        s.x0 = lx, s.y0 = ly, s.x1 = x1, s.y1 = y1, s.r = r;
        bool first = fresh;
        fresh = false;
        if (!dashed) {
            decide(s);
        } else if (pending) {
            write(pend);
            pending = false;
            write(s);
        } else if (first) {
            pend.arc = arc, pend.large = large, pend.sweep = sweep;
            pend.x0 = lx, pend.y0 = ly, pend.x1 = x1, pend.y1 = y1, pend.r = r;
            pending = true;
        } else {
            write(s);
        }
        lx = x1, ly = y1;
    }
    void move(double x, double y) {
        end_lone();
        lx = x, ly = y;
        fresh = true;
        if (!moved) moved = true, mx = x, my = y;
    }

    void flush() {
        double kx, ky;
        if (t.finish(&kx, &ky)) to(kx, ky);
    }
    // The end of the part's path.
    void done() {
        flush();
        end_lone();
    }
    void to(double x, double y) { segment(false, false, false, 0, x, y); }
    // The pen brought to (x, y): a new subpath unless it is there already.
    void at(double x, double y) {
        double dx = t.pen_x() - x, dy = t.pen_y() - y;
        if (t.have && dx * dx + dy * dy <= tol * tol) return;
        flush();
        move(x, y);
        t.start(x, y);
    }
    void line(double x0, double y0, double x1, double y1) {
        at(x0, y0);
        double kx, ky;
        if (t.next(x1, y1, &kx, &ky)) to(kx, ky);
    }
    void arc(double x0, double y0, double r, bool large, bool sweep, double x1, double y1) {
        at(x0, y0);
        flush();
        segment(true, large, sweep, r, x1, y1);
        t.start(x1, y1);
    }
};

} // namespace plot_path
