// Text output, the text cursor, tabs, scrolling and the frame-relative family.
#include <string>

#include "window_fixture.h"

namespace {

// Checks, cell by cell, what text output, cursor moves, tabs and scrolling leave in a window and
// on the screen. A typical test creates a window, shows it, calls an operation, then compares
// cells together with _cr and _wsp. Expected cells rest on the defaults of establish_window:
// attribute 0x0F for interior and frame, and border type 0, whose frame cells have code 0. Plain
// calls count from the first interior cell, so column 0 of a window at screen column 0 lands in
// screen column 1; the b family counts from the frame corner. The fixture closes leftover windows,
// so tests delete none.
TEST_F(WindowTest, TextPastTheRightEdgeIsDropped) {
    WINDOW *w = establish_window(0, 0, 5, 20);
    display_window(w);
    wprintf(w, "%s", "ABCDEFGHIJKLMNOPQRSTUVWXY"); // 25 characters
    EXPECT_EQ(screen_text(1, 1, 18), "ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(video_get(19, 1), cell(0, 0x0F)); // the frame stays
    EXPECT_EQ(w->_cr, 18);
    wputchar(w, 'Z');
    EXPECT_EQ(w->_cr, 18);
    wprintf(w, "\nZ");
    EXPECT_EQ(video_get(1, 2), cell('Z', 0x0F));
    EXPECT_EQ(w->_cr, 1);
    EXPECT_EQ(w->_wsp, 1);
}

TEST_F(WindowTest, FormattedTextIsCutAt99Characters) {
    WINDOW *w = establish_window(0, 0, 6, 80);
    display_window(w);
    // The 97 letters and the newline make 98 characters, so B is the 99th and the last one kept.
    // Only 78 letters fit in the row; the others are dropped at the edge but still use up the
    // buffer.
    std::string text(97, 'a');
    text += "\nBCDEF"; // characters 99 and on are lost
    wprintf(w, "%s", text.c_str());
    EXPECT_EQ(w->_wsp, 1);
    EXPECT_EQ(w->_cr, 1);
    EXPECT_EQ(screen_text(1, 2, 3), "B  ");
    // Output goes on from _cr 1, right after the B.
    wprintf(w, "%d%%", 7);
    EXPECT_EQ(screen_text(1, 2, 4), "B7% ");
}

TEST_F(WindowTest, NewlineOnTheLastRowScrolls) {
    WINDOW *w = establish_window(0, 0, 5, 10); // three interior rows
    display_window(w);
    // Gives the normal attribute 1 * 16 + 7 = 0x17 while the border stays 0x0F, so a freed row and
    // a frame cell can be told apart below.
    set_colors(w, NORMAL, 1, 7, 0);
    wprintf(w, "one\ntwo\nthree");
    EXPECT_EQ(w->_wsp, 2);
    // The cursor is already on interior row 2, the last one, so the text moves up and _wsp stays;
    // only _cr returns to 0.
    wputchar(w, '\n');
    EXPECT_EQ(w->_wsp, 2);
    EXPECT_EQ(w->_cr, 0);
    EXPECT_EQ(screen_text(1, 1, 5), "two  ");
    EXPECT_EQ(screen_text(1, 2, 5), "three");
    for (int c = 1; c <= 8; c++)
        EXPECT_EQ(video_get(c, 3), cell(' ', 0x17));
    EXPECT_EQ(video_get(0, 4), cell(0, 0x0F)); // bottom frame untouched
}

TEST_F(WindowTest, OneRowWindowBlanksOnEveryNewline) {
    WINDOW *w = establish_window(0, 0, 3, 10);
    display_window(w);
    // With a single interior row, row 0 is also the last row, so a newline scrolls the text away
    // instead of moving down.
    for (int i = 0; i < 3; i++) {
        wprintf(w, "row%d", i);
        EXPECT_EQ(screen_text(1, 1, 4), "row" + std::to_string(i));
        wputchar(w, '\n');
        EXPECT_EQ(w->_wsp, 0);
        EXPECT_EQ(screen_text(1, 1, 4), "    ");
    }
}

// One tab case, shared by two suites that count differently: in Tabs the columns are interior
// columns, in BTabs they are window columns with the frame included.
struct Tab {
    int width;  // window width
    int from;   // _cr before the tab
    int to;     // _cr after it
    int blanks; // cells blanked from interior column `from`
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter when a
// case fails, so it must stay in the namespace of Tab.
void PrintTo(const Tab &t, std::ostream *os) {
    *os << "width " << t.width << ", tab from " << t.from;
}

class Tabs : public WindowTest, public ::testing::WithParamInterface<Tab> {};

TEST_P(Tabs, StopEveryFourColumns) {
    const Tab &t = GetParam();
    WINDOW *w = establish_window(0, 0, 3, t.width);
    display_window(w);
    // Dots make the tab's blanks visible: a cell it skips stays a dot, a cell it blanks gets code
    // 0, not a space.
    for (int c = 1; c < t.width - 1; c++)
        displ(w, c, 1, '.', 0x0F);
    // Set directly because wcursor refuses columns from _ww - 1 on, and the case with width 8
    // starts at column 7.
    w->_cr = static_cast<int16_t>(t.from);
    wputchar(w, '\t');
    EXPECT_EQ(w->_cr, t.to);
    for (int c = 1; c < t.width - 1; c++) {
        int i = c - 1; // interior column
        // From 5 with 3 blanks, interior columns 5, 6 and 7 are blank and the cursor ends on the
        // stop at 8.
        bool blank = i >= t.from && i < t.from + t.blanks;
        EXPECT_EQ(video_get(c, 1), blank ? cell(0, 0x0F) : cell('.', 0x0F)) << "column " << i;
    }
    EXPECT_EQ(video_get(t.width - 1, 1), cell(0, 0x0F));
}

// Width 8 leaves interior columns 0 to 5. From 4 the next stop would be 8, but the tab ends at 6,
// just past the last interior cell. From 6 or 7 nothing is drawn, yet _cr still moves on by one.
INSTANTIATE_TEST_SUITE_P(Text, Tabs,
                         ::testing::Values(Tab{20, 0, 4, 4}, Tab{20, 3, 4, 1}, Tab{20, 4, 8, 4},
                                           Tab{20, 5, 8, 3},
                                           Tab{8, 4, 6, 2}, // stops at the right edge
                                           Tab{8, 5, 6, 1}, // the last interior cell
                                           Tab{8, 6, 7, 0}, // past it: nothing drawn
                                           Tab{8, 7, 8, 0}));

TEST_F(WindowTest, ControlCharactersAreWrittenAsCharacters) {
    WINDOW *w = establish_window(0, 0, 3, 10);
    display_window(w);
    // Codes 7 and 13 do not ring or return the carriage here; they are stored as cell codes and
    // advance the cursor like letters. 0xC8 checks that a code above 127 keeps its value.
    wputchar(w, 7);
    wputchar(w, 13);
    wputchar(w, 0xC8);
    EXPECT_EQ(video_get(1, 1), cell(7, 0x0F));
    EXPECT_EQ(video_get(2, 1), cell(13, 0x0F));
    EXPECT_EQ(video_get(3, 1), cell(0xC8, 0x0F));
    EXPECT_EQ(w->_cr, 3);
}

TEST_F(WindowTest, WcursorRanges) {
    WINDOW *w = establish_window(10, 5, 6, 12);
    display_window(w);
    // The hardware cursor follows: 10 + 0 + 1 = 11 and 5 + 0 + 1 = 6, where the 1 steps over the
    // frame.
    wcursor(w, 0, 0);
    int col, row;
    video_get_cursor(&col, &row);
    EXPECT_EQ(col, 11);
    EXPECT_EQ(row, 6);
    wputchar(w, 'a');
    EXPECT_EQ(video_get(11, 6), cell('a', 0x0F));

    wcursor(w, 3, 2);
    // A call with either coordinate out of range must change nothing at all, so the position 3, 2
    // set just before has to survive both.
    wcursor(w, 11, 0); // _ww - 1: out
    wcursor(w, 0, 5);  // _wh - 1: out
    EXPECT_EQ(w->_cr, 3);
    EXPECT_EQ(w->_wsp, 2);
    video_get_cursor(&col, &row);
    EXPECT_EQ(col, 14);
    EXPECT_EQ(row, 8);

    // The limits are one wider than the interior, whose rows are 0 to 3 and columns 0 to 9. Row 4
    // is screen row 5 + 4 + 1 = 10, the bottom frame row.
    wcursor(w, 0, 4); // the bottom frame row is reachable
    wputchar(w, 'Z');
    EXPECT_EQ(video_get(11, 10), cell('Z', 0x0F));
    wcursor(w, 10, 1); // the right frame column: reachable, but characters are dropped
    EXPECT_EQ(w->_cr, 10);
    wputchar(w, 'Y');
    EXPECT_EQ(video_get(21, 7), cell(0, 0x0F));
    EXPECT_EQ(w->_cr, 10);
}

// A window 12 x 6 with four interior rows of distinct cells.
struct ScrollCase {
    const char *name;
    // 200 scrolls up; any other value scrolls down.
    int dir;
    int path; // 0 top and visible, 1 covered, 2 hidden, 3 a hidden window above
};

void PrintTo(const ScrollCase &s, std::ostream *os) {
    *os << s.name;
}

class Scrolling : public WindowTest, public ::testing::WithParamInterface<ScrollCase> {
  protected:
    // Expected cell at window position x, y. The row sits in the high half of the attribute and
    // the low three bits of the column in the low half. Columns 1 and 9 share those bits, but
    // their letters differ, so no two interior cells are equal and a misplaced one shows.
    static uint16_t content(int x, int y) {
        return cell('a' + (y * 3 + x) % 26, (y << 4) | (x & 7));
    }
};

// Runs the same scroll while the cells of w are on the screen, partly in the buffer of a covering
// window, or in w's own buffer, and expects one result. Moving cells directly in video memory
// would fail when w is hidden or covered.
TEST_P(Scrolling, TheSameCellsOnEveryPath) {
    const ScrollCase &s = GetParam();
    WINDOW *w = establish_window(30, 10, 6, 12);
    // Border and colours come before the cells are filled, because both calls redraw the window
    // and would reduce the varied attributes to the normal and accent colours.
    set_border(w, 1);
    set_colors(w, NORMAL, 1, 7, 0);
    for (int y = 1; y <= 4; y++)
        for (int x = 1; x <= 10; x++)
            displ(w, x, y, content(x, y) & 0xFF, content(x, y) >> 8);
    if (s.path != 2) display_window(w);
    WINDOW *other = nullptr;
    if (s.path == 1 || s.path == 3) {
        // Covers screen columns 35 to 54 and rows 12 to 16, which hides window columns 5 to 10 of
        // interior rows 2 to 4. In path 3 it stays hidden, and waddr must pass over it.
        other = establish_window(35, 12, 5, 20);
        if (s.path == 1) display_window(other);
    }
    std::vector<uint16_t> screen = snapshot();
    // A position other than 0, 0 shows that scrolling neither moves nor resets the text cursor.
    wcursor(w, 2, 1);
    scroll(w, s.dir);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 12; x++) {
            // The frame must still be border type 1 in 0x0F. Scrolling up, interior cell x, y
            // takes the character and attribute from y + 1 and row 4 becomes blank in 0x17;
            // scrolling down mirrors this and frees row 1.
            uint16_t want;
            if (x == 0 || x == 11 || y == 0 || y == 5)
                want = y == 0   ? (x == 0    ? cell(0xDA, 0x0F)
                                   : x == 11 ? cell(0xBF, 0x0F)
                                             : cell(0xC4, 0x0F))
                       : y == 5 ? (x == 0    ? cell(0xC0, 0x0F)
                                   : x == 11 ? cell(0xD9, 0x0F)
                                             : cell(0xC4, 0x0F))
                                : cell(0xB3, 0x0F);
            else if (s.dir == 200)
                want = y == 4 ? cell(' ', 0x17) : content(x, y + 1);
            else
                want = y == 1 ? cell(' ', 0x17) : content(x, y - 1);
            EXPECT_EQ(dget(w, x, y), want) << s.name << " at " << x << "," << y;
        }
    EXPECT_EQ(w->_cr, 2);
    EXPECT_EQ(w->_wsp, 1);
    // On the screen only the uncovered interior of a shown window may change.
    std::vector<uint16_t> after = snapshot();
    for (int r = 0; r < SCREEN_ROWS; r++)
        for (int c = 0; c < SCREEN_COLS; c++) {
            // These are the screen positions of window columns 1 to 10 and rows 1 to 4. For a
            // hidden window, or beneath the covering one, the screen must not change even though
            // the stored cells do.
            bool interior = c >= 31 && c <= 40 && r >= 11 && r <= 14;
            bool under_other = s.path == 1 && c >= 35 && c <= 54 && r >= 12 && r <= 16;
            if (!(interior && s.path != 2 && !under_other)) {
                EXPECT_EQ(after[r * 80 + c], screen[r * 80 + c]) << s.name << " " << c << "," << r;
            }
        }
    if (other && s.path == 1) {
        // The covered cells were scrolled inside the buffer of the other window; hiding it swaps
        // them back to the screen.
        hide_window(other);
        for (int y = 1; y <= 4; y++)
            for (int x = 1; x <= 10; x++)
                EXPECT_EQ(video_get(30 + x, 10 + y), dget(w, x, y));
    }
}

// GoogleTest allows only letters, digits and underscores in test names, so the generator uses the
// index, while the readable name appears in failure messages.
INSTANTIATE_TEST_SUITE_P(Text, Scrolling,
                         ::testing::Values(ScrollCase{"up on the screen", 200, 0},
                                           ScrollCase{"down on the screen", 208, 0},
                                           ScrollCase{"up covered", 200, 1},
                                           ScrollCase{"down covered", 208, 1},
                                           ScrollCase{"up hidden", 200, 2},
                                           ScrollCase{"down hidden", 208, 2},
                                           ScrollCase{"up under a hidden window", 200, 3},
                                           ScrollCase{"any other code scrolls down", 75, 0}),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(WindowTest, ThreeRowWindowScrollsCellByCell) {
    WINDOW *w = establish_window(0, 0, 3, 6);
    display_window(w);
    wprintf(w, "abcd");
    // The only interior row is also the freed one, so the text is simply blanked and the frame
    // rows above and below must stay.
    scroll(w, 208);
    EXPECT_EQ(screen_text(1, 1, 4), "    ");
    EXPECT_EQ(video_get(0, 0), cell(0, 0x0F));
    EXPECT_EQ(video_get(0, 2), cell(0, 0x0F));
}

TEST_F(WindowTest, TwoRowWindowHasNothingToScroll) {
    WINDOW *w = establish_window(0, 0, 2, 6);
    // A two-row window is all frame. Visible border characters let the snapshot reveal any frame
    // cell that scrolling would overwrite.
    set_border(w, 1);
    display_window(w);
    std::vector<uint16_t> before = snapshot();
    scroll(w, 200);
    scroll(w, 208);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(WindowTest, AclineAndDgLinePaintARun) {
    WINDOW *w = establish_window(0, 0, 5, 8);
    display_window(w);
    wprintf(w, "abc\ndef");
    // _sp counts window rows with the frame included, so 2 is the second interior row, the one
    // holding def.
    w->_sp = 2;
    acline(w, 0x70);
    for (int c = 1; c <= 6; c++)
        EXPECT_EQ(video_attr(c, 2), 0x70);
    EXPECT_EQ(video_char(1, 2), 'd');
    EXPECT_EQ(video_attr(0, 2), 0x0F);
    EXPECT_EQ(video_attr(7, 2), 0x0F);
    EXPECT_EQ(video_attr(1, 1), 0x0F);
    acline(w, 0x0F);
    EXPECT_EQ(video_attr(2, 2), 0x0F);
    // Columns 2 to 4 count from the frame corner: b, c and the blank after them change attribute
    // but keep their characters.
    dg_line(w, 2, 1, 3, 0x4E);
    EXPECT_EQ(video_get(1, 1), cell('a', 0x0F));
    EXPECT_EQ(video_get(2, 1), cell('b', 0x4E));
    EXPECT_EQ(video_get(4, 1), cell(' ', 0x4E));
    EXPECT_EQ(video_get(5, 1), cell(' ', 0x0F));
    dg_line(w, 6, 0, 10, 0x4E); // past the window: only its own cells
    EXPECT_EQ(video_get(7, 0), cell(0, 0x4E));
    EXPECT_EQ(video_get(8, 0), bg_cell(8, 0));
    // Null does not stand for the top window here, unlike in the calls that resolve their
    // argument, so the frame of w keeps its colour.
    dg_line(nullptr, 0, 0, 5, 0x4E);
    EXPECT_EQ(video_get(1, 0), cell(0, 0x0F));
}

TEST_F(WindowTest, FrameRelativeCursorAndCharacters) {
    WINDOW *w = establish_window(10, 5, 5, 8);
    display_window(w);
    // The hardware cursor lands exactly at 10 + 3, 5 + 2, but the next character goes one column
    // further right.
    wcursorb(w, 3, 2);
    int col, row;
    video_get_cursor(&col, &row);
    EXPECT_EQ(col, 13);
    EXPECT_EQ(row, 7);
    wputcharb(w, 'x');
    EXPECT_EQ(video_get(14, 7), cell('x', 0x0F)); // window column x + 1, row y
    EXPECT_EQ(w->_cr, 4);

    wcursorb(w, 8, 0); // _ww: out
    wcursorb(w, 0, 5); // _wh: out
    EXPECT_EQ(w->_cr, 4);
    EXPECT_EQ(w->_wsp, 2);

    wcursorb(w, 6, 0);
    wputcharb(w, 'y'); // column 7, the right frame
    EXPECT_EQ(video_get(17, 5), cell('y', 0x0F));
    wputcharb(w, 'z'); // column 8 is outside: nothing written, the cursor still moves
    EXPECT_EQ(w->_cr, 8);
    EXPECT_EQ(video_get(18, 5), bg_cell(18, 5));
    // _cr stops at _ww, 8 here, however many characters follow.
    wputcharb(w, 'z');
    EXPECT_EQ(w->_cr, 8);

    // The newline returns _cr to 0 and moves from row 0 to row 1, so the text starts in window
    // column 1, screen column 11.
    wprintfb(w, "\n%s", "ab");
    EXPECT_EQ(w->_wsp, 1);
    EXPECT_EQ(screen_text(11, 6, 2), "ab");
}

TEST_F(WindowTest, FrameRelativeTabAndNewline) {
    WINDOW *w = establish_window(0, 0, 4, 10);
    display_window(w);
    for (int c = 0; c < 10; c++)
        displ(w, c, 1, '.', 0x0F);
    wcursorb(w, 1, 1);
    wputcharb(w, '\t'); // code-0 cells at columns 1, 2, 3
    EXPECT_EQ(w->_cr, 4);
    EXPECT_EQ(video_get(0, 1), cell('.', 0x0F));
    for (int c = 1; c <= 3; c++)
        EXPECT_EQ(video_get(c, 1), cell(0, 0x0F));
    EXPECT_EQ(video_get(4, 1), cell('.', 0x0F));

    // Row 3 is the last row that wcursorb accepts in a window of height 4.
    wcursorb(w, 0, 3);
    wputcharb(w, '\n'); // 3 is not _wh: the row just grows
    EXPECT_EQ(w->_wsp, 4);
    wprintfb(w, "q");
    EXPECT_EQ(video_get(1, 4), bg_cell(1, 4)); // outside the window
    wputcharb(w, '\n');                        // _wsp == _wh: scroll
    EXPECT_EQ(w->_wsp, 4);
    EXPECT_EQ(w->_cr, 0);
    // Scrolling moves interior columns only, which is why the dots in both frame columns remain.
    for (int c = 1; c <= 8; c++)
        EXPECT_EQ(video_get(c, 1), cell(' ', 0x0F)); // row 2 moved up
    EXPECT_EQ(video_get(0, 1), cell('.', 0x0F));
    EXPECT_EQ(video_get(9, 1), cell('.', 0x0F));
}

// Frame-relative tabs write code-0 cells from column _cr itself.
class BTabs : public WindowTest, public ::testing::WithParamInterface<Tab> {};

// The limit is the full width, not the interior: at width 10 a tab from 8 would stop at 12, but it
// blanks columns 8 and 9 and ends at 10.
TEST_P(BTabs, StopEveryFourColumnsUpToTheWidth) {
    const Tab &t = GetParam();
    WINDOW *w = establish_window(0, 0, 3, t.width);
    display_window(w);
    for (int c = 0; c < t.width; c++)
        displ(w, c, 1, '.', 0x0F);
    wcursorb(w, t.from, 1);
    wputcharb(w, '\t');
    EXPECT_EQ(w->_cr, t.to);
    for (int c = 0; c < t.width; c++) {
        bool blank = c >= t.from && c < t.from + t.blanks;
        EXPECT_EQ(video_get(c, 1), blank ? cell(0, 0x0F) : cell('.', 0x0F)) << "column " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Text, BTabs,
                         ::testing::Values(Tab{10, 1, 4, 3}, Tab{10, 4, 8, 4}, Tab{10, 8, 10, 2},
                                           Tab{10, 9, 10, 1}, Tab{10, 0, 4, 4}));

TEST_F(WindowTest, ClearWindowbBlanksTheTopRowAndLeftColumn) {
    WINDOW *w = establish_window(0, 0, 4, 6);
    set_border(w, 1);
    display_window(w);
    clear_windowb(w);
    // In a window of 6 x 4 the cleared area is columns 0 to 4 of rows 0 to 2; the right column and
    // the bottom row keep their border characters.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            EXPECT_EQ(video_get(x, y), cell(' ', 0x0F));
    EXPECT_EQ(video_get(5, 0), cell(0xBF, 0x0F));
    EXPECT_EQ(video_get(5, 1), cell(0xB3, 0x0F));
    EXPECT_EQ(video_get(0, 3), cell(0xC0, 0x0F));
    EXPECT_EQ(video_get(4, 3), cell(0xC4, 0x0F));
}

} // namespace
