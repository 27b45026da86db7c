// The picture of a part program cut into parts: an SVG top view (XY) of the
// tool path, each part in its own colour with its number at its first point,
// a legend of the parts, and a strip of Z against the block count with the
// part boundaries.
//
// The blocks are read as the preparation reads them (the same block reader
// and scanner, the same running values); the part boundaries and sizes come
// from the preparation: from the parts it reports while it cuts, or, for a
// picture without a preparation, from the same engine run with its outputs
// kept nowhere. The geometry
// (motion, arcs, extents, thinning of points) is plain functions here, apart
// from the SVG writer. The program is read twice (extents first, then the
// drawing), and what is known of each part goes to a spill read back in
// order, so memory stays small for a program of any size and any number of
// parts.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spill.h"
#include "prepare/prepare.h"

// ---- Geometry -------------------------------------------------------------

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

// The swept angle of an arc (radians, > 0; 2 pi for a full circle).
double arc_sweep(const Move &m);

// A box that grows over points.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty = true;
    void add(double x, double y);
};

// Adds the points a move covers: its end, and for an arc its extreme points.
void box_add(Box &b, const Move &m);

// Points of a polyline in, a thinner polyline out: a point closer than tol
// to the last point kept is dropped, and so is a point the line from the
// last kept point to a later one passes within tol of.
struct Thinner {
    double tol = 0.1;
    bool have = false, cand = false;
    double ax = 0, ay = 0, cx = 0, cy = 0; // the last point kept, the candidate
    double ref = 0, lo = 0, hi = 0, dmax = 0;
    // Starts anew at a point (kept).
    void start(double x, double y);
    // The next point; returns true and sets *kx, *ky to a point to keep
    // when one has to be kept before this one can be taken.
    bool next(double x, double y, double *kx, double *ky);
    // The candidate to keep at the end of a run, if any.
    bool finish(double *kx, double *ky);
    // The pen: the candidate, else the last point kept.
    double pen_x() const { return cand ? cx : ax; }
    double pen_y() const { return cand ? cy : ay; }
};

// ---- The picture ----------------------------------------------------------

// The parts as the preparation reported them, in order, and its W value.
// They are kept in a spill, so that a program of half a million parts
// takes the picture no more memory than one of ten.
struct PlotParts {
    explicit PlotParts(std::size_t in_memory = std::size_t{1} << 20) : log(in_memory) {}
    void add(const PreparedPart &p);

    Spill log;     // each part's number, first block, blocks and bytes
    std::string w; // shown in the title when not empty
};

// Takes the picture's text made so far (the caller writes it out).
using PlotSpill = std::function<void(const std::string &)>;

enum class Drawn { ok, unread, unwritten, no_room };

// Draws the program in file input cut into the parts given (of razch
// characters) as an SVG text into svg; with no part given, all of it is one
// part. With spill, the text goes there in pieces of about a megabyte as it
// is made and svg holds the rest at the end, so that the picture of a
// program of any size is never held whole. The parts are read through
// again, and what the drawing learns of each goes to a spill of its own.
// Drawn::ok; else, with errno set, unread when the input cannot be read,
// no_room when the records of the parts find no room.
Drawn plot_program(const std::string &input, PlotParts &parts, int32_t razch, std::string &svg,
                   const PlotSpill &spill = {});

// Writes "parts.svg" beside the parts of a preparation of input just made
// (replaced in one step). False, with *why set (one line, English), when it
// could not be written.
bool plot_prepared(const std::string &input, PlotParts &parts, int32_t razch, std::string *why);

// The batch picture: draws file cut, with W value w (empty: 0), into parts
// of the setting part_size_index (-1: the setting of "nclnk.cnf") into out
// (empty: file with ".svg"), writing no part. Prints the output's name on
// out_stream; returns 0, or 1 with the reason on err.
int plot_batch(const std::string &file, const std::string &out, const std::string &w,
               int part_size_index, std::ostream &out_stream, std::ostream &err);
