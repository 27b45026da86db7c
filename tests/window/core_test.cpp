// Window records, the list and the cell rule of overlapping windows.
#include <cstring>
#include <random>

#include "window_fixture.h"

namespace {

// The first four values are the request, in establish_window's argument order with height before
// width. The last four are the position and size the window must end up with.
struct Clamp {
    int x, y, h, w;
    int wx, wy, wh, ww;
};

// GoogleTest finds this overload by the parameter's type and uses it to name the failing case;
// without it the struct would print as raw bytes.
void PrintTo(const Clamp &c, std::ostream *os) {
    *os << "establish_window(" << c.x << ", " << c.y << ", " << c.h << ", " << c.w << ")";
}

class Clamping : public WindowTest, public ::testing::WithParamInterface<Clamp> {};

// Size is limited to 25 rows and 80 columns, and the position then moves so that the whole window
// fits. A request at column 70 with width 20 would end at 90, so it moves to 80 - 20 = 60. One at
// row 10 with height 30 is cut to 25 rows and has to start at row 0. Negative positions become 0.
TEST_P(Clamping, PlacesTheWindowOnTheScreen) {
    const Clamp &c = GetParam();
    WINDOW *w = establish_window(c.x, c.y, c.h, c.w);
    // A fatal check, because the lines below read through the pointer.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->_wx, c.wx);
    EXPECT_EQ(w->_wy, c.wy);
    EXPECT_EQ(w->_wh, c.wh);
    EXPECT_EQ(w->_ww, c.ww);
}

INSTANTIATE_TEST_SUITE_P(
    Window, Clamping,
    ::testing::Values(Clamp{0, 23, 3, 80, 0, 22, 3, 80}, Clamp{70, 0, 5, 20, 60, 0, 5, 20},
                      Clamp{5, 5, 5, 100, 0, 5, 5, 80}, Clamp{-3, -4, 5, 5, 0, 0, 5, 5},
                      Clamp{10, 10, 30, 10, 10, 0, 25, 10}, Clamp{100, 100, 3, 3, 77, 22, 3, 3},
                      Clamp{79, 24, 2, 2, 78, 23, 2, 2}));

TEST_F(WindowTest, NewWindowIsHiddenWithDefaultsAndACleanBuffer) {
    WINDOW *w = establish_window(10, 5, 4, 6);
    ASSERT_NE(w, nullptr);
    // The constant is narrowed to int16_t first, which makes it -18432; as a plain int 0xB800 is
    // 47104, and the two would not compare equal.
    EXPECT_EQ(VSG, static_cast<int16_t>(0xB800));
    EXPECT_EQ(w->_wv, 0);
    EXPECT_EQ(w->_hd, 0);
    EXPECT_STREQ(w->_tl, "");
    EXPECT_EQ(w->_cr, 0);
    EXPECT_EQ(w->_wsp, 0);
    EXPECT_EQ(w->_sp, 1);
    EXPECT_EQ(w->btype, 0);
    EXPECT_EQ(w->wcolor[BORDER], 0x0F);
    EXPECT_EQ(w->wcolor[TITLE], 0x0F);
    EXPECT_EQ(w->wcolor[ACCENT], 0x70);
    EXPECT_EQ(w->wcolor[NORMAL], 0x0F);
    EXPECT_EQ(w->_pn, 0x0F);
    EXPECT_EQ(w->_fh, nullptr);
    EXPECT_EQ(w->_ft, nullptr);
    // Creating a window must not touch the screen; its cells exist only in its buffer until it is
    // displayed.
    EXPECT_EQ(snapshot(), background);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) {
            // Border type 0 still reserves the frame: the outermost cells hold code 0, and only
            // the interior is filled with spaces.
            bool frame = x == 0 || y == 0 || x == 5 || y == 3;
            EXPECT_EQ(dget(w, x, y), frame ? cell(0, 0x0F) : cell(' ', 0x0F)) << x << "," << y;
        }
    EXPECT_EQ(stack(), std::vector<WINDOW *>{w});
}

// The cell lookup's contract is asserted, so a caller past the window's edge
// stops at once instead of writing into another window's buffer.
TEST_F(WindowTest, CellLookupOutsideTheWindowIsCaught) {
    // Height comes before width, so this window is 6 columns by 4 rows, and valid cells run from
    // 0, 0 to 5, 3.
    WINDOW *w = establish_window(10, 5, 4, 6);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(waddr(w, 5, 3), nullptr); // hidden: its own buffer
    // The threadsafe style runs the test program afresh for each death check instead of continuing
    // in a forked copy, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second argument has to match what the dying process writes to stderr, so the wording of
    // the assertion is part of this test.
    EXPECT_DEATH(waddr(w, 6, 0), "inside");
    EXPECT_DEATH(waddr(w, 0, -1), "inside");
}

// Text starts at the first interior cell, one column and one row inside the frame, so a window at
// (10, 5) shows its first character at (11, 6).
TEST_F(WindowTest, TextWrittenIntoAHiddenWindowShowsWhenDisplayed) {
    WINDOW *w = establish_window(10, 5, 4, 8);
    wprintf(w, "Hi");
    EXPECT_EQ(snapshot(), background);
    display_window(w);
    EXPECT_EQ(w->_wv, 1);
    EXPECT_EQ(video_get(11, 6), cell('H', 0x0F));
    EXPECT_EQ(video_get(12, 6), cell('i', 0x0F));
    EXPECT_EQ(video_get(13, 6), cell(' ', 0x0F));
    EXPECT_EQ(video_get(10, 5), cell(0, 0x0F));
    EXPECT_TRUE(is_background(0, 0, 10, 25));
    hide_window(w);
    EXPECT_EQ(w->_hd, 1);
    EXPECT_EQ(snapshot(), background);
    // After hiding, the buffer holds the window's own cells again, so the text is still there for
    // the next display.
    EXPECT_EQ(dget(w, 1, 1), cell('H', 0x0F));
}

// The corners run clockwise from the top left. One code serves both vertical sides and another
// both horizontal lines.
struct Border {
    int type;
    int nw, ne, se, sw, side, line;
};

void PrintTo(const Border &b, std::ostream *os) {
    *os << "border type " << b.type;
}

class Borders : public WindowTest, public ::testing::WithParamInterface<Border> {};

TEST_P(Borders, FrameCharactersInTheBorderColour) {
    const Border &b = GetParam();
    WINDOW *w = establish_window(20, 3, 4, 6);
    // Without a title the top row is an unbroken line, which the last loop relies on.
    set_title(w, nullptr);
    set_colors(w, BORDER, 1, 2, 0);
    set_border(w, b.type);
    display_window(w);
    // Colour 0x12 is background 1 in the high four bits, foreground 2 and no intensity, as passed
    // to set_colors above.
    const int at = 0x12;
    EXPECT_EQ(video_get(20, 3), cell(b.nw, at));
    EXPECT_EQ(video_get(25, 3), cell(b.ne, at));
    EXPECT_EQ(video_get(25, 6), cell(b.se, at));
    EXPECT_EQ(video_get(20, 6), cell(b.sw, at));
    // The window covers columns 20 to 25 and rows 3 to 6, so both loops leave out the corners
    // checked above.
    for (int r = 4; r <= 5; r++) {
        EXPECT_EQ(video_get(20, r), cell(b.side, at));
        EXPECT_EQ(video_get(25, r), cell(b.side, at));
    }
    for (int c = 21; c <= 24; c++) {
        EXPECT_EQ(video_get(c, 3), cell(b.line, at));
        EXPECT_EQ(video_get(c, 6), cell(b.line, at));
    }
}

// Type 0 expects code 0 all round. Type 5 differs from type 1 only in its top corners, which are
// both 0xC2.
INSTANTIATE_TEST_SUITE_P(Window, Borders,
                         ::testing::Values(Border{0, 0, 0, 0, 0, 0, 0},
                                           Border{1, 0xDA, 0xBF, 0xD9, 0xC0, 0xB3, 0xC4},
                                           Border{2, 0xC9, 0xBB, 0xBC, 0xC8, 0xBA, 0xCD},
                                           Border{3, 0xD6, 0xB7, 0xBD, 0xD3, 0xBA, 0xC4},
                                           Border{4, 0xD5, 0xB8, 0xBE, 0xD4, 0xB3, 0xCD},
                                           Border{5, 0xC2, 0xC2, 0xD9, 0xC0, 0xB3, 0xC4}));

struct Title {
    int width;
    const char *title;
    const char *top; // top row between the corners: '-' line, other characters the title
};

void PrintTo(const Title &t, std::ostream *os) {
    *os << "width " << t.width << ", title " << (t.title ? t.title : "(null)");
}

class Titles : public WindowTest, public ::testing::WithParamInterface<Title> {};

// The top row is described by a string, one character for each column between the corners. A '-'
// stands for a line cell in the border colour 0x02, and anything else is a title character in 0x0B
// (foreground 3 plus intensity 8). A title containing '-' therefore cannot be put in this table.
TEST_P(Titles, CentredCutOrAbsent) {
    const Title &t = GetParam();
    WINDOW *w = establish_window(0, 0, 3, t.width);
    set_colors(w, BORDER, 0, 2, 0);
    set_colors(w, TITLE, 0, 3, 8);
    set_border(w, 1);
    set_title(w, t.title);
    display_window(w);
    // This checks the table itself: a string of the wrong length would make the loop read the
    // wrong columns or run past its end.
    ASSERT_EQ(static_cast<int>(std::strlen(t.top)), t.width - 2);
    for (int c = 1; c <= t.width - 2; c++) {
        char e = t.top[c - 1];
        uint16_t want = e == '-' ? cell(0xC4, 0x02) : cell(e, 0x0B);
        EXPECT_EQ(video_get(c, 0), want) << "column " << c;
    }
    EXPECT_EQ(video_get(0, 0), cell(0xDA, 0x02));
    EXPECT_EQ(video_get(t.width - 1, 0), cell(0xBF, 0x02));
}

// The room for a title is the width less two corners, so a width of 8 leaves 6 characters and
// longer titles lose their tail. When the spare room is odd, the extra line cell goes to the
// right: 15 spare cells split into 7 and 8.
INSTANTIATE_TEST_SUITE_P(
    Window, Titles,
    ::testing::Values(Title{20, "ABC", "-------ABC--------"},  // starts at 1 + (18 - 3) / 2
                      Title{20, "ABCD", "-------ABCD-------"}, // even split
                      Title{8, "ABCDEFGHIJ", "ABCDEF"},        // too long: cut, no line
                      Title{8, "ABCDEF", "ABCDEF"},            // exactly the run
                      Title{8, "ABCDEFG", "ABCDEF"},           // one too long
                      Title{10, "", "--------"},               // empty: unbroken line
                      Title{10, nullptr, "--------"}));        // none: unbroken line

TEST_F(WindowTest, TitleKeepsTheCallersPointer) {
    WINDOW *w = establish_window(0, 0, 3, 10);
    // The array is static because the window still holds this pointer when the test body returns.
    static char name[] = "AB";
    set_title(w, name);
    EXPECT_EQ(w->_tl, name);
    name[0] = 'X'; // seen at the next repaint
    redraw(w);
    display_window(w);
    // Two characters in a run of 8 start at column 1 + (8 - 2) / 2 = 4.
    EXPECT_EQ(screen_text(4, 0, 2), "XB");
}

// Two overlapping visible windows: A below at (10, 5) 20 x 8, B above at (20, 8) 20 x 8.
class Overlap : public WindowTest {
  protected:
    WINDOW *A = nullptr, *B = nullptr;
    void SetUp() override {
        // This override replaces the fixture's SetUp, so the base version has to be called
        // explicitly, before any window is made.
        WindowTest::SetUp();
        // Creation order sets the stacking order, so B must come second to lie on top. A covers
        // columns 10 to 29 and rows 5 to 12, B columns 20 to 39 and rows 8 to 15; they share
        // columns 20 to 29 and rows 8 to 12.
        A = establish_window(10, 5, 8, 20);
        B = establish_window(20, 8, 8, 20);
        set_border(A, 1);
        set_border(B, 2);
        display_window(A);
        display_window(B);
    }
};

TEST_F(Overlap, WritingUnderBShowsOnlyAfterHidingB) {
    std::vector<uint16_t> before = snapshot();
    // Screen (22, 9) is A's interior cell 11, 3 and lies under B.
    wcursor(A, 11, 3);
    wprintf(A, "XY");
    // displ counts from the frame's corner while wcursor counts from the interior, so 15, 4 here
    // is screen (25, 9), on the same row as the text above.
    displ(A, 15, 4, 'Q', 0x4E);
    EXPECT_EQ(snapshot(), before);
    hide_window(B);
    EXPECT_EQ(video_get(22, 9), cell('X', 0x0F));
    EXPECT_EQ(video_get(23, 9), cell('Y', 0x0F));
    EXPECT_EQ(video_get(25, 9), cell('Q', 0x4E));
    EXPECT_TRUE(is_background(30, 8, 10, 8)); // where only B was
}

TEST_F(Overlap, HidingAWhileBIsShownRestoresTheBackground) {
    hide_window(A);
    // Where A was uncovered: background. Where B covers A: still B.
    EXPECT_TRUE(is_background(10, 5, 20, 3));
    // This is the part of A left of B, on the rows the two windows share.
    EXPECT_TRUE(is_background(10, 8, 10, 5));
    EXPECT_EQ(video_get(20, 8), cell(0xC9, 0x0F));
    // B's buffer now holds the background under it.
    hide_window(B);
    EXPECT_EQ(snapshot(), background);
    display_window(A);
    EXPECT_EQ(video_get(10, 5), cell(0xDA, 0x0F));
    // These last two cells lie where B used to cover A, so they show that A got back its own cells
    // there and not those saved under B.
    EXPECT_EQ(video_get(29, 11), cell(0xB3, 0x0F));
    EXPECT_EQ(video_get(29, 12), cell(0xD9, 0x0F));
}

// Showing A again must put its covered cells into B's buffer and not on the screen, or A would
// appear over B.
TEST_F(Overlap, ShowingTheLowerWindowAgainLeavesTheHigherOnTop) {
    std::vector<uint16_t> before = snapshot();
    hide_window(A);
    display_window(A);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(video_get(20, 8), cell(0xC9, 0x0F)); // B's corner, not A's content
}

TEST_F(Overlap, ShowingAVisibleOrHidingAHiddenWindowChangesNothing) {
    std::vector<uint16_t> before = snapshot();
    // A visible window's buffer holds what lies beneath it, so a second display that was not
    // ignored could bring those cells to the screen.
    display_window(A);
    display_window(B);
    EXPECT_EQ(snapshot(), before);
    hide_window(B);
    std::vector<uint16_t> hidden = snapshot();
    hide_window(B);
    EXPECT_EQ(B->_wv, 0);
    EXPECT_EQ(snapshot(), hidden);
}

// A cell of a visible window is stored in the buffer of the next visible window above that covers
// it. If none does, the cell is on the screen itself and waddr returns null, so callers have to
// handle null as a valid answer.
TEST_F(Overlap, WaddrPointsIntoTheLowestCoveringWindow) {
    WINDOW *C = establish_window(20, 8, 3, 3); // above B, same corner
    display_window(C);
    // A's cell at screen (20, 8) is covered by B and C: B's buffer holds it.
    EXPECT_EQ(waddr(A, 10, 3), &B->_ws[0]);
    EXPECT_EQ(waddr(B, 0, 0), &C->_ws[0]);
    EXPECT_EQ(waddr(C, 0, 0), nullptr);
    hide_window(B);
    // A hidden window covers nothing, so the search passes over B and finds C.
    EXPECT_EQ(waddr(A, 10, 3), &C->_ws[0]);
    // B is hidden, so its cell is in its own buffer even though C lies over that spot. Buffers are
    // stored row by row: row 2, column 1 of a window 20 wide is index 41.
    EXPECT_EQ(waddr(B, 1, 2), &B->_ws[2 * 20 + 1]);
}

TEST_F(Overlap, DeletingTheLowerWindowRelinksAndRestores) {
    delete_window(A);
    EXPECT_EQ(stack(), std::vector<WINDOW *>{B});
    EXPECT_TRUE(is_background(10, 5, 20, 3));
    // Hiding B brings what it saved to the screen, so this shows that deleting A also removed A's
    // cells from B's buffer.
    hide_window(B);
    EXPECT_EQ(snapshot(), background);
}

TEST_F(Overlap, CloseAllRestoresTheScreenAndEmptiesTheList) {
    // C spans the whole screen but is never displayed, so any of its cells painted during closing
    // would show in the final comparison.
    WINDOW *C = establish_window(0, 0, 25, 80); // hidden, in between
    (void)C;
    wprintf(A, "text");
    close_all();
    EXPECT_EQ(listhead, nullptr);
    EXPECT_EQ(listtail, nullptr);
    EXPECT_EQ(snapshot(), background);
}

TEST_F(WindowTest, DisplOutsideTheWindowIsIgnoredAndKeepsEightAttributeBits) {
    WINDOW *w = establish_window(10, 10, 3, 4);
    display_window(w);
    std::vector<uint16_t> before = snapshot();
    displ(w, -1, 0, 'X', 0x1F);
    displ(w, 4, 0, 'X', 0x1F);
    displ(w, 0, 3, 'X', 0x1F);
    displ(w, 0, -1, 'X', 0x1F);
    EXPECT_EQ(snapshot(), before);
    // Code 0x141 is cut to 0x41 and attribute 0x31E to 0x1E. The attribute forms the high byte of
    // the cell, giving 0x1E41.
    displ(w, 1, 1, 0x141, 0x31E); // only the low bytes count
    EXPECT_EQ(video_get(11, 11), 0x1E41);
    EXPECT_EQ(dget(w, 1, 1), 0x1E41);
    // Reading outside the window yields 0, unlike waddr, which asserts.
    EXPECT_EQ(dget(w, 9, 9), 0);
}

TEST_F(WindowTest, SetColorsAndRedraw) {
    WINDOW *w = establish_window(0, 0, 4, 10);
    display_window(w);
    wprintf(w, "norm");
    // Text is written in wcolor[NORMAL], so the accent is switched on by overwriting that entry.
    // _pn keeps the real normal colour and is used to put it back.
    w->wcolor[NORMAL] = w->wcolor[ACCENT]; // the accent idiom
    wprintf(w, "ACC");
    w->wcolor[NORMAL] = w->_pn;
    // Background 1 and foreground 14 make 0x1E. Interior cells are recoloured by comparing their
    // attribute with the old normal colour, so "norm" changes and "ACC" in 0x70 does not.
    set_colors(w, NORMAL, 1, 14, 0);
    EXPECT_EQ(w->wcolor[NORMAL], 0x1E);
    EXPECT_EQ(w->_pn, 0x1E);
    EXPECT_EQ(video_get(1, 1), cell('n', 0x1E));
    EXPECT_EQ(video_get(5, 1), cell('A', 0x70));
    EXPECT_EQ(video_get(8, 2), cell(' ', 0x1E)); // cleared cells are normal ones
    // A new accent: normal cells stay normal, every other cell takes the accent.
    set_colors(w, ACCENT, 2, 0, 0);
    EXPECT_EQ(video_get(1, 1), cell('n', 0x1E));
    EXPECT_EQ(video_get(5, 1), cell('A', 0x20));
    // Frame in the border colour, untouched by the interior rule.
    EXPECT_EQ(video_get(0, 0), cell(0, 0x0F));
    // ALL sets the four areas at once: 4 shifted to 0x40, combined with 0x86 and 8, is 0xCE. After
    // this, normal and accent cells have the same attribute and can no longer be told apart.
    set_colors(w, ALL, 4, 0x86, 8);
    for (int a = 0; a < 4; a++)
        EXPECT_EQ(w->wcolor[a], 0xCE);
    EXPECT_EQ(video_get(0, 3), cell(0, 0xCE));
    EXPECT_EQ(video_get(1, 1), cell('n', 0xCE));
    EXPECT_EQ(video_get(5, 1), cell('A', 0xCE));
}

// The foreground is not masked to four bits, so bit 7 of 0x86 passes through and makes the text
// blink.
TEST_F(WindowTest, BlinkingForegroundIsOredUnchanged) {
    WINDOW *w = establish_window(0, 0, 3, 5);
    set_colors(w, ACCENT, 0, 0x86, 8);
    EXPECT_EQ(w->wcolor[ACCENT], 0x8E);
}

// Only bit 3 changes: 0x0F becomes 0x07, while 0x70 has the bit clear already and stays. Setting
// it again turns 0x70 into 0x78.
TEST_F(WindowTest, SetIntensityReplacesBitThreeOfEveryArea) {
    WINDOW *w = establish_window(0, 0, 3, 5);
    set_intensity(w, 0);
    EXPECT_EQ(w->wcolor[BORDER], 0x07);
    EXPECT_EQ(w->wcolor[TITLE], 0x07);
    EXPECT_EQ(w->wcolor[ACCENT], 0x70);
    EXPECT_EQ(w->wcolor[NORMAL], 0x07);
    // Cells already in the buffer are recoloured too, although the window is hidden.
    EXPECT_EQ(dget(w, 1, 1), cell(' ', 0x07));
    set_intensity(w, 8);
    EXPECT_EQ(w->wcolor[ACCENT], 0x78);
    EXPECT_EQ(w->wcolor[NORMAL], 0x0F);
}

TEST_F(WindowTest, ClearWindowKeepsTheTextCursor) {
    WINDOW *w = establish_window(0, 0, 4, 10);
    wprintf(w, "abc\nde");
    clear_window(w);
    // The cursor stands after "de" on the second interior line, counted from 0. Code that wants to
    // write from the top after clearing has to move it there.
    EXPECT_EQ(w->_cr, 2);
    EXPECT_EQ(w->_wsp, 1);
    for (int x = 1; x <= 8; x++)
        EXPECT_EQ(dget(w, x, 1), cell(' ', 0x0F));
}

TEST_F(WindowTest, NullMeansTheTopWindow) {
    WINDOW *a = establish_window(0, 0, 4, 10);
    WINDOW *b = establish_window(20, 0, 4, 10);
    // The top window is the last one in the list, whether shown or not: b is still hidden here and
    // is chosen all the same.
    display_window(nullptr);
    EXPECT_EQ(a->_wv, 0);
    EXPECT_EQ(b->_wv, 1);
    wprintf(nullptr, "top");
    EXPECT_EQ(screen_text(21, 1, 3), "top");
    set_colors(nullptr, NORMAL, 1, 7, 0);
    EXPECT_EQ(b->wcolor[NORMAL], 0x17);
    EXPECT_EQ(a->wcolor[NORMAL], 0x0F);
    delete_window(nullptr);
    EXPECT_EQ(stack(), std::vector<WINDOW *>{a});
}

// With an empty list, null has no window to stand for, so each call has to return without touching
// the screen.
TEST_F(WindowTest, NullWithNoWindowsDoesNothing) {
    display_window(nullptr);
    hide_window(nullptr);
    set_colors(nullptr, ALL, 1, 2, 0);
    set_title(nullptr, "x");
    wprintf(nullptr, "x");
    wputchar(nullptr, 'x');
    clear_window(nullptr);
    delete_window(nullptr);
    scroll(nullptr, 200);
    EXPECT_EQ(snapshot(), background);
    WINDOW *none = nullptr;
    EXPECT_EQ(verify_wnd(&none), 0);
}

TEST_F(WindowTest, PointerNotInTheListIsIgnored) {
    WINDOW *w = establish_window(5, 5, 4, 10);
    display_window(w);
    std::vector<uint16_t> before = snapshot();
    // The copy has the same contents as w, so only a comparison of addresses can tell them apart.
    WINDOW stray = *w; // a look-alike record that is not in the list
    WINDOW *p = &stray;
    EXPECT_EQ(verify_wnd(&p), 0);
    // A failed check leaves the caller's pointer as it was and does not replace it with the top
    // window.
    EXPECT_EQ(p, &stray);
    hide_window(&stray);
    set_colors(&stray, ALL, 1, 2, 0);
    set_title(&stray, "x");
    wprintf(&stray, "x");
    wcursor(&stray, 0, 0);
    clear_window(&stray);
    delete_window(&stray);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(stray._cr, 0);
    EXPECT_EQ(stray.wcolor[NORMAL], 0x0F);
    EXPECT_EQ(stack(), std::vector<WINDOW *>{w});
    EXPECT_EQ(w->_wv, 1);
}

// stack() gives the windows from bottom to top. The steps cover removal from the end, the middle
// and the beginning, then refilling an empty list, since each case updates listhead and listtail
// differently.
TEST_F(WindowTest, ListOperations) {
    WINDOW *a = establish_window(0, 0, 3, 3);
    WINDOW *b = establish_window(0, 0, 3, 3);
    WINDOW *c = establish_window(0, 0, 3, 3);
    EXPECT_EQ(stack(), (std::vector<WINDOW *>{a, b, c}));
    remove_list(c);
    EXPECT_EQ(c->_nx, nullptr);
    EXPECT_EQ(c->_pv, nullptr);
    EXPECT_EQ(stack(), (std::vector<WINDOW *>{a, b}));
    beg_list(c);
    EXPECT_EQ(stack(), (std::vector<WINDOW *>{c, a, b}));
    remove_list(a);
    // insert_list puts its first argument directly above the second: here at the top end, and
    // below, with b after c, in the middle.
    insert_list(a, b);
    EXPECT_EQ(stack(), (std::vector<WINDOW *>{c, b, a}));
    remove_list(b);
    insert_list(b, c);
    EXPECT_EQ(stack(), (std::vector<WINDOW *>{c, b, a}));
    remove_list(c);
    remove_list(b);
    remove_list(a);
    EXPECT_EQ(listhead, nullptr);
    EXPECT_EQ(listtail, nullptr);
    add_list(b);
    EXPECT_EQ(stack(), std::vector<WINDOW *>{b});
    add_list(a);
    add_list(c);
    EXPECT_EQ(stack(), (std::vector<WINDOW *>{b, a, c}));
}

TEST_F(WindowTest, FailedCreationLeavesNothingBehind) {
    WINDOW *a = establish_window(0, 0, 3, 3);
    // The argument is how many creations still succeed before a single one fails, so 0 makes the
    // very next call fail.
    window_fail_after(0);
    EXPECT_EQ(establish_window(0, 0, 3, 3), nullptr);
    EXPECT_EQ(stack(), std::vector<WINDOW *>{a});
    WINDOW *b = establish_window(0, 0, 3, 3); // one failure only
    EXPECT_NE(b, nullptr);

    window_fail_after(2);
    // With a count of 2, c and d are created and the third call fails.
    WINDOW *c = establish_window(0, 0, 3, 3);
    WINDOW *d = establish_window(0, 0, 3, 3);
    EXPECT_NE(c, nullptr);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(establish_window(0, 0, 3, 3), nullptr);
    EXPECT_EQ(stack(), (std::vector<WINDOW *>{a, b, c, d}));

    window_fail_buffer_after(0); // the record is released again (the leak check sees it)
    EXPECT_EQ(establish_window(0, 0, 3, 3), nullptr);
    EXPECT_EQ(stack(), (std::vector<WINDOW *>{a, b, c, d}));

    window_fail_after(0);
    // A negative count cancels the failure set up on the line above, so the next creation
    // succeeds.
    window_fail_after(-1);
    EXPECT_NE(establish_window(0, 0, 3, 3), nullptr);
    // A height or width below 1 is refused with null and not adjusted, unlike sizes that are too
    // large.
    EXPECT_EQ(establish_window(0, 0, 0, 3), nullptr);
    EXPECT_EQ(establish_window(0, 0, 3, -1), nullptr);
}

TEST_F(WindowTest, ObserverSeesEachNewWindow) {
    static std::vector<int> seen;
    seen.clear();
    // The lambda can use seen without capturing it because seen is static; that is also why the
    // vector is cleared first.
    establish_observer = [](const WINDOW *w) {
        seen.insert(seen.end(), {w->_wx, w->_wy, w->_ww, w->_wh, w->_wv});
    };
    establish_window(75, 1, 4, 10);
    // The observer gets the final geometry: column 75 with width 10 has already moved to 70, and
    // the window is still hidden.
    EXPECT_EQ(seen, (std::vector<int>{70, 1, 10, 4, 0}));
}

// Random shows, hides, writes and deletes against a model in which every
// window owns its cells and the screen is the background under the visible
// windows in stacking order.
TEST_F(WindowTest, RandomOperationsKeepTheCellRule) {
    // The cells are stored row by row, so x, y is at index y * ww + x. The model has no buffers
    // shared between windows, which makes it an independent check of the exchange between buffers
    // and screen.
    struct Model {
        WINDOW *w;
        int x, y, ww, wh;
        std::vector<uint16_t> cells;
        bool visible = false;
    };
    std::vector<Model> ms;
    // The fixed seed lets a failing step be reached again by rerunning the same build.
    std::mt19937 rng(20240601);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 600; step++) {
        int op = pick(10);
        // An empty list forces a creation whatever op is. With seven windows op 0 falls through to
        // the display branch, and op 5 with a single window left becomes a write.
        if (ms.empty() || (op == 0 && ms.size() < 7)) {
            int ww = 2 + pick(30), wh = 2 + pick(12);
            WINDOW *w = establish_window(pick(70), pick(22), wh, ww);
            ASSERT_NE(w, nullptr);
            // Position and size are read back from the window, because the random request may have
            // been moved to fit the screen.
            Model m{w, w->_wx, w->_wy, w->_ww, w->_wh, {}, false};
            for (int y = 0; y < m.wh; y++)
                for (int x = 0; x < m.ww; x++) {
                    bool frame = x == 0 || y == 0 || x == m.ww - 1 || y == m.wh - 1;
                    m.cells.push_back(frame ? cell(0, 0x0F) : cell(' ', 0x0F));
                }
            ms.push_back(m);
            continue;
        }
        Model &m = ms[pick(static_cast<int>(ms.size()))];
        if (op <= 2) {
            display_window(m.w);
            m.visible = true;
        } else if (op <= 4) {
            hide_window(m.w);
            m.visible = false;
        } else if (op == 5 && ms.size() > 1) {
            delete_window(m.w);
            // The index is worked out from the address of m within the vector. Erasing leaves m
            // referring to another element or to none, so m must not be used after this line.
            ms.erase(ms.begin() + (&m - ms.data()));
        } else {
            for (int n = 0; n < 5; n++) {
                int x = pick(m.ww), y = pick(m.wh);
                uint16_t v = static_cast<uint16_t>(rng() & 0xFFFF);
                displ(m.w, x, y, v & 0xFF, v >> 8);
                // The model is updated for hidden and covered windows as well, since a write
                // belongs to the window whether or not it can be seen.
                m.cells[y * m.ww + x] = v;
            }
        }
        // New windows go to the end of ms and erasing keeps the order, so walking it paints from
        // bottom to top and higher windows overwrite lower ones.
        std::vector<uint16_t> want = background;
        for (const Model &e : ms)
            if (e.visible)
                for (int y = 0; y < e.wh; y++)
                    for (int x = 0; x < e.ww; x++)
                        want[(e.y + y) * SCREEN_COLS + e.x + x] = e.cells[y * e.ww + x];
        ASSERT_EQ(snapshot(), want) << "step " << step;
        // The screen alone would not reveal damage to hidden or covered cells, so each window is
        // also read back through dget.
        for (const Model &e : ms)
            for (int y = 0; y < e.wh; y++)
                for (int x = 0; x < e.ww; x++)
                    ASSERT_EQ(dget(e.w, x, y), e.cells[y * e.ww + x]) << "step " << step;
    }
    close_all();
    EXPECT_EQ(snapshot(), background);
}

} // namespace
