// Selection menus: the bar, wrap-around, hot keys, Left and Right.
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "window_fixture.h"

namespace {

// The window row that shows the bar (accent attribute over the interior), or 0.
int bar_row(const WINDOW *w) {
    // Row 0 is the frame, so 0 can stand for "no bar". A row counts only if its whole interior
    // width has the accent attribute; a partly coloured row is passed over.
    for (int y = 1; y < w->_wh - 1; y++) {
        bool all = true;
        for (int x = 1; x < w->_ww - 1; x++)
            all = all && video_attr(w->_wx + x, w->_wy + y) == (w->wcolor[ACCENT] & 0xFF);
        if (all) return y;
    }
    return 0;
}

// Queues k; when it is read, the bar row shown at that moment goes to bars.
// Each key waits until the one before it was taken.
void watched_key(FakeEnv &fake, KeyEvent k, const WINDOW *w, std::vector<int> &bars) {
    // The condition can be asked several times before the key is released, so the row is recorded
    // only on the call that returns true. bars is held by reference and has to outlive the script.
    fake.key_when(k, [w, &bars] {
        if (key_queued()) return false;
        bars.push_back(bar_row(w));
        return true;
    });
}

// bars needs one entry for each key, the ending key included, because a row is recorded before
// that key takes effect.
struct Pick {
    const char *name;
    const char *hot; // null: none
    std::vector<KeyEvent> keys;
    int start;
    int result;
    std::vector<int> bars; // bar row seen by each key
};

void PrintTo(const Pick &p, std::ostream *os) {
    *os << p.name;
}

// Three items on rows 1 to 3 of a window at (20, 4), 12 x 5.
class Selection : public WindowTest, public ::testing::WithParamInterface<Pick> {};

TEST_P(Selection, MovesWrapsAndChooses) {
    const Pick &p = GetParam();
    WINDOW *w = establish_window(20, 4, 5, 12);
    display_window(w);
    wprintf(w, "one\ntwo\nthree");
    std::vector<int> bars;
    for (KeyEvent k : p.keys)
        watched_key(fake, k, w, bars);
    EXPECT_EQ(get_selection(w, p.start, p.hot), p.result);
    EXPECT_EQ(bars, p.bars);
    // No row may keep the accent attribute after the return, and the loop below checks that the
    // first interior column is back to the default 0x0F.
    EXPECT_EQ(bar_row(w), 0); // removed on return
    for (int y = 1; y <= 3; y++)
        EXPECT_EQ(video_attr(21, 4 + y), 0x0F);
    EXPECT_EQ(screen_text(21, 5, 3), "one");
}

// Enter returns the row of the bar and Esc returns 0 wherever the bar is. Left and Right end the
// selection at once with 203 and 205. A hot key returns its place in the string: 'B' in "abc"
// gives 2 although the bar was on row 1. Latin letters match in either case, and a key without a
// match leaves the bar where it was.
INSTANTIATE_TEST_SUITE_P(
    Menu, Selection,
    ::testing::Values(Pick{"UpWrapsToTheLast", nullptr, {K_UP, K_ENTER}, 1, 3, {1, 3}},
                      Pick{"DownWrapsToTheFirst", nullptr, {K_DOWN, K_ENTER}, 3, 1, {3, 1}},
                      Pick{"DownDown", nullptr, {K_DOWN, K_DOWN, K_ENTER}, 1, 3, {1, 2, 3}},
                      Pick{"UpFromTwo", nullptr, {K_UP, K_ENTER}, 2, 1, {2, 1}},
                      Pick{"EnterOnTwo", nullptr, {K_ENTER}, 2, 2, {2}},
                      Pick{"Esc", nullptr, {K_DOWN, K_ESC}, 1, 0, {1, 2}},
                      Pick{"Left", nullptr, {K_LEFT}, 2, 203, {2}},
                      Pick{"Right", nullptr, {K_DOWN, K_RIGHT}, 1, 205, {1, 2}},
                      Pick{"HotUpper", "abc", {kc('B')}, 1, 2, {1}},
                      Pick{"HotLower", "abc", {K_DOWN, kc('c')}, 1, 3, {1, 2}},
                      Pick{"HotStringUpper", "ABC", {kc('a')}, 3, 1, {3}},
                      Pick{"NoHotMatchGoesOn", "abc", {kc('x'), kc('1'), K_ENTER}, 1, 1, {1, 1, 1}},
                      Pick{"NoHotKeys", nullptr, {kc('a'), K_ENTER}, 2, 2, {2, 2}},
                      Pick{"HotDigit", "123", {kc('2')}, 1, 2, {1}}),
    [](const auto &info) { return std::string(info.param.name); });

// Case is not folded for Cyrillic codes, unlike Latin letters. The capital is read and ignored,
// then the small letter gives 2, its place in the string, while _sp is 1, the start row.
TEST_F(WindowTest, RussianHotKeysMatchOnlyTheirOwnCode) {
    WINDOW *w = establish_window(20, 4, 5, 12);
    display_window(w);
    wprintf(w, "one\ntwo\nthree");
    const char *hot = "аб"_866;
    fake.type("Б"); // upper case: no match
    fake.type("б");
    EXPECT_EQ(get_selection(w, 1, hot), 2);
    EXPECT_EQ(w->_sp, 1);
}

TEST_F(WindowTest, SelectionOnAWindowNotInTheList) {
    // A zeroed record that was never established. get_selection has to turn it down before it
    // reads a key, which is why the Enter is still in the script afterwards.
    WINDOW stray{};
    fake.keys({K_ENTER});
    EXPECT_EQ(get_selection(&stray, 1, nullptr), 0);
    EXPECT_EQ(fake.script.size(), 1u); // no key read
}

// One row each for NORMAL, BORDER, TITLE and ACCENT, as background, foreground and brightness. {0,
// 2, 8} becomes 0 * 16 + 2 + 8 = 0x0A, and {7, 0, 0} becomes 0x70.
const int colours[4][3] = {{1, 7, 0}, {0, 2, 8}, {0, 3, 8}, {7, 0, 0}};

TEST_F(WindowTest, WmenuDressesWritesAndSelects) {
    // The null pointer ends the list; ht, wd and wmenu are given no count.
    const char *names[] = {"Один"_866, "Два"_866, "Три"_866, nullptr};
    WINDOW *mn = establish_window(30, 6, ht(names), wd(names));
    ASSERT_NE(mn, nullptr);
    EXPECT_EQ(mn->_wh, 5);
    EXPECT_EQ(mn->_ww, 6);
    std::vector<int> bars;
    watched_key(fake, K_DOWN, mn, bars);
    watched_key(fake, K_ENTER, mn, bars);
    EXPECT_EQ(wmenu(mn, "M", names, colours, 2, nullptr), 2);
    EXPECT_EQ(bars, (std::vector<int>{1, 2}));
    EXPECT_EQ(mn->_wv, 1);
    EXPECT_EQ(mn->btype, 2);
    EXPECT_EQ(mn->wcolor[NORMAL], 0x17);
    EXPECT_EQ(mn->wcolor[BORDER], 0x0A);
    EXPECT_EQ(mn->wcolor[TITLE], 0x0B);
    EXPECT_EQ(mn->wcolor[ACCENT], 0x70);
    // The write position ends on the third line, index 2, so no newline follows the last item.
    EXPECT_EQ(mn->_wsp, 2);
    EXPECT_EQ(screen_text(31, 7, 4), "Один");
    EXPECT_EQ(screen_text(31, 8, 4), "Два ");
    EXPECT_EQ(screen_text(31, 9, 4), "Три ");
    EXPECT_EQ(video_get(30, 6), cell(0xC9, 0x0A));
    // The title is centred over the four interior columns: 1 + (4 - 1) / 2 = 2, which is screen
    // column 32.
    EXPECT_EQ(video_get(32, 6), cell('M', 0x0B));
    // Row 8 held the bar when Enter was read, so the normal attribute here shows that the bar was
    // taken away.
    EXPECT_EQ(video_attr(31, 8), 0x17);
}

TEST_F(WindowTest, WmenuLeftAndRightPutTheBarBackOnTheFirstItem) {
    const char *names[] = {"aa", "bb", "cc", nullptr};
    WINDOW *mn = establish_window(0, 0, ht(names), wd(names));
    std::vector<int> bars;
    // Left and Right do not leave wmenu. Left on row 3 and Right on row 2 each start the selection
    // again on row 1, where the final Enter then returns 1.
    for (KeyEvent k : {K_DOWN, K_DOWN, K_LEFT, K_DOWN, K_RIGHT, K_ENTER})
        watched_key(fake, k, mn, bars);
    EXPECT_EQ(wmenu(mn, "", names, colours, 1, nullptr), 1);
    EXPECT_EQ(bars, (std::vector<int>{1, 2, 3, 1, 2, 1}));
}

TEST_F(WindowTest, WmenuEscAndHotKeys) {
    const char *names[] = {"aa", "bb", "cc", nullptr};
    WINDOW *mn = establish_window(0, 0, ht(names), wd(names));
    fake.keys({K_DOWN, K_ESC});
    EXPECT_EQ(wmenu(mn, "", names, colours, 1, "abc"), 0);
    hide_window(mn);
    // The same window is used for a second menu after Esc, and the capital C matches the small c
    // in the hot string.
    fake.keys({kc('C')});
    EXPECT_EQ(wmenu(mn, "", names, colours, 1, "abc"), 3);
}

TEST_F(WindowTest, WmenuWithOneItem) {
    const char *names[] = {"only", nullptr};
    WINDOW *mn = establish_window(0, 0, ht(names), wd(names));
    // With a single item both arrows wrap onto the same row, so Enter still returns 1.
    fake.keys({K_UP, K_DOWN, K_ENTER});
    EXPECT_EQ(wmenu(mn, "", names, colours, 1, nullptr), 1);
    EXPECT_EQ(screen_text(1, 1, 4), "only");
    EXPECT_EQ(mn->_wsp, 0);
}

// Height is the number of names plus two frame rows, and width is the longest name plus two frame
// columns: 9 + 2 = 11. An empty list leaves just the frame, 2 by 2.
TEST(MenuSize, HtAndWd) {
    const char *three[] = {"abcd", "abcdefghi", "abcdef", nullptr};
    const char *none[] = {nullptr};
    EXPECT_EQ(ht(three), 5);
    EXPECT_EQ(wd(three), 11);
    EXPECT_EQ(ht(none), 2);
    EXPECT_EQ(wd(none), 2);
}

} // namespace
