// The picture's geometry on its own: motion as the preparation reads the
// blocks, arcs, extents, thinning; and the parts the preparation reports.
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "../prepare/prep_fixture.h"
#include "prepare/plot.h"
#include "prepare/plot_path.h"
#include "prepare/prep_cut.h"
#include "prepare/prepare.h"
#include "scratch.h"
#include "settings/settings.h"

namespace {

std::vector<Move> run(const std::vector<std::string> &blocks, MotionState *out = nullptr) {
    MotionState s;
    std::vector<Move> moves;
    for (const std::string &b : blocks)
        moves.push_back(motion_block(s, b));
    if (out) *out = s;
    return moves;
}

TEST(PlotMotion, ArcsHaveTheirCentreRadiusAndDirection) {
    struct Case {
        const char *name;
        std::vector<std::string> blocks;
        double cx, cy, r, sweep;
        bool cw, full;
    } cases[] = {
        {"quarter G2 by I J", {"G0X0Y10", "G2X10Y0I0J-10"}, 0, 0, 10, M_PI / 2, true, false},
        {"quarter G3 by I J", {"G0X10Y0", "G3X0Y10I-10J0"}, 0, 0, 10, M_PI / 2, false, false},
        {"full G3", {"G0X5Y0", "G3X5Y0I-5J0"}, 0, 0, 5, 2 * M_PI, false, true},
        {"G2 by R, short", {"G0X0Y10", "G2X10Y0R10"}, 0, 0, 10, M_PI / 2, true, false},
        {"G2 by R, long", {"G0X0Y10", "G2X10Y0R-10"}, 10, 10, 10, 3 * M_PI / 2, true, false},
        {"G3 by R, short", {"G0X10Y0", "G3X0Y10R10"}, 0, 0, 10, M_PI / 2, false, false},
        {"G02 modal",
         {"G0X0Y10", "G02X10Y0I0J-10", "X0Y-10I-10J0"},
         0,
         0,
         10,
         M_PI / 2,
         true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Move m = run(c.blocks).back();
        ASSERT_EQ(m.kind, MoveKind::arc);
        EXPECT_NEAR(m.cx, c.cx, 1e-9);
        EXPECT_NEAR(m.cy, c.cy, 1e-9);
        EXPECT_NEAR(m.r, c.r, 1e-9);
        EXPECT_EQ(m.cw, c.cw);
        EXPECT_EQ(m.full, c.full);
        EXPECT_NEAR(arc_sweep(m), c.sweep, 1e-9);
    }
}

TEST(PlotMotion, ModesIncrementsAndTheScannersReading) {
    MotionState s;
    auto moves = run({"N1G90G0X1Y1", "G91", "G1X2Y3Z-1", "X2", "G90X0Y0", "N5Y2X7"}, &s);
    EXPECT_EQ(moves[0].kind, MoveKind::none); // where the tool was before is unknown
    EXPECT_EQ(moves[2].kind, MoveKind::line);
    EXPECT_DOUBLE_EQ(moves[2].to[0], 3);
    EXPECT_DOUBLE_EQ(moves[2].to[1], 4);
    EXPECT_DOUBLE_EQ(moves[2].to[2], -1);
    EXPECT_DOUBLE_EQ(moves[3].to[0], 5); // G91 stays: another increment
    EXPECT_DOUBLE_EQ(moves[4].to[0], 0);
    // Y2X7: the preparation's scanner takes Y alone.
    EXPECT_DOUBLE_EQ(moves[5].to[0], 0);
    EXPECT_DOUBLE_EQ(moves[5].to[1], 2);
    // A dwell's X is a time, no position; words without an axis move nothing.
    moves = run({"G0X1Y1", "G4X5", "M3S1000", "(COMMENT)"});
    for (std::size_t i = 1; i < moves.size(); i++)
        EXPECT_EQ(moves[i].kind, MoveKind::none) << i;
}

TEST(PlotMotion, AGCodeIsItsValueInAnyWrittenForm) {
    // The digits of the usual codes are read at once, any other form by its value.
    struct Case {
        const char *g;
        MoveKind kind;
    } cases[] = {
        {"G1", MoveKind::line},    {"G01", MoveKind::line},
        {"G001", MoveKind::line},  {"G0001", MoveKind::line},
        {"G1.", MoveKind::line},   {"G1.0", MoveKind::line},
        {"G1.5", MoveKind::rapid}, {"G00000000000000000001", MoveKind::line},
        {"G04", MoveKind::none},   {"G4.0", MoveKind::none},
        {"G4.5", MoveKind::rapid}, {"G1000", MoveKind::rapid},
        {"G+1", MoveKind::rapid},  {"G", MoveKind::rapid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.g);
        EXPECT_EQ(run({"G0X0Y0", std::string(c.g) + "X5Y5"}).back().kind, c.kind);
    }
}

TEST(PlotMotion, CoordinatesOutOfRangeAreLeftOut) {
    // The scanner stops a value at a letter, so size comes from digits alone:
    // beyond the limit, and beyond what a double holds.
    MotionState s;
    std::string huge(400, '9');
    auto moves =
        run({"G0X1Y1", "G1X12345678", "G1Y-" + huge, "G1X2Y2", "G2X3Y3I" + huge + "J0"}, &s);
    EXPECT_EQ(moves[1].kind, MoveKind::none);
    EXPECT_EQ(moves[2].kind, MoveKind::none);
    EXPECT_EQ(moves[3].kind, MoveKind::line);
    EXPECT_DOUBLE_EQ(moves[3].from[0], 1); // the position stayed
    EXPECT_EQ(moves[4].kind, MoveKind::none);
    EXPECT_EQ(s.faults, 3u);
}

TEST(PlotGeometry, ArcExtentsTakeTheirBulge) {
    Box b;
    b.add(0, 10);
    auto moves = run({"G0X0Y10", "G2X0Y-10I0J-10"}); // the right half circle
    box_add(b, moves[1]);
    EXPECT_NEAR(b.x0, 0, 1e-9);
    EXPECT_NEAR(b.x1, 10, 1e-9);
    EXPECT_NEAR(b.y0, -10, 1e-9);
    EXPECT_NEAR(b.y1, 10, 1e-9);
    Box full;
    full.add(5, 0);
    box_add(full, run({"G0X5Y0", "G3X5Y0I-5J0"})[1]);
    EXPECT_NEAR(full.x0, -5, 1e-9);
    EXPECT_NEAR(full.y0, -5, 1e-9);
    EXPECT_NEAR(full.y1, 5, 1e-9);
}

// Feeds points through a thinner and returns those kept, the first included.
std::vector<std::pair<double, double>> thin(const std::vector<std::pair<double, double>> &pts) {
    Thinner t;
    std::vector<std::pair<double, double>> kept{pts[0]};
    t.start(pts[0].first, pts[0].second);
    double x, y;
    for (std::size_t i = 1; i < pts.size(); i++)
        if (t.next(pts[i].first, pts[i].second, &x, &y)) kept.push_back({x, y});
    if (t.finish(&x, &y)) kept.push_back({x, y});
    return kept;
}

TEST(PlotGeometry, ThinningKeepsCornersAndDropsWhatCannotShow) {
    // A straight run of many points is its two ends.
    std::vector<std::pair<double, double>> line;
    for (int i = 0; i <= 100; i++)
        line.push_back({i * 0.5, i * 0.25});
    auto k = thin(line);
    ASSERT_EQ(k.size(), 2u);
    EXPECT_DOUBLE_EQ(k[1].first, 50);
    // Points closer than a tenth to the last kept are dropped.
    k = thin({{0, 0}, {0.03, 0}, {0.06, 0.01}, {5, 5}});
    ASSERT_EQ(k.size(), 2u);
    EXPECT_DOUBLE_EQ(k[1].first, 5);
    // A corner stays, and so does a turn back along the same line.
    k = thin({{0, 0}, {10, 0}, {10, 10}});
    EXPECT_EQ(k.size(), 3u);
    k = thin({{0, 0}, {10, 0}, {4, 0}});
    EXPECT_EQ(k.size(), 3u);
    // A bend of a fifth of a pixel over the run shows.
    k = thin({{0, 0}, {5, 0.2}, {10, 0}});
    EXPECT_EQ(k.size(), 3u);
}

// The thinning as first written, every point through the cone at once:
// what the thinner must keep, point for point, bit for bit.
struct PlainThinner {
    double tol = 0.1;
    bool cand = false;
    double ax = 0, ay = 0, cx = 0, cy = 0, lox = 0, loy = 0, hix = 0, hiy = 0, dmax2 = 0;
    static double cross(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }
    void cone(double vx, double vy, double d2, double *l, double *h) const {
        double c = std::sqrt(d2 - tol * tol);
        l[0] = vx * c + vy * tol, l[1] = vy * c - vx * tol;
        h[0] = vx * c - vy * tol, h[1] = vy * c + vx * tol;
    }
    void first(double x, double y, double vx, double vy, double d2) {
        cand = true, cx = x, cy = y, dmax2 = d2;
        double l[2], h[2];
        cone(vx, vy, d2, l, h);
        lox = l[0], loy = l[1], hix = h[0], hiy = h[1];
    }
    bool next(double x, double y, double *kx, double *ky) {
        double tol2 = tol * tol, vx = x - ax, vy = y - ay, d2 = vx * vx + vy * vy;
        if (!cand) {
            if (d2 >= tol2) first(x, y, vx, vy, d2);
            return false;
        }
        bool inside = cross(lox, loy, vx, vy) >= 0 && cross(vx, vy, hix, hiy) >= 0 &&
                      vx * (lox + hix) + vy * (loy + hiy) > 0;
        double reach = std::sqrt(dmax2) - tol;
        bool onward = d2 >= dmax2 || reach <= 0 || d2 >= reach * reach;
        if (d2 >= tol2 && inside && onward) {
            cx = x, cy = y;
            double l[2], h[2];
            cone(vx, vy, d2, l, h);
            if (cross(lox, loy, l[0], l[1]) > 0) lox = l[0], loy = l[1];
            if (cross(h[0], h[1], hix, hiy) > 0) hix = h[0], hiy = h[1];
            dmax2 = std::max(dmax2, d2);
            return false;
        }
        *kx = ax = cx, *ky = ay = cy;
        cand = false;
        vx = x - ax, vy = y - ay, d2 = vx * vx + vy * vy;
        if (d2 >= tol2) first(x, y, vx, vy, d2);
        return true;
    }
};

TEST(PlotGeometry, ThinningKeepsWhatThePlainConeKeeps) {
    // Straight runs of program-like steps (where the thinner takes its
    // short way), with bends, turns back, steps too small or too fine for
    // the short way (steps of 2^-40 on a line of binary slope: exactly on
    // it), tolerances far finer than the distances, and the tolerance
    // changed in the middle of runs. The cone must be the plain one's too,
    // bit for bit, for what it decides later.
    struct Run {
        double tol, x, y, dx, dy;
    } runs[] = {
        {0x1p-9, 10, 30, 0x1p-45, 0x3p-45},   // steps far too small to narrow by
        {0x1p-6, 496, 372, 0x1p-37, 0x3p-38}, // on a line of slope 3/4
        {0x1p-9, 10, 30, 0.125, 0.375},       // the usual run
        {1e-14, 100, 50, 0.5, 0.25},          // a tolerance lost in rounding
    };
    for (const Run &r : runs) {
        Thinner t;
        PlainThinner p;
        t.tune(r.tol), p.tol = r.tol;
        t.start(0, 0);
        double x = r.x, y = r.y, kx, ky;
        for (int k = 0; k < 20; k++, x += r.dx, y += r.dy) {
            EXPECT_EQ(t.next(x, y, &kx, &ky), p.next(x, y, &kx, &ky));
            t.settle();
            EXPECT_TRUE(t.lox == p.lox && t.loy == p.loy && t.hix == p.hix && t.hiy == p.hiy)
                << "tol " << r.tol << " step " << k;
        }
    }
    std::mt19937_64 rng(27);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    auto grid = [&](double v) { return std::round(v * 1000) / 1000; };
    for (int round = 0; round < 400; round++) {
        Thinner t;
        PlainThinner p;
        double scale = round % 4 == 3 ? 1e5 : 100;
        t.tune(round % 4 == 3 ? 1e-7 : round % 4 == 2 ? 1e-14 : uniform(0.001, 0.5));
        p.tol = t.tol;
        double x = grid(uniform(-scale, scale)), y = grid(uniform(-scale, scale));
        t.start(x, y);
        p.ax = x, p.ay = y, p.cand = false;
        std::vector<std::pair<double, double>> got, want;
        for (int leg = 0; leg < 12; leg++) {
            double dx = grid(uniform(-2, 2)), dy = grid(uniform(-2, 2));
            switch (rng() % 7) {
            case 0: dx = dy = 0.000001 * (1 + rng() % 5); break; // steps of a millionth
            case 1: dx = -dx, dy = -dy; break;
            case 2: dy = 0; break;
            case 3: dx = std::ldexp(1 + rng() % 3, -40), dy = std::ldexp(1 + rng() % 3, -40); break;
            default: break;
            }
            int steps = 1 + static_cast<int>(rng() % 40);
            for (int k = 0; k < steps; k++) {
                x += dx, y += dy;
                double px = x, py = y;
                if (rng() % 8 == 0) px += uniform(-1e-12, 1e-12) * scale; // off the line
                if (rng() % 50 == 0) {
                    t.tune(t.tol * uniform(0.5, 2));
                    p.tol = t.tol;
                }
                double kx, ky;
                if (t.next(px, py, &kx, &ky)) got.push_back({kx, ky});
                if (p.next(px, py, &kx, &ky)) want.push_back({kx, ky});
                ASSERT_EQ(t.cand, p.cand) << "round " << round;
                ASSERT_EQ(t.pen_x(), p.cand ? p.cx : p.ax) << "round " << round;
                ASSERT_EQ(t.pen_y(), p.cand ? p.cy : p.ay) << "round " << round;
                Thinner settled = t;
                settled.settle();
                if (p.cand) {
                    ASSERT_TRUE(settled.lox == p.lox && settled.loy == p.loy &&
                                settled.hix == p.hix && settled.hiy == p.hiy)
                        << "round " << round << " step " << k;
                }
            }
        }
        ASSERT_EQ(got, want) << "round " << round;
        double kx, ky;
        ASSERT_EQ(t.finish(&kx, &ky), p.cand);
    }
}

TEST(PlotGeometry, ASegmentIsLeftOutOnlyWhereALaterPartDrewIt) {
    // The parts come from the last back.
    plot_path::Owners o;
    uint64_t a = 0x1234567890ABCDEFu, b = 0xFEDCBA0987654321u;
    EXPECT_TRUE(o.draws(a, 7));
    EXPECT_TRUE(o.draws(a, 7)); // the same part draws it twice: both stay
    EXPECT_FALSE(o.draws(a, 5));
    EXPECT_FALSE(o.draws(a, 0));
    EXPECT_TRUE(o.draws(b, 5));
    // Parts 2^20 apart seem one: the segment is drawn once more, not lost.
    uint32_t far = 3 + (1u << plot_path::Owners::part_bits);
    EXPECT_TRUE(o.draws(b ^ 1 << 20, far));
    EXPECT_TRUE(o.draws(b ^ 1 << 20, 3));
    // A full table leaves out what it holds and draws whatever it cannot hold.
    uint64_t key = 1;
    while (o.used < plot_path::Owners::size / 4 * 3)
        o.draws(key++ * 0x9E3779B97F4A7C15u, 9);
    EXPECT_FALSE(o.draws(a, 4));
    EXPECT_FALSE(o.draws(9 * 0x9E3779B97F4A7C15u, 2));
    for (int round = 0; round < 2; round++)
        EXPECT_TRUE(o.draws(0xABCDEF0123456789u, 8 - round));
}

// The bundled program as prog.ngc here: the build copies it beside the test
// binary.
void copy_chips() {
    std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                                   "data/3d_chips.ngc",
                               "prog.ngc");
}

TEST(PlotParts, ThePreparationReportsEachPartItCuts) {
    ScratchCwd cwd("plot-parts");
    copy_chips();
    for (int index : {0, 2}) {
        SCOPED_TRACE(index);
        std::vector<PreparedPart> parts;
        ListingSink sink;
        sink.part = [&](const PreparedPart &p) { parts.push_back(p); };
        PrepResult r = prepare_program("prog.ngc", "10", part_size(index), sink);
        ASSERT_EQ(r.fail, PrepFail::none);
        ASSERT_EQ(static_cast<int>(parts.size()), r.parts);
        EXPECT_EQ(r.parts, index == 0 ? 8 : 3);
        uint64_t next = 0;
        int64_t count = 0;
        uint64_t crossings = 0;
        for (const PreparedPart &p : parts) {
            EXPECT_EQ(p.first_block, next);
            next += p.blocks;
            EXPECT_EQ(p.bytes, std::filesystem::file_size("F" + std::to_string(p.k)));
        }
        // The cut rule the picture uses alone gives the same cuts.
        uint64_t block = 0;
        for (const std::string &b : prep_test::model_blocks(read_file("prog.ngc"))) {
            if (part_crossed(count, b.size(), part_size(index))) {
                crossings++;
                EXPECT_EQ(parts[crossings].first_block, block);
            }
            block++;
        }
        EXPECT_EQ(crossings + 1, parts.size());
        EXPECT_EQ(block, next);
    }
}

TEST(PlotParts, TheLegendTakesEachPartsFirstAndLastBlockNumber) {
    ScratchCwd cwd("plot-legend");
    // A block number is the digits after N: a comment's N without them, an
    // empty N and a word that only begins with N ("NOTE") give none.
    write_file("prog.nc", "N10 G0 X0 Y0 (NOTE 5)\r\nN G1 X1\r\nN20 G1 X5 Y5\r\n");
    PlotRecord record;
    ASSERT_EQ(record_program("prog.nc", "10", part_size(0), record).fail, PrepFail::none);
    ASSERT_TRUE(record.rewind());
    PartInfo p;
    ASSERT_TRUE(record.next_part(p));
    EXPECT_EQ(p.n_first, "10");
    EXPECT_EQ(p.n_last, "20");
    EXPECT_EQ(p.p.blocks, 3u);
    EXPECT_FALSE(record.next_part(p));
    write_file("empty.nc", "N\r\nNOTE\r\nG1X1\r\n");
    PlotRecord second;
    ASSERT_EQ(record_program("empty.nc", "10", part_size(0), second).fail, PrepFail::none);
    ASSERT_TRUE(second.rewind());
    ASSERT_TRUE(second.next_part(p));
    EXPECT_EQ(p.n_first, "");
    EXPECT_EQ(p.n_last, "");
}

TEST(PlotParts, TheZStripOfManyBlocksHoldsOnlyTheirZ) {
    ScratchCwd cwd("plot-strip");
    // More blocks than the strip keeps apart, the first of them moving
    // nothing, so that buckets of blocks without a Z meet some with one.
    std::string prog;
    for (int i = 0; i < 40002; i++)
        prog += "M5\r\n";
    prog += "G0X0Y0Z5\r\n";
    for (int i = 0; i < 30000; i++)
        prog += i % 2 ? "G1Z6\r\n" : "G1Z5\r\n";
    write_file("prog.nc", prog);
    PlotRecord record;
    ASSERT_EQ(record_program("prog.nc", "10", part_size(5), record).fail, PrepFail::none);
    std::vector<float> lo, hi;
    record.strip(lo, hi);
    ASSERT_EQ(lo.size(), static_cast<std::size_t>(strip_columns));
    int set = 0;
    for (int c = 0; c < strip_columns; c++) {
        if (lo[c] > hi[c]) {
            EXPECT_LT(c, strip_columns * 40002 / 70003 + 1) << "a column after the first move";
            continue;
        }
        set++;
        EXPECT_GE(lo[c], 5.0f) << c;
        EXPECT_LE(hi[c], 6.0f) << c;
    }
    EXPECT_NEAR(set, strip_columns * 30001 / 70003, 2);
}

TEST(PlotParts, TheRecordGivesBackEachEndExactly) {
    // Ends a float holds exactly and ends it does not, in and out of a spill.
    struct Case {
        const char *x, *y;
        double ex, ey;
    } cases[] = {
        {"0.25", "-12.375", 0.25, -12.375},     {"0.1", "0.001", 0.1, 0.001},
        {"524287.875", "-0", 524287.875, -0.0}, {"999999.999", "1", coarse_value("999999.999"), 1},
        {"0.000001", "-0.5", 0.000001, -0.5},
    };
    for (std::size_t limit : {std::size_t{1} << 20, std::size_t{16}})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.x) + " " + c.y + (limit < 100 ? " spilt" : ""));
            PlotRecord r(limit);
            BlockValues v;
            // Out and back: the end is a corner the thinning keeps.
            for (std::string w : {std::string("G0X0Y0"), "G1X" + std::string(c.x) + "Y" + c.y,
                                  std::string("G1X0Y0")}) {
                scan_values(w, v);
                r.block(w, v);
            }
            r.part({1, 0, r.blocks, 100});
            ASSERT_TRUE(r.rewind());
            PartInfo p;
            ASSERT_TRUE(r.next_part(p));
            ASSERT_EQ(p.elements, 3u);
            PathElement e;
            ASSERT_TRUE(r.next_element(e)); // where the tool is first known to be
            ASSERT_TRUE(r.next_element(e));
            EXPECT_EQ(e.kind, PathElement::feed_line);
            EXPECT_EQ(e.x, c.ex);
            EXPECT_EQ(e.y, c.ey);
            EXPECT_EQ(std::signbit(e.y), std::signbit(c.ey));
        }
}

TEST(PlotParts, PartsKeptInATemporaryFileDrawTheSamePicture) {
    ScratchCwd cwd("plot-spill");
    copy_chips();
    PlotRecord in_memory, on_disk(64);
    ASSERT_EQ(record_program("prog.ngc", "10", part_size(0), in_memory).fail, PrepFail::none);
    ASSERT_EQ(record_program("prog.ngc", "10", part_size(0), on_disk).fail, PrepFail::none);
    std::string a, b;
    ASSERT_TRUE(plot_program(in_memory, "prog.ngc", part_size(0), "10", a));
    ASSERT_TRUE(plot_program(on_disk, "prog.ngc", part_size(0), "10", b));
    EXPECT_FALSE(in_memory.spilt());
    EXPECT_TRUE(on_disk.spilt());
    EXPECT_NE(a.find("частей: 8 "), std::string::npos);
    EXPECT_EQ(a, b);
}

TEST(PlotParts, NoRoomForThePartsFailsThePictureAlone) {
    ScratchCwd cwd("plot-spill");
    copy_chips();
    write_file("parts.svg", "old");
    ScopedEnv tmp("TMPDIR", (cwd.dir / "gone").string());
    PlotRecord parts(64);
    EXPECT_EQ(record_program("prog.ngc", "10", part_size(0), parts).fail, PrepFail::none);
    Status drawn = plot_prepared(parts, "prog.ngc", part_size(0), "10");
    ASSERT_FALSE(drawn);
    EXPECT_EQ(plot_failure_text(drawn.error()), "cannot draw parts.svg: No such file or directory");
    EXPECT_EQ(read_file("parts.svg"), "old");
    EXPECT_EQ(dir_entries(), (std::vector<std::string>{"parts.svg", "prog.ngc"}));
}

} // namespace
