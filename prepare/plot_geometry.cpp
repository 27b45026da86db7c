// The picture's geometry and the record of a reading (see plot_geometry.h).
#include "prepare/plot_geometry.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "prepare/prep_cut.h"

namespace {

constexpr double pi = 3.14159265358979323846;

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// (NaN is no size, so it fails the test: no test of its own.)
bool in_range(double v) {
    return std::fabs(v) <= plot_limit;
}

// An angle brought into [0, 2 pi).
double turn(double a) {
    a = std::fmod(a, 2 * pi);
    return a < 0 ? a + 2 * pi : a;
}

} // namespace

Move motion_block(MotionState &s, std::string_view block) {
    BlockValues v;
    scan_values(block, v);
    return motion_step(s, block, v);
}

namespace {

// The code of a G text after its letter as a whole number: one to three
// digits at once (the usual "1", "01", "90"), any other text by its value;
// -1 for a value that is no whole number up to 999.
int g_code(std::string_view t) {
    unsigned c = 0;
    if (t.size() <= 3) {
        for (char ch : t) {
            if (!digit(ch)) goto other;
            c = c * 10 + static_cast<unsigned>(ch - '0');
        }
        return static_cast<int>(c);
    }
other:
    double v = value_of(t);
    return v >= 0 && v <= 999 && v == std::floor(v) ? static_cast<int>(v) : -1;
}

// What a G word does to the state; false for a dwell or a setting, whose
// addresses are no position. motion: the block's own motion.
bool g_word(MotionState &s, std::string_view g, int &motion) {
    if (g.size() < 2 || !digit(g[1])) return true;
    switch (int code = g_code(g.substr(1))) {
    case 0:
    case 1:
    case 2:
    case 3: s.motion = motion = code; break;
    case 17:
    case 18:
    case 19: s.plane = code; break;
    case 90: s.incremental = false; break;
    case 91: s.incremental = true; break;
    case 4:
    case 10:
    case 92: return false;
    case 28:
    case 30:
    case 53: motion = 0; break; // a move of its own at rapid, the modal motion kept
    default: break;
    }
    return true;
}

// The centre of an arc as a block names it: I J and R, each when it stands.
struct Centre {
    bool has_i = false, has_j = false, has_r = false;
    double i = 0, j = 0, r = 0;
};

Centre centre_of(std::string_view block) {
    Centre c;
    static constexpr ScanLetters letters("IJKR");
    scan_word(block, letters, [&](char letter, std::string_view text) {
        switch (letter) {
        case 'I': c.has_i = true, c.i = coarse_value(text); break;
        case 'J': c.has_j = true, c.j = coarse_value(text); break;
        case 'R': c.has_r = true, c.r = coarse_value(text); break;
        default: break;
        }
    });
    return c;
}

bool in_range(const Centre &c) {
    return (!c.has_i || in_range(c.i)) && (!c.has_j || in_range(c.j)) &&
           (!c.has_r || in_range(c.r));
}

// The arc of m (from and to set) for a motion of 2 or 3 in the XY plane.
void arc_of(Move &m, int motion, const Centre &c) {
    bool cw = motion == 2;
    double dx = m.to[0] - m.from[0], dy = m.to[1] - m.from[1];
    double d = std::hypot(dx, dy);
    if (c.has_r) {
        if (d > 0 && c.r != 0) {
            double r = std::fabs(c.r);
            double h2 = r * r - d * d / 4;
            double h = h2 > 0 ? std::sqrt(h2) : 0;
            if (r < d / 2) r = d / 2;
            // The short arc has its centre left of the chord when it runs
            // counter-clockwise; a negative R asks for the long one.
            double side = (cw ? -1.0 : 1.0) * (c.r > 0 ? 1.0 : -1.0);
            m.cx = m.from[0] + dx / 2 - side * h * dy / d;
            m.cy = m.from[1] + dy / 2 + side * h * dx / d;
            m.r = r;
            m.cw = cw;
            m.full = false;
            m.kind = MoveKind::arc;
        }
    } else if (c.has_i || c.has_j) {
        double r = std::hypot(c.i, c.j);
        if (r > 0) {
            m.cx = m.from[0] + c.i;
            m.cy = m.from[1] + c.j;
            m.r = r;
            m.cw = cw;
            m.full = d == 0;
            m.kind = MoveKind::arc;
        }
    }
}

// motion_step into m, which keeps what the move does not set: its kind
// always, from and to when it moves, the arc's fields for an arc. (A fresh
// Move per block costs its clearing at every block.) The position is taken
// into locals: through the references each store would be read back.
void step_into(MotionState &s, std::string_view block, const BlockValues &bv, Move &m) {
    m.kind = MoveKind::none;
    // The letters and their order are the preparation's: so are the values.
    const unsigned found = bv.found;
    int motion = s.motion;
    if ((found & BlockValues::has_g) && !g_word(s, bv.g, motion)) return;
    if (!(found & 7)) return;

    const bool inc = s.incremental;
    const double x0 = s.pos[0], y0 = s.pos[1], z0 = s.pos[2];
    double x = x0, y = y0, z = z0;
    if (found & 1) {
        double v = coarse_value(bv.v[0]);
        x = inc ? x0 + v : v;
    }
    if (found & 2) {
        double v = coarse_value(bv.v[1]);
        y = inc ? y0 + v : v;
    }
    if (found & 4) {
        double v = coarse_value(bv.v[2]);
        z = inc ? z0 + v : v;
    }
    // Most blocks name no centre: the scan for one only where a letter of it stands.
    Centre c;
    if (bv.marks & BlockValues::centre) [[unlikely]]
        c = centre_of(block);
    if (!(in_range(x) & in_range(y) & in_range(z) & in_range(c))) {
        s.faults++;
        return;
    }
    m.from[0] = x0, m.from[1] = y0, m.from[2] = z0;
    m.to[0] = x, m.to[1] = y, m.to[2] = z;
    s.pos[0] = x, s.pos[1] = y, s.pos[2] = z;
    bool first = !s.moved;
    s.moved = true;
    if (first) return; // where the tool was before is not known: nothing to draw

    m.kind = motion == 0 ? MoveKind::rapid : MoveKind::line;
    if ((motion == 2 || motion == 3) && s.plane == 17) [[unlikely]]
        arc_of(m, motion, c);
}

} // namespace

Move motion_step(MotionState &s, std::string_view block, const BlockValues &bv) {
    Move m;
    step_into(s, block, bv, m);
    return m;
}

double arc_sweep(const Move &m) {
    if (m.full) return 2 * pi;
    double a0 = std::atan2(m.from[1] - m.cy, m.from[0] - m.cx);
    double a1 = std::atan2(m.to[1] - m.cy, m.to[0] - m.cx);
    double d = turn(m.cw ? a0 - a1 : a1 - a0);
    return d == 0 ? 2 * pi : d;
}

void box_add(Box &b, const Move &m) {
    b.add(m.to[0], m.to[1]);
    if (m.kind != MoveKind::arc) return;
    double a0 = std::atan2(m.from[1] - m.cy, m.from[0] - m.cx);
    double sweep = arc_sweep(m);
    for (int k = 0; k < 4; k++) {
        double phi = k * pi / 2;
        double rel = turn(m.cw ? a0 - phi : phi - a0);
        if (rel <= sweep) {
            static constexpr double c[4] = {1, 0, -1, 0}, s[4] = {0, 1, 0, -1};
            b.add(m.cx + m.r * c[k], m.cy + m.r * s[k]);
        }
    }
}

// ---- The record -------------------------------------------------------------

namespace {

// A part's record in a spill, all of one size so that part i is found at
// once; its two N texts in another spill from names_at.
struct PartFixed {
    uint64_t k, first_block, blocks, bytes, labelled, elements, path_at, path_bytes, names_at;
    double lx, ly, from_x, from_y;
};

// An element in a spill: a byte of its kind and flags, its end, and for an
// arc its centre and radius. Each coordinate of the end goes as a float
// where a float holds it exactly (the usual program's values in binary
// fractions do), else as a double: the record's bytes are most of the
// picture's file traffic.
enum : uint8_t { head_cw = 4, head_full = 8, head_x_float = 16, head_y_float = 32 };

bool is_arc(PathElement::Kind k) {
    return k == PathElement::feed_arc;
}

// Appends v at p, as a float when that is exact; returns the end and sets flag in *head.
char *coordinate(char *p, double v, uint8_t flag, uint8_t *head) {
    auto f = static_cast<float>(v);
    if (static_cast<double>(f) == v) {
        std::memcpy(p, &f, sizeof f);
        *head |= flag;
        return p + sizeof f;
    }
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}

// An element through get(p, n), which gives the next n bytes.
template <class Get> bool read_element(Get &&get, PathElement &e) {
    uint8_t head;
    auto coordinate = [&](uint8_t flag, double &v) {
        if (head & flag) {
            float f;
            if (!get(&f, sizeof f)) return false;
            v = f;
            return true;
        }
        return get(&v, sizeof v);
    };
    if (!get(&head, 1) || !coordinate(head_x_float, e.x) || !coordinate(head_y_float, e.y))
        return false;
    e.kind = static_cast<PathElement::Kind>(head & 3);
    e.cw = head & head_cw, e.full = head & head_full;
    if (is_arc(e.kind)) {
        double c[3];
        if (!get(c, sizeof c)) return false;
        e.cx = c[0], e.cy = c[1], e.r = c[2];
    }
    return true;
}

// A block number is its digits: a comment after them ("N05(...)") is none of it.
std::string_view n_digits(std::string_view t) {
    std::size_t e = 0;
    while (e < t.size() && digit(t[e]))
        e++;
    return t.substr(0, e);
}

// The N numbers of a block (the digits of its N words) as the crossing scan ("NGXYZABF") finds
// them: the first that is not empty (else empty) and the last, each a text whose leading digits
// are the number (n_digits takes them, once a part needs them); false when there is none. The
// scan's marks tell whether an N stands after the first byte.
bool n_texts(std::string_view w, const BlockValues &v, std::string_view &first,
             std::string_view &last) {
    if (!(v.marks & BlockValues::late_n)) {
        // The usual block: the scan's first round takes it, and no other.
        if (w.size() < 2 || w[0] != 'N' || !digit(w[1])) return false;
        first = last = w.substr(1);
        return true;
    }
    static constexpr ScanLetters crossing("NGXYZABF");
    bool found = false;
    scan_word(w, crossing, [&](char letter, std::string_view text) {
        if (letter != 'N' || n_digits(text).empty()) return;
        if (first.empty()) first = text;
        last = text;
        found = true;
    });
    return found;
}

} // namespace

PlotRecord::PlotRecord(std::size_t in_memory)
    : parts_(in_memory), path_(in_memory), names_(in_memory), zlo_(buckets, 1), zhi_(buckets, 0) {
    cur_.p.k = 1;
}

// The label goes where the part's first point is known: where it starts,
// when the program has moved by then, else after its first block that moves.
void PlotRecord::label() {
    if (cur_.labelled || !ms_.moved) return;
    cur_.labelled = true;
    cur_.lx = ms_.pos[0];
    cur_.ly = ms_.pos[1];
}

// Fine enough that no thinning shows at the page's final scale, which is
// never above the scale of the extents so far: half the picture's own
// tolerance of a tenth of a pixel.
void PlotRecord::retune() {
    if (box.empty) return;
    double s = std::min(view_w / std::max(box.x1 - box.x0, 1e-3),
                        view_h / std::max(box.y1 - box.y0, 1e-3));
    tol_ = 0.05 / s;
    run_.tune(tol_);
}

void PlotRecord::put(const PathElement &e) {
    char b[1 + 5 * sizeof(double)];
    auto head = static_cast<uint8_t>(e.kind | (e.cw ? head_cw : 0) | (e.full ? head_full : 0));
    char *p = coordinate(b + 1, e.x, head_x_float, &head);
    p = coordinate(p, e.y, head_y_float, &head);
    if (is_arc(e.kind)) {
        for (double v : {e.cx, e.cy, e.r}) {
            std::memcpy(p, &v, sizeof v);
            p += sizeof v;
        }
    }
    b[0] = static_cast<char>(head);
    // The usual sizes each as a constant: a copy of its own, no call.
    switch (std::size_t n = static_cast<std::size_t>(p - b)) {
    case 9: path_.put(b, 9); break;
    case 13: path_.put(b, 13); break;
    default: path_.put(b, n); break;
    }
    cur_.elements++;
    end_x_ = e.x, end_y_ = e.y;
}

void PlotRecord::end_run() {
    double x, y;
    if (run_kind_ != PathElement::origin && run_.finish(&x, &y)) {
        PathElement e;
        e.kind = run_kind_;
        e.x = x, e.y = y;
        put(e);
    }
    run_kind_ = PathElement::origin;
    run_.have = false;
}

void PlotRecord::line_to(PathElement::Kind kind, const Move &m) {
    double x = m.to[0], y = m.to[1];
    if (kind != run_kind_) {
        end_run();
        run_kind_ = kind;
        run_.start(m.from[0], m.from[1]);
    }
    double kx, ky;
    if (run_.next(x, y, &kx, &ky)) {
        PathElement e;
        e.kind = kind;
        e.x = kx, e.y = ky;
        put(e);
    }
}

namespace {

// Twice as many blocks a bucket of the strip until block has one: each pair
// of buckets becomes one. (An empty bucket, low above high, takes nothing
// from the other.)
void widen(std::vector<float> &zlo, std::vector<float> &zhi, unsigned &shift, uint64_t block) {
    const std::size_t buckets = zlo.size();
    while ((block >> shift) >= buckets) {
        for (std::size_t i = 0; i < buckets / 2; i++) {
            std::size_t a = 2 * i, b = a + 1;
            bool has_a = zlo[a] <= zhi[a], has_b = zlo[b] <= zhi[b];
            float lo = !has_a ? zlo[b] : !has_b ? zlo[a] : std::min(zlo[a], zlo[b]);
            float hi = !has_a ? zhi[b] : !has_b ? zhi[a] : std::max(zhi[a], zhi[b]);
            zlo[i] = lo, zhi[i] = hi;
        }
        std::fill(zlo.begin() + buckets / 2, zlo.end(), 1.0f);
        std::fill(zhi.begin() + buckets / 2, zhi.end(), 0.0f);
        shift++;
    }
}

} // namespace

// The widening is apart: the rest, at every block, goes inline.
void PlotRecord::add_z(uint64_t block, double z) {
    if ((block >> bucket_shift_) >= buckets) [[unlikely]]
        widen(zlo_, zhi_, bucket_shift_, block);
    std::size_t b = static_cast<std::size_t>(block >> bucket_shift_);
    auto f = static_cast<float>(z);
    float &lo = zlo_[b], &hi = zhi_[b];
    if (lo > hi) {
        lo = hi = f;
    } else {
        // Stored only when it changes: most blocks stay inside.
        if (f < lo) lo = f;
        if (f > hi) hi = f;
    }
}

void PlotRecord::block(std::string_view w, const BlockValues &v) {
    uint64_t i = blocks++;
    std::string_view n0, n1;
    if (n_texts(w, v, n0, n1)) {
        if (cur_.n_first.empty()) cur_.n_first = n_digits(n0);
        n_last_ = n1;
    }
    if (v.marks & BlockValues::control) binary++;
    bool was = ms_.moved;
    Move &m = move_;
    step_into(ms_, w, v, m);
    label();
    if (!was && ms_.moved) {
        box.add(ms_.pos[0], ms_.pos[1]);
        PathElement e; // where the tool is first known to be
        e.x = ms_.pos[0], e.y = ms_.pos[1];
        end_run();
        put(e);
        retune();
    }
    if (m.kind != MoveKind::none) {
        // Most moves stay inside the extents so far.
        if (m.kind == MoveKind::arc || !box.holds(m.to[0], m.to[1])) {
            box_add(box, m);
            retune();
        }
        if (m.kind == MoveKind::arc) {
            end_run();
            PathElement e;
            e.kind = PathElement::feed_arc; // an arc is a feed move
            e.cw = m.cw, e.full = m.full;
            e.x = m.to[0], e.y = m.to[1];
            e.cx = m.cx, e.cy = m.cy, e.r = m.r;
            put(e);
        } else {
            line_to(m.kind == MoveKind::rapid ? PathElement::rapid_line : PathElement::feed_line,
                    m);
        }
    }
    if (ms_.moved) {
        double z = ms_.pos[2];
        add_z(i, z);
        if (!z_known) {
            z0 = z1 = z;
            z_known = true;
        } else {
            if (z < z0) z0 = z;
            if (z > z1) z1 = z;
        }
    }
    faults = ms_.faults;
}

void PlotRecord::settle() {
    if (n_last_.data()) cur_.n_last = n_digits(n_last_);
    n_last_ = {};
}

void PlotRecord::part(const PreparedPart &p) {
    settle();
    end_run();
    cur_.p = p;
    uint64_t path_end = path_.size();
    PartFixed f{static_cast<uint64_t>(p.k),
                p.first_block,
                p.blocks,
                p.bytes,
                cur_.labelled,
                cur_.elements,
                path_at_,
                path_end - path_at_,
                names_.size(),
                cur_.lx,
                cur_.ly,
                from_x_,
                from_y_};
    parts_.put(&f, sizeof f);
    names_.put_text(cur_.n_first);
    names_.put_text(cur_.n_last);
    path_at_ = path_end;
    from_x_ = end_x_, from_y_ = end_y_;
    parts++;
    cur_ = PartInfo{};
    cur_.p.k = p.k + 1;
    cur_.p.first_block = p.first_block + p.blocks;
    label();
    retune();
}

bool PlotRecord::rewind() {
    return parts_.rewind() && path_.rewind() && names_.rewind();
}

namespace {

PartInfo info_of(const PartFixed &f) {
    PartInfo pi;
    pi.p = {static_cast<int>(f.k), f.first_block, f.blocks, f.bytes};
    pi.labelled = f.labelled != 0;
    pi.lx = f.lx, pi.ly = f.ly;
    pi.elements = f.elements;
    pi.path_at = f.path_at, pi.path_bytes = f.path_bytes;
    pi.from_x = f.from_x, pi.from_y = f.from_y;
    return pi;
}

} // namespace

bool PlotRecord::next_part(PartInfo &pi) {
    PartFixed f;
    if (!parts_.get(&f, sizeof f)) return false;
    pi = info_of(f);
    return names_.get_text(pi.n_first) && names_.get_text(pi.n_last);
}

bool PlotRecord::next_element(PathElement &e) {
    return read_element([&](void *p, std::size_t n) { return path_.get(p, n); }, e);
}

bool PlotRecord::element_in(std::string_view &bytes, PathElement &e) {
    return read_element(
        [&](void *p, std::size_t n) {
            if (bytes.size() < n) return false;
            std::memcpy(p, bytes.data(), n);
            bytes.remove_prefix(n);
            return true;
        },
        e);
}

bool PlotRecord::part_at(uint64_t i, PartInfo &pi) {
    PartFixed f;
    if (!parts_.read_at(i * sizeof f, &f, sizeof f)) return false;
    pi = info_of(f);
    uint64_t at = f.names_at;
    for (std::string *t : {&pi.n_first, &pi.n_last}) {
        uint32_t n;
        if (!names_.read_at(at, &n, sizeof n)) return false;
        t->resize(n);
        if (!names_.read_at(at + sizeof n, t->data(), n)) return false;
        at += sizeof n + n;
    }
    return true;
}

bool PlotRecord::path_of(const PartInfo &pi, std::string &bytes) {
    bytes.resize(static_cast<std::size_t>(pi.path_bytes));
    return path_.read_at(pi.path_at, bytes.data(), bytes.size());
}

Status PlotRecord::room() const {
    for (const Spill *s : {&parts_, &path_, &names_})
        if (s->failed()) return s->error();
    return {};
}

void PlotRecord::strip(std::vector<float> &lo, std::vector<float> &hi) const {
    lo.assign(strip_columns, 1);
    hi.assign(strip_columns, 0);
    double all = static_cast<double>(std::max<uint64_t>(blocks, 1));
    auto column = [&](uint64_t i) {
        auto c = static_cast<std::size_t>(static_cast<double>(i) / all * strip_columns);
        return std::min<std::size_t>(c, strip_columns - 1);
    };
    for (std::size_t b = 0; b < buckets; b++) {
        if (zlo_[b] > zhi_[b]) continue;
        uint64_t first = b << bucket_shift_;
        uint64_t last = std::min<uint64_t>((b + 1) << bucket_shift_, blocks) - 1;
        // A bucket across two columns gives its range to both.
        for (std::size_t c = column(first); c <= column(last); c++) {
            if (lo[c] > hi[c]) lo[c] = zlo_[b], hi[c] = zhi_[b];
            lo[c] = std::min(lo[c], zlo_[b]);
            hi[c] = std::max(hi[c], zhi_[b]);
        }
    }
}

PrepResult record_program(const std::string &input, const std::string &w, int32_t razch,
                          PlotRecord &record) {
    return measure_program(input, w, razch, {}, &record);
}
