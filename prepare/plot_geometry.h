// The picture's geometry: the motion of a part program as the preparation
// reads it (the same blocks, the same scanner and running values), arcs,
// extents and the thinning of points; and the record of a preparation's
// reading that the picture is drawn from (PlotRecord), made in the same
// reading as the parts.
//
// The record keeps, for each part, its number, blocks and bytes as the
// preparation cut it, its N range, where its label goes, and its path: the
// moves in the program's own units, lines of one kind run together and
// thinned to what can show on the page (the page's scale is never larger
// than that of the extents met so far). The parts and the paths go to
// spills, so memory stays small for a program of any size and any number of
// parts; the Z strip is kept in a fixed number of buckets of blocks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spill.h"
#include "prepare/prepare.h"

// Coordinates whose size is beyond this (mm) are taken as a fault of the
// program: the block is not drawn and the position stays.
constexpr double plot_limit = 1e6;

enum class MoveKind : uint8_t { none, rapid, line, arc };

struct Move {
    MoveKind kind = MoveKind::none;
    double from[3] = {0, 0, 0}, to[3] = {0, 0, 0}; // X Y Z
    // Arcs in the XY plane: the centre, the radius (from the start), the
    // direction, and whether the arc is a full circle (to == from in XY).
    double cx = 0, cy = 0, r = 0;
    bool cw = false, full = false;
};

// The modal state of the motion, carried from block to block.
struct MotionState {
    int motion = 0; // 0 rapid, 1 line, 2 clockwise, 3 counter-clockwise arc
    bool incremental = false;
    int plane = 17;
    double pos[3] = {0, 0, 0};
    bool moved = false;  // some block has set a position: pos is a point of the program
    uint64_t faults = 0; // blocks left out for coordinates out of range
};

// One block: its move (kind none when it moves nothing) and the new state.
Move motion_block(MotionState &s, std::string_view block);
// The same from what the preparation's scan of the block found.
Move motion_step(MotionState &s, std::string_view block, const BlockValues &v);

// The swept angle of an arc (radians, > 0; 2 pi for a full circle).
double arc_sweep(const Move &m);

// A box that grows over points.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty = true;
    void add(double x, double y) {
        if (empty) {
            x0 = x1 = x;
            y0 = y1 = y;
            empty = false;
            return;
        }
        x0 = x < x0 ? x : x0;
        x1 = x > x1 ? x : x1;
        y0 = y < y0 ? y : y0;
        y1 = y > y1 ? y : y1;
    }
    bool holds(double x, double y) const {
        return !empty && x >= x0 && x <= x1 && y >= y0 && y <= y1;
    }
};

// Adds the points a move covers: its end, and for an arc its extreme points.
void box_add(Box &b, const Move &m);

// Points of a polyline in, a thinner polyline out: a point closer than tol
// to the last point kept is dropped, and so is a point the line from the
// last kept point to a later one passes within tol of. The directions that
// keep it so are a cone from the last point kept, held as two vectors.
struct Thinner {
    double tol = 0.1; // changed through tune while a run is open
    bool have = false, cand = false;
    // Whether the cone is the candidate's own (each bound the candidate's),
    // and whether that is still to be worked out from (wx, wy, wd2).
    bool own = false, owed = false;
    double ax = 0, ay = 0, cx = 0, cy = 0; // the last point kept, the candidate
    double lox = 0, loy = 0, hix = 0, hiy = 0;
    double dmax2 = 0;               // the squared distance of the farthest point of the run
    double wx = 0, wy = 0, wd2 = 0; // the candidate less the last point kept, squared
    // Starts anew at a point (kept).
    void start(double x, double y);
    // The next point; returns true and sets *kx, *ky to a point to keep
    // when one has to be kept before this one can be taken.
    bool next(double x, double y, double *kx, double *ky);
    // The candidate to keep at the end of a run, if any.
    bool finish(double *kx, double *ky);
    // A new tolerance, from the next point on.
    void tune(double t);
    // The pen: the candidate, else the last point kept.
    double pen_x() const { return cand ? cx : ax; }
    double pen_y() const { return cand ? cy : ay; }
    static double cross(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }
    // The directions from the last point kept that pass within tol of
    // (vx, vy) at squared distance d2 (at least tol2): that vector turned
    // either way by asin(tol / d), each scaled by d.
    void cone(double vx, double vy, double d2, double *l, double *h) const {
        double c = std::sqrt(d2 - tol * tol);
        l[0] = vx * c + vy * tol, l[1] = vy * c - vx * tol;
        h[0] = vx * c - vy * tol, h[1] = vy * c + vx * tol;
    }
    // The owed cone worked out.
    void settle();
};

// The thinning is inline: its callers take the point kept in registers,
// where through memory they waited on its stores.
inline void Thinner::start(double x, double y) {
    have = true;
    cand = false;
    ax = x;
    ay = y;
}

inline void Thinner::settle() {
    if (!owed) return;
    double l[2], h[2];
    cone(wx, wy, wd2, l, h);
    lox = l[0], loy = l[1], hix = h[0], hiy = h[1];
    owed = false;
}

inline void Thinner::tune(double t) {
    // The owed cone is of the old tolerance; a cone of the new one need not
    // be narrower than it.
    settle();
    own = false;
    tol = t;
}

inline bool Thinner::next(double x, double y, double *kx, double *ky) {
    if (!have) {
        start(x, y);
        return false;
    }
    const double tol2 = tol * tol;
    // The candidate's own cone, owed until a point needs it.
    auto first = [&](double vx, double vy, double d2) {
        cand = true;
        cx = x;
        cy = y;
        own = owed = true;
        wx = vx, wy = vy, wd2 = d2;
        dmax2 = d2;
    };
    double vx = x - ax, vy = y - ay;
    double d2 = vx * vx + vy * vy;
    if (!cand) {
        if (d2 >= tol2) first(vx, vy, d2);
        return false;
    }
    // The usual point of a straight run: on the candidate's line, further
    // on by a clear step, the candidate well beyond tol and the point not
    // so far that tol is lost in rounding. Then the test below takes it and
    // both bounds narrow to its own (by margins far above rounding): its
    // cone, owed. (Exactly what the test and the narrowing would give.)
    if (own && cross(wx, wy, vx, vy) == 0 && wx * vx + wy * vy > 0 && d2 >= dmax2 &&
        d2 >= wd2 * (1 + 0x1p-15) && tol2 * 16 <= wd2 && tol2 >= d2 * 0x1p-32) {
        cx = x;
        cy = y;
        owed = true;
        wx = vx, wy = vy, wd2 = d2;
        dmax2 = d2;
        return false;
    }
    settle();
    // No shorter than the farthest point less tol, or the line turns back:
    // at once where it is no shorter than the farthest itself (the usual
    // run onward), else against the root.
    auto onward = [&] {
        if (d2 >= dmax2) return true;
        double reach = std::sqrt(dmax2) - tol;
        return reach <= 0 || d2 >= reach * reach;
    };
    bool inside = cross(lox, loy, vx, vy) >= 0 && cross(vx, vy, hix, hiy) >= 0 &&
                  vx * (lox + hix) + vy * (loy + hiy) > 0;
    if (d2 >= tol2 && inside && onward()) {
        // The line from the last point kept to here still passes every point
        // between within tol: narrow the directions that keep it so.
        cx = x;
        cy = y;
        double l[2], h[2];
        cone(vx, vy, d2, l, h);
        bool lower = cross(lox, loy, l[0], l[1]) > 0, upper = cross(h[0], h[1], hix, hiy) > 0;
        if (lower) lox = l[0], loy = l[1];
        if (upper) hix = h[0], hiy = h[1];
        own = lower && upper;
        wx = vx, wy = vy, wd2 = d2;
        dmax2 = std::max(dmax2, d2);
        return false;
    }
    *kx = ax = cx;
    *ky = ay = cy;
    cand = false;
    vx = x - ax, vy = y - ay;
    d2 = vx * vx + vy * vy;
    if (d2 >= tol2) first(vx, vy, d2);
    return true;
}

inline bool Thinner::finish(double *kx, double *ky) {
    if (!cand) return false;
    *kx = ax = cx;
    *ky = ay = cy;
    cand = false;
    return true;
}

// The page: A4 landscape in CSS pixels; the top view, the Z strip, the legend.
constexpr double page_w = 1122.52, page_h = 793.7;
constexpr double view_x = 64, view_y = 44, view_w = 716, view_h = 548;
constexpr int strip_columns = 1432; // two to a pixel

// What the record knows of a part.
struct PartInfo {
    PreparedPart p;
    std::string n_first, n_last;
    bool labelled = false;
    double lx = 0, ly = 0; // where the label goes: the part's first point (mm)
    uint64_t elements = 0; // of its path
    // Its path's bytes in the record, and where the tool was before it.
    uint64_t path_at = 0, path_bytes = 0;
    double from_x = 0, from_y = 0;
};

// One element of a part's path: the position set without a move (the
// program's first), a line or an arc of a kind, to (x, y).
struct PathElement {
    enum Kind : uint8_t { origin, rapid_line, feed_line, feed_arc };
    Kind kind = origin;
    bool cw = false, full = false;
    double x = 0, y = 0;
    double cx = 0, cy = 0, r = 0; // arcs
};

// The record of one reading, filled as a BlockWatch while the preparation
// (or its measure) runs, then read by the picture.
class PlotRecord : public BlockWatch {
  public:
    explicit PlotRecord(std::size_t in_memory = std::size_t{1} << 20);
    void block(std::string_view text, const BlockValues &v) override;
    void part(const PreparedPart &p) override;
    void settle() override;

    // What the whole reading found.
    uint64_t parts = 0, blocks = 0, binary = 0, faults = 0;
    Box box;
    double z0 = 0, z1 = 0;
    bool z_known = false;

    // The parts, in order, each followed by its path's elements.
    bool rewind();
    bool next_part(PartInfo &p);
    bool next_element(PathElement &e);
    // Part i (from 0) and its path's bytes, in any order after rewind; the
    // next of the elements in such bytes, which it takes off their front.
    bool part_at(uint64_t i, PartInfo &p);
    bool path_of(const PartInfo &p, std::string &bytes);
    static bool element_in(std::string_view &bytes, PathElement &e);
    // The spills' failure, when one failed.
    Status room() const;
    // Whether the record went to a temporary file.
    bool spilt() const { return parts_.spilt() || path_.spilt() || names_.spilt(); }
    // The lowest and highest Z of the blocks of each column of the strip
    // (unset columns: lo > hi).
    void strip(std::vector<float> &lo, std::vector<float> &hi) const;

  private:
    Spill parts_, path_;
    Spill names_; // each part's first and last N
    // Where the open part's path begins, where the tool was before it, and
    // the end of the last element put.
    uint64_t path_at_ = 0;
    double from_x_ = 0, from_y_ = 0, end_x_ = 0, end_y_ = 0;
    MotionState ms_;
    Move move_; // the block's move (reused: see step_into)
    PartInfo cur_;
    std::string_view n_last_; // the open part's last N text (its leading digits), until settled
    // The run of lines of one kind being thinned, in the program's units.
    Thinner run_;
    PathElement::Kind run_kind_ = PathElement::origin;
    double tol_ = 0; // the thinning's tolerance (mm) for the open part
    // The Z strip: the blocks in buckets of 2^bucket_shift_ blocks.
    static constexpr std::size_t buckets = 1 << 15;
    std::vector<float> zlo_, zhi_;
    unsigned bucket_shift_ = 0;

    void label();
    void put(const PathElement &e);
    void end_run();
    void line_to(PathElement::Kind kind, const Move &m);
    void add_z(uint64_t block, double z);
    void retune();
};

// Every block of the file input read as the preparation reads it, into
// record, with the parts of part size razch (the preparation's cut, its
// outputs kept nowhere). The result of the reading.
PrepResult record_program(const std::string &input, const std::string &w, int32_t razch,
                          PlotRecord &record);
