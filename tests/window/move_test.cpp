// Moving windows and the growing and shrinking frames of the animation.
#include <array>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

using Rect = std::array<int, 4>; // column, row, width, height

// Records the rectangle of every window created while it lives, and checks
// that the frame created before each new one is on the screen at that moment,
// dressed in the animated window's border and interior colours.
struct FrameLog {
    // The observer receives only the new window, and its lambda captures nothing, so it reaches
    // the log through this pointer. Two logs must not be alive at once: the second would take over
    // the first one's windows.
    static inline FrameLog *current = nullptr;
    std::vector<Rect> rects;
    const WINDOW *dressed_like = nullptr;
    int interior_attr = -1; // expected attribute of a frame's interior, -1: unchecked
    // Counts the checks that ran, so that a test can tell a passed check from one that was
    // skipped.
    int shown_checked = 0;

    FrameLog() {
        current = this;
        establish_observer = [](const WINDOW *w) { current->seen(w); };
    }
    // Unhooks the observer, as windows created later would otherwise call into a destroyed log.
    ~FrameLog() {
        establish_observer = nullptr;
        current = nullptr;
    }
    void seen(const WINDOW *w) {
        // When the observer runs, the new window is already the tail of the list, so the frame
        // shown until now is the one before it. The first frame has no predecessor to check, and
        // without dressed_like only the rectangles are recorded.
        if (!rects.empty() && dressed_like && listtail && listtail->_pv) {
            const WINDOW *prev = listtail->_pv; // the frame shown until now
            const Rect &r = rects.back();
            EXPECT_EQ(prev->_wx, r[0]);
            EXPECT_EQ(prev->_wv, 1);
            EXPECT_EQ(video_attr(r[0], r[1]), dressed_like->wcolor[BORDER] & 0xFF);
            if (interior_attr >= 0 && r[2] > 2 && r[3] > 2) {
                EXPECT_EQ(video_attr(r[0] + 1, r[1] + 1), interior_attr);
            }
            shown_checked++;
        }
        // Comes after the check, which needs rects.back() to be the previous frame.
        rects.push_back({w->_wx, w->_wy, w->_ww, w->_wh});
    }
};

class Animation : public WindowTest {
  protected:
    // Takes the width before the height, while establish_window wants the height first. The text
    // gives expect_shown a cell that differs from a blank window.
    WINDOW *make(int x, int y, int w, int h) {
        WINDOW *wnd = establish_window(x, y, h, w);
        set_border(wnd, 1);
        set_colors(wnd, BORDER, 0, 2, 0);
        wprintf(wnd, "hello");
        return wnd;
    }
    // The screen shows the window's own cells and the background elsewhere.
    void expect_shown(WINDOW *w) {
        // Checks every screen cell, so remains of a frame outside the window are found as well as
        // wrong cells inside it. It holds only while w is the sole visible window; tests with more
        // windows hide the others first.
        for (int r = 0; r < SCREEN_ROWS; r++)
            for (int c = 0; c < SCREEN_COLS; c++) {
                bool in = c >= w->_wx && c < w->_wx + w->_ww && r >= w->_wy && r < w->_wy + w->_wh;
                uint16_t want =
                    in ? static_cast<uint16_t>(dget(w, c - w->_wx, r - w->_wy)) : bg_cell(c, r);
                ASSERT_EQ(video_get(c, r), want) << c << "," << r;
            }
        // Guards against a window that matches its own cells only because its text was lost.
        EXPECT_EQ(video_char(w->_wx + 1, w->_wy + 1), 'h');
    }
};

// The first frame is 3 x 3 at column 40 / 2 - 1 = 19 and row 10 / 2 - 1 = 4. Each step moves the
// left edge 8 columns and the top 2 rows, and the size changes by twice that: 3, 19, 35, then the
// full 40. Sizes are held between 3 and the window's own, so when shrinking the height goes 10, 6,
// then 3 instead of 2.
TEST_F(Animation, FortyByTenGrowsAndShrinks) {
    WINDOW *w = make(0, 0, 40, 10);
    {
        FrameLog log;
        log.dressed_like = w;
        log.interior_attr = 0x0F;
        display1_window(w);
        EXPECT_EQ(log.rects, (std::vector<Rect>{
                                 {19, 4, 3, 3}, {11, 2, 19, 7}, {3, 0, 35, 10}, {0, 0, 40, 10}}));
        // Four windows were created, and each one after the first checks its predecessor.
        EXPECT_EQ(log.shown_checked, 3);
    }
    EXPECT_EQ(w->_wv, 1);
    EXPECT_EQ(stack(), std::vector<WINDOW *>{w});
    expect_shown(w);
    {
        FrameLog log;
        hide1_window(w);
        EXPECT_EQ(log.rects,
                  (std::vector<Rect>{{0, 0, 40, 10}, {8, 2, 24, 6}, {16, 4, 8, 3}, {19, 4, 3, 3}}));
    }
    EXPECT_EQ(w->_wv, 0);
    // The frames are gone from the list and the hidden window itself is still in it.
    EXPECT_EQ(stack(), std::vector<WINDOW *>{w});
    EXPECT_EQ(snapshot(), background);
    EXPECT_TRUE(fake.pauses.empty());
}

// 20 / 10 gives steps of 2 columns and 1 row on each side, so widths grow by 4 and heights by 2.
// The height reaches its limit first: after 9 it is held at 10 while the width still goes from 19
// to 20.
TEST_F(Animation, TwentyByTenStepsTwoColumnsAndOneRow) {
    WINDOW *w = make(10, 5, 20, 10);
    FrameLog log;
    display1_window(w);
    std::vector<int> widths, heights, cols, rows;
    for (const Rect &r : log.rects) {
        cols.push_back(r[0]);
        rows.push_back(r[1]);
        widths.push_back(r[2]);
        heights.push_back(r[3]);
    }
    EXPECT_EQ(widths, (std::vector<int>{3, 7, 11, 15, 19, 20}));
    EXPECT_EQ(heights, (std::vector<int>{3, 5, 7, 9, 10, 10}));
    EXPECT_EQ(cols, (std::vector<int>{19, 17, 15, 13, 11, 10}));
    EXPECT_EQ(rows, (std::vector<int>{9, 8, 7, 6, 5, 5}));
    expect_shown(w);
    // The same log serves both directions, so the frames of the opening are dropped before the
    // closing is recorded.
    log.rects.clear();
    hide1_window(w);
    EXPECT_EQ(log.rects, (std::vector<Rect>{{10, 5, 20, 10},
                                            {12, 6, 16, 8},
                                            {14, 7, 12, 6},
                                            {16, 8, 8, 4},
                                            {18, 9, 4, 3},
                                            {19, 9, 3, 3}}));
    EXPECT_EQ(snapshot(), background);
}

TEST_F(Animation, SmallWindowPausesOnceAfterItsFirstStep) {
    WINDOW *w = make(10, 5, 4, 5); // 4 / 5 counts as 0.8
    FrameLog log;
    display1_window(w);
    EXPECT_EQ(log.rects, (std::vector<Rect>{{11, 6, 3, 3}, {10, 5, 4, 5}}));
    EXPECT_EQ(fake.pauses, std::vector<int>{10});
    log.rects.clear();
    hide1_window(w);
    EXPECT_EQ(log.rects, (std::vector<Rect>{{10, 5, 4, 5}, {11, 6, 3, 3}}));
    // The list of pauses was not cleared: the second 10 belongs to the hiding.
    EXPECT_EQ(fake.pauses, (std::vector<int>{10, 10}));
    EXPECT_EQ(snapshot(), background);
}

// The steps are one column and one row, giving sizes 3, 5, 7 and 9. Four frames still bring a
// single pause.
TEST_F(Animation, SmallWindowWithManyStepsStillPausesOnce) {
    WINDOW *w = make(0, 0, 9, 9);
    FrameLog log;
    display1_window(w);
    EXPECT_EQ(log.rects,
              (std::vector<Rect>{{3, 3, 3, 3}, {2, 2, 5, 5}, {1, 1, 7, 7}, {0, 0, 9, 9}}));
    EXPECT_EQ(fake.pauses, std::vector<int>{10});
    expect_shown(w);
}

TEST_F(Animation, TallNarrowWindowStepsByRows) {
    // 5 x 20: height over 15 doubles the steps; k = 20 / 5 gives ky 8, capped at 6.
    WINDOW *w = make(0, 0, 5, 20);
    FrameLog log;
    display1_window(w);
    EXPECT_EQ(log.rects, (std::vector<Rect>{{1, 9, 3, 3}, {0, 3, 5, 15}, {0, 0, 5, 20}}));
    expect_shown(w);
}

// The first two frames give the step sizes kx and ky.
struct Step {
    const char *name;
    int x, y, w, h;
    bool hide;
    Rect first, second;
};

// Gives a failing case its name in GoogleTest's output.
void PrintTo(const Step &s, std::ostream *os) {
    *os << s.name;
}

class StepSizes : public Animation, public ::testing::WithParamInterface<Step> {};

TEST_P(StepSizes, FromTheAspectRatio) {
    const Step &st = GetParam();
    WINDOW *w = make(st.x, st.y, st.w, st.h);
    // hide1_window ignores a window that is not shown, so the hide cases are displayed first. This
    // happens before the log exists, so the log holds nothing but the animation's windows.
    if (st.hide) display_window(w);
    FrameLog log;
    if (st.hide)
        hide1_window(w);
    else
        display1_window(w);
    // Stops the test here when frames are missing, because the next lines index the first two.
    ASSERT_GE(log.rects.size(), 2u);
    EXPECT_EQ(log.rects[0], st.first);
    EXPECT_EQ(log.rects[1], st.second);
    EXPECT_EQ(w->_wv, st.hide ? 0 : 1);
    EXPECT_EQ(stack(), std::vector<WINDOW *>{w});
}

// When showing, kx is how far the left edge moves to the left: in HalfRoundsUp 31 - 28 = 3, and
// the width becomes 3 + 2 * 3 = 9. When hiding, the first frame is the whole window and the edge
// moves right: in WideHide 30 - 10 = 20, so the width is 52 - 40 = 12. In StepCappedAt20 the edge
// goes from 39 to 19 and the width is 3 + 40 = 43.
INSTANTIATE_TEST_SUITE_P(
    Move, StepSizes,
    ::testing::Values(
        Step{"HalfRoundsUp", 20, 5, 25, 10, false, {31, 9, 3, 3}, {28, 8, 9, 5}}, // k 2.5: kx 3
        Step{"FractionRoundsDown", 20, 5, 23, 10, false, {30, 9, 3, 3}, {28, 8, 7, 5}}, // kx 2
        Step{"TallUsesRows", 20, 5, 5, 8, false, {21, 8, 3, 3}, {20, 6, 5, 7}},         // 1.6: ky 2
        Step{"FourToFive", 20, 5, 8, 10, false, {23, 9, 3, 3}, {22, 8, 5, 5}},          // 0.8: kx 1
        Step{"JustBelowFourToFive", 20, 5, 7, 10, false, {22, 9, 3, 3}, {21, 8, 5, 5}},
        Step{"WideShow", 10, 5, 52, 10, false, {35, 9, 3, 3}, {25, 7, 23, 7}},  // kx 5 * 2
        Step{"WideHide", 10, 5, 52, 10, true, {10, 5, 52, 10}, {30, 8, 12, 4}}, // kx 5 * 4, ky 3
        Step{"TallWideHide", 10, 5, 52, 16, true, {10, 5, 52, 16}, {16, 7, 40, 12}}, // 2 wins
        Step{"StepCappedAt20", 10, 5, 60, 3, false, {39, 5, 3, 3}, {19, 5, 43, 3}}),
    [](const auto &info) { return std::string(info.param.name); });

struct AtOnce {
    int w, h;
    bool show_animates, hide_animates;
};

void PrintTo(const AtOnce &a, std::ostream *os) {
    *os << a.w << " x " << a.h;
}

class Unanimated : public Animation, public ::testing::WithParamInterface<AtOnce> {};

// A window counts as animated if any other window was created during the call. Either way the end
// state must be the same: shown or hidden, with no frame left in the list.
TEST_P(Unanimated, LargeOrTinyWindowsChangeAtOnce) {
    const AtOnce &a = GetParam();
    WINDOW *w = make(0, 0, a.w, a.h);
    FrameLog log;
    display1_window(w);
    EXPECT_EQ(w->_wv, 1);
    EXPECT_EQ(!log.rects.empty(), a.show_animates);
    log.rects.clear();
    hide1_window(w);
    EXPECT_EQ(w->_wv, 0);
    EXPECT_EQ(!log.rects.empty(), a.hide_animates);
    EXPECT_EQ(snapshot(), background);
    EXPECT_EQ(stack(), std::vector<WINDOW *>{w});
}

// The cases stand on both sides of the limits: 60 columns animate and 61 do not, 20 rows animate
// and 22 do not. At the small end 3 x 3 animates both ways, 2 columns neither way, and 10 x 2 only
// when shown.
INSTANTIATE_TEST_SUITE_P(Move, Unanimated,
                         ::testing::Values(AtOnce{70, 10, false, false},
                                           AtOnce{20, 22, false, false},
                                           AtOnce{61, 10, false, false}, AtOnce{60, 20, true, true},
                                           AtOnce{2, 5, false, false}, AtOnce{10, 2, true, false},
                                           AtOnce{3, 3, true, true}));

TEST_F(Animation, FramesInTheAccentColourWhenTheWindowWasRecoloured) {
    WINDOW *w = make(10, 5, 20, 10);
    set_colors(w, NORMAL, 1, 7, 0); // _pn 0x17: a blank frame interior is not "normal"
    set_colors(w, ACCENT, 4, 7, 0);
    FrameLog log;
    log.dressed_like = w;
    // ACCENT is background 4 and foreground 7, hence 0x47 in the frames instead of the 0x0F they
    // have for a window with default colours.
    log.interior_attr = 0x47;
    display1_window(w);
    EXPECT_EQ(log.shown_checked, 5);
    expect_shown(w);
}

TEST_F(Animation, CalledOnAVisibleOrHiddenWindowDoesNothing) {
    WINDOW *w = make(10, 5, 20, 10);
    FrameLog log;
    // The order matters: w is still hidden here and is already visible at the display1_window
    // call, so each call asks for the state the window is in.
    hide1_window(w);
    display_window(w);
    display1_window(w);
    EXPECT_TRUE(log.rects.empty());
    expect_shown(w);
    // A copy has the fields of a shown window but is not in the list. The calls must go by the
    // list: expect_shown reads w's cells at the end, which fails if handling the copy disturbed
    // them.
    WINDOW stray = *w;
    display1_window(&stray);
    hide1_window(&stray);
    delete1_window(&stray);
    display1_window(nullptr);
    hide1_window(nullptr);
    delete1_window(nullptr);
    EXPECT_TRUE(log.rects.empty());
    expect_shown(w);
}

// n is the number of allocations that still succeed, so the first, second or third frame fails. A
// 20 x 10 window normally makes six, so this is always in the middle of the animation. The frames
// already made must be removed and the window must still end up shown or hidden as asked.
TEST_F(Animation, NoMemoryForAFrameShowsTheWindowAtOnce) {
    for (int n : {0, 1, 2}) {
        WINDOW *w = make(10, 5, 20, 10);
        window_fail_after(n);
        display1_window(w);
        EXPECT_EQ(w->_wv, 1) << n;
        EXPECT_EQ(stack(), std::vector<WINDOW *>{w}) << n;
        expect_shown(w);
        window_fail_after(n);
        hide1_window(w);
        EXPECT_EQ(w->_wv, 0) << n;
        EXPECT_EQ(stack(), std::vector<WINDOW *>{w}) << n;
        EXPECT_EQ(snapshot(), background) << n;
        // Empties the list so that the next value of n starts from the bare background.
        delete_window(w);
    }
}

TEST_F(Animation, Delete1WindowShrinksThenDeletes) {
    WINDOW *w = make(10, 5, 20, 10);
    display_window(w);
    FrameLog log;
    delete1_window(w);
    // The same six frames that hide1_window makes for a window of this size.
    EXPECT_EQ(log.rects.size(), 6u);
    EXPECT_EQ(listhead, nullptr);
    EXPECT_EQ(snapshot(), background);
}

TEST_F(Animation, FramesStayOnTopOfOtherWindows) {
    WINDOW *w = make(10, 5, 20, 10);
    // Covers the whole screen, so a frame or part of w left above it would change the snapshot.
    WINDOW *top = establish_window(0, 0, 25, 80); // above w, shown
    display_window(top);
    std::vector<uint16_t> covered = snapshot();
    FrameLog log;
    display1_window(w);
    EXPECT_EQ(log.rects.size(), 6u);
    EXPECT_EQ(snapshot(), covered); // w shows at its level, under `top`
    // Once the cover is hidden, w appears complete, so its cells were kept up to date while
    // nothing of it could be seen.
    hide_window(top);
    expect_shown(w);
}

// ---- repos_wnd ---------------------------------------------------------------

class Reposition : public Animation {};

TEST_F(Reposition, HiddenWindowMovesRightOntoTheTop) {
    WINDOW *w = make(10, 5, 20, 6);
    static const char title[] = "T";
    set_title(w, title);
    WINDOW *other = establish_window(50, 15, 4, 10);
    // Values unlike the defaults, to tell what a move keeps from what it resets: _wsp and _cr
    // survive, while _sp goes back to 1 and _pn to 0x0F.
    w->_wsp = 1;
    w->_cr = 3;
    w->_sp = 4;
    // The cells are copied out beforehand, so the comparison does not depend on where the window
    // keeps them after the move.
    std::vector<uint16_t> cells;
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 20; x++)
            cells.push_back(static_cast<uint16_t>(dget(w, x, y)));
    WINDOW *before = w;
    repos_wnd(w, 5, 0, 1);
    EXPECT_EQ(w, before);
    EXPECT_EQ(stack(), (std::vector<WINDOW *>{other, w}));
    EXPECT_EQ(w->_wx, 15);
    EXPECT_EQ(w->_wy, 5);
    EXPECT_EQ(w->_wv, 1);
    // This compares addresses, not text: the window must still point to the very array it was
    // given.
    EXPECT_EQ(w->_tl, title);
    EXPECT_EQ(w->btype, 1);
    EXPECT_EQ(w->wcolor[BORDER], 0x02);
    EXPECT_EQ(w->_wsp, 1);
    EXPECT_EQ(w->_cr, 3);
    EXPECT_EQ(w->_sp, 1);
    EXPECT_EQ(w->_pn, 0x0F);
    EXPECT_EQ(w->_hd, 0);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 20; x++)
            EXPECT_EQ(dget(w, x, y), cells[y * 20 + x]);
    expect_shown(w);
    // The pointer keeps working for every operation.
    wprintf(w, "!");
    // The write goes on at the kept position: column 15 + 1 + 3 and row 5 + 1 + 1, where each 1
    // after the window's origin is the frame and the last 1 is _wsp.
    EXPECT_EQ(video_char(15 + 1 + 3, 5 + 2), '!');
    hide_window(w);
    EXPECT_EQ(snapshot(), background);
}

// The shift of 100 is cut so that the window still fits: 80 - 20 = column 60. With last argument 0
// it stays between its neighbours in the list, and columns 10 to 59 of its old place show the
// background again.
TEST_F(Reposition, AgainstTheRightEdgeKeepingTheLevel) {
    WINDOW *below = establish_window(0, 0, 3, 3);
    WINDOW *w = make(10, 5, 20, 6);
    WINDOW *above = establish_window(70, 20, 3, 3);
    display_window(below);
    display_window(w);
    display_window(above);
    repos_wnd(w, 100, 0, 0);
    EXPECT_EQ(w->_wx, 60);
    EXPECT_EQ(w->_wy, 5);
    EXPECT_EQ(stack(), (std::vector<WINDOW *>{below, w, above}));
    EXPECT_TRUE(is_background(10, 5, 50, 6));
    EXPECT_EQ(video_char(61, 6), 'h');
    // expect_shown wants background everywhere outside w, so the two neighbours have to go first.
    hide_window(above);
    hide_window(below);
    expect_shown(w);
}

// The cover takes columns 12 to 31 and rows 5 to 10. After the move w starts at column 10, row 7,
// so its first text cell, column 11 and row 8, lies just left of the cover and must be visible.
TEST_F(Reposition, ToTheBottomUnderAnOverlappingWindow) {
    WINDOW *w = make(10, 5, 20, 6);
    WINDOW *cover = establish_window(12, 5, 6, 20);
    display_window(w);
    display_window(cover);
    wprintf(cover, "cover");
    repos_wnd(w, 0, 2, 2);
    EXPECT_EQ(stack(), (std::vector<WINDOW *>{w, cover}));
    EXPECT_EQ(w->_wy, 7);
    EXPECT_EQ(video_char(13, 6), 'c'); // cover stays on top
    EXPECT_EQ(video_char(11, 8), 'h'); // w's uncovered column shows
    hide_window(cover);
    expect_shown(w);
}

// Old and new place share most of their cells, so the uncovered edge must return to background
// without wiping the new picture. The second move goes past the top left corner and stops at 0, 0.
TEST_F(Reposition, OverlappingItsOldPlace) {
    WINDOW *w = make(10, 5, 20, 6);
    display_window(w);
    repos_wnd(w, 1, 1, 1);
    EXPECT_EQ(w->_wx, 11);
    EXPECT_EQ(w->_wy, 6);
    expect_shown(w);
    repos_wnd(w, -30, -30, 0);
    EXPECT_EQ(w->_wx, 0);
    EXPECT_EQ(w->_wy, 0);
    expect_shown(w);
    hide_window(w);
    EXPECT_EQ(snapshot(), background);
}

TEST_F(Reposition, NoMemoryChangesNothing) {
    WINDOW *w = make(10, 5, 20, 6);
    display_window(w);
    std::vector<uint16_t> before = snapshot();
    // A move needs a new allocation. When that fails, the place, the list and the screen must be
    // exactly as before.
    window_fail_after(0);
    repos_wnd(w, 5, 5, 1);
    EXPECT_EQ(w->_wx, 10);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(stack(), std::vector<WINDOW *>{w});
    WINDOW stray = *w;
    repos_wnd(&stray, 5, 5, 1);
    EXPECT_EQ(stack(), std::vector<WINDOW *>{w});
    EXPECT_EQ(snapshot(), before);
}

// "hello" ends up in 0x17 and "plain" in 0x0F. The move resets _pn to 0x0F, so the next NORMAL
// change takes only "plain" for normal text and recolours it to 0x27. "hello" and the blanks,
// still in 0x17, become accent, 0x70.
TEST_F(Reposition, RecolouringAfterTheMoveUsesTheResetNormal) {
    WINDOW *w = make(10, 5, 20, 6);
    set_colors(w, NORMAL, 1, 7, 0); // interior now 0x17, _pn 0x17
    wcursor(w, 0, 1);
    // Set directly because set_colors would recolour the cells already there; only the text
    // written next is to get 0x0F.
    w->wcolor[NORMAL] = 0x0F; // one run in 0x0F
    wprintf(w, "plain");
    // Puts the field back in step with _pn, so that the move starts from a window whose normal
    // colour is 0x17.
    w->wcolor[NORMAL] = w->_pn;
    repos_wnd(w, 2, 0, 1);
    EXPECT_EQ(w->_pn, 0x0F);
    set_colors(w, NORMAL, 2, 7, 0);
    // Cells in 0x0F count as normal, all other interior cells as accent.
    EXPECT_EQ(video_get(13, 6), cell('h', 0x70));
    EXPECT_EQ(video_get(13, 7), cell('p', 0x27));
    EXPECT_EQ(video_get(20, 8), cell(' ', 0x70));
}

} // namespace
