// The processing menu driven by scripted keys: its window, the highlight and
// its wrap-around, the highlight kept between openings, the keys that act on
// the shared windows, and its results.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/process.h"
#include "app/shell.h"
#include "platform/cp866.h"
#include "platform/video.h"
#include "support/app_fixture.h"
#include "support/fake.h"
#include "support/scratch.h"
#include "window/twindowl.h"

namespace {

// Each entry is exactly 15 characters, padded with blanks, because it is compared with the full
// interior row: window width 17 less two frame columns. Dropping a trailing blank makes the
// comparison fail.
const std::vector<std::string> ITEMS = {"  ПОДГОТОВКА УП", "  ПОДГОТОВКА ВВ", "  ЗАГРУЗКА     ",
                                        "  ПРОДОЛЖЕНИЕ  "};

int created; // windows made by establish_window since the fixture started
void count_window(const WINDOW *) {
    created++;
}

// Text and attributes of interior row k of the menu, wherever its cells are.
std::string item_text(int k) {
    // Column 0 and row 0 of the window belong to the frame, so item k sits in row 1 + k, columns 1
    // to 15. A cell holds the character in its low byte and the attribute in its high byte.
    std::string s;
    for (int x = 1; x <= 15; x++)
        s += static_cast<char>(dget(upprog, x, 1 + k) & 0xFF);
    return cp866::to_utf8(s);
}
bool item_in(int k, int attr) {
    for (int x = 1; x <= 15; x++)
        if ((dget(upprog, x, 1 + k) >> 8) != attr) return false;
    return true;
}
// The rows drawn in the accent colour.
std::vector<int> lit_items() {
    // A row must be wholly 0x70 or wholly 0x17. A half-painted row is left out of the result and
    // also fails the test through the EXPECT, so a highlight one cell short is noticed.
    std::vector<int> v;
    for (int k = 0; k < 4; k++) {
        if (item_in(k, 0x70))
            v.push_back(k);
        else
            EXPECT_TRUE(item_in(k, 0x17)) << "row " << k << " mixes colours";
    }
    return v;
}

class ProcMenu : public ::testing::Test {
  protected:
    FakeEnv env;
    ScratchCwd cwd{"nclnk-procmenu"};

    void SetUp() override {
        app_reset();
        ASSERT_TRUE(app_start());
        // Zeroed and hooked up only after app_start, so that windows established during start-up
        // stay out of the count.
        created = 0;
        establish_observer = count_window;
    }
    void TearDown() override { app_reset(); }
    // ESC, once f has looked at the open menu: when the menu asks for a key
    // after every key before it has been handled.
    void esc_after(std::function<void()> f) {
        // Returning false holds the ESC back until the queue is empty. The function f is copied
        // into the lambda because the parameter is gone when the menu runs; the callers' own
        // lambdas refer to their locals, so Upprog must be called in the same scope.
        env.key_when(K_ESC, [f] {
            if (key_queued()) return false;
            f();
            return true;
        });
    }
};

TEST_F(ProcMenu, FirstOpeningMakesTheWindowAndHighlightsTheFirstItem) {
    std::vector<std::string> rows;
    std::vector<uint8_t> attrs;
    bool shown = false;
    esc_after([&] {
        shown = upprog->_wv == 1;
        // The window stands at column 17, row 3, so its interior starts at 18, 4 and screen rows 4
        // to 7 are items 0 to 3.
        for (int r = 4; r <= 7; r++) {
            rows.push_back(screen_text(18, r, 15));
            attrs.push_back(video_attr(18, r));
        }
        attrs.push_back(video_attr(17, 3)); // frame corner
    });
    EXPECT_EQ(Upprog(), 27);

    ASSERT_NE(upprog, nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(upprog->_wv, 0);
    // Height 6 is four items plus two frame rows; width 17 is 15 characters plus two frame
    // columns.
    EXPECT_EQ((std::vector<int>{upprog->_wx, upprog->_wy, upprog->_wh, upprog->_ww}),
              (std::vector<int>{17, 3, 6, 17}));
    EXPECT_EQ(upprog->btype, 2);
    EXPECT_EQ((std::vector<int>(upprog->wcolor, upprog->wcolor + 4)),
              (std::vector<int>{0x02, 0x09, 0x70, 0x17}));
    EXPECT_EQ(rows, ITEMS);
    EXPECT_EQ(attrs, (std::vector<uint8_t>{0x70, 0x17, 0x17, 0x17, 0x02}));
    // The window is hidden by now, so this reads its cells through dget, where the rows gathered
    // above came from the screen.
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(item_text(k), ITEMS[k]);
}

struct NavCase {
    const char *name;
    std::vector<KeyEvent> keys;
    int na;
};

class Navigation : public ProcMenu, public ::testing::WithParamInterface<NavCase> {};

TEST_P(Navigation, MovesTheHighlightAndWrapsAround) {
    // The keys must be queued before esc_after, whose ESC waits for all of them to be taken.
    for (KeyEvent k : GetParam().keys)
        env.keys({k});
    std::vector<int> lit_open;
    esc_after([&] { lit_open = lit_items(); });
    EXPECT_EQ(Upprog(), 27);
    EXPECT_EQ(na, GetParam().na);
    EXPECT_EQ(lit_open, std::vector<int>{GetParam().na});
    EXPECT_EQ(lit_items(), std::vector<int>{GetParam().na}); // stays lit while hidden
}

// With four items, five Ups go 0, 3, 2, 1, 0, 3 and four Downs go 1, 2, 3, 0. The capitals H and P
// move like Up and Down, while the lower-case letters, a lone "<" and Home leave the item at 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, Navigation,
    ::testing::Values(NavCase{"UpFromTheFirst", {K_UP}, 3}, NavCase{"Down", {K_DOWN}, 1},
                      NavCase{"DownFromTheLast", {K_DOWN, K_DOWN, K_DOWN, K_DOWN}, 0},
                      NavCase{"UpAllRound", {K_UP, K_UP, K_UP, K_UP, K_UP}, 3},
                      NavCase{"LetterH", {kc('H')}, 3}, NavCase{"LetterP", {kc('P'), kc('P')}, 2},
                      NavCase{"LessThanAlone", {kc('<'), kc('h'), kc('p'), K_HOME}, 0},
                      NavCase{"UpThenDown", {K_UP, K_DOWN, K_DOWN}, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProcMenu, TheNextOpeningShowsTheItemUsedLast) {
    // Two Downs move from item 0 to 2. No app_reset comes between the openings, so na carries the
    // 2 over.
    env.keys({K_DOWN, K_DOWN, K_ESC});
    ASSERT_EQ(Upprog(), 27);

    std::vector<int> lit_open;
    esc_after([&] { lit_open = lit_items(); });
    EXPECT_EQ(Upprog(), 27);
    EXPECT_EQ(lit_open, std::vector<int>{2});
    EXPECT_EQ(created, 1); // the window is made once
}

class ListingWindow : public ProcMenu, public ::testing::WithParamInterface<bool> {
  protected:
    // Seven characters written from column 3 of row 2 leave the cursor at column 10, the position
    // the "<" test expects to find unchanged.
    void write_listing() {
        if (GetParam()) display_window(scrlist);
        wcursor(scrlist, 3, 2);
        wprintf(scrlist, "listing");
    }
    bool listing_blank() {
        // Skips the frame and compares only the character byte, so the colour of a blank does not
        // matter.
        for (int y = 1; y < scrlist->_wh - 1; y++)
            for (int x = 1; x < scrlist->_ww - 1; x++)
                if ((dget(scrlist, x, y) & 0xFF) != ' ') return false;
        return true;
    }
};

TEST_P(ListingWindow, F2EmptiesTheListingWindow) {
    write_listing();
    env.keys({K_F2, K_ESC});
    EXPECT_EQ(Upprog(), 27);
    EXPECT_TRUE(listing_blank());
    EXPECT_EQ(scrlist->_cr, 0);
    EXPECT_EQ(scrlist->_wsp, 0);
    // F2 clears the text and homes the cursor but must neither show nor hide the window.
    EXPECT_EQ(scrlist->_wv, GetParam() ? 1 : 0);
    EXPECT_EQ(na, 0);
}

TEST_P(ListingWindow, LessThanTypedAloneLeavesItAlone) {
    write_listing();
    env.keys({kc('<'), K_ESC});
    EXPECT_EQ(Upprog(), 27);
    EXPECT_FALSE(listing_blank());
    EXPECT_EQ(scrlist->_cr, 10);
    EXPECT_EQ(scrlist->_wsp, 2);
}

INSTANTIATE_TEST_SUITE_P(ShownOrHidden, ListingWindow, ::testing::Bool());

TEST_F(ProcMenu, SpaceTogglesTheDirectoryWindow) {
    bool shown = false;
    // No ESC is queued here, since esc_after supplies it once the space has been handled.
    env.keys({K_SPACE});
    esc_after([&] { shown = scrdir->_wv == 1; });
    EXPECT_EQ(Upprog(), 27);
    EXPECT_TRUE(shown);
    EXPECT_EQ(scrd, 1);

    // The directory window is still shown from the first opening, so this space hides it and scrd
    // returns to 0.
    env.keys({K_SPACE, K_ESC});
    EXPECT_EQ(Upprog(), 27);
    EXPECT_EQ(scrdir->_wv, 0);
    EXPECT_EQ(scrd, 0);
}

TEST_F(ProcMenu, EscHidesTheWorkMenuToo) {
    // The test makes and shows the work menu itself; were it not displayed first, the check for a
    // hidden window would prove nothing.
    rabchpu = establish_window(1, 3, 8, 20);
    ASSERT_NE(rabchpu, nullptr);
    display_window(rabchpu);
    env.keys({K_ESC});
    EXPECT_EQ(Upprog(), 27);
    EXPECT_EQ(rabchpu->_wv, 0);
    EXPECT_EQ(upprog->_wv, 0);
}

// The results 75 and 77 equal the character codes of "K" and "M", and the arrow and its letter
// must return the same one.
struct LeaveCase {
    const char *name;
    KeyEvent key;
    int result;
};

class Leaving : public ProcMenu, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(Leaving, LeftAndRightReturnTheirCodeWithTheMenuHidden) {
    // Down comes first so that the kept item is 1, which cannot be mistaken for the starting value
    // 0.
    env.keys({K_DOWN, GetParam().key});
    EXPECT_EQ(Upprog(), GetParam().result);
    EXPECT_EQ(upprog->_wv, 0);
    EXPECT_EQ(na, 1);
    EXPECT_TRUE(lit_items().empty()); // the item was drawn plain before leaving
    EXPECT_FALSE(key_queued());

    std::vector<int> lit_open;
    esc_after([&] { lit_open = lit_items(); });
    EXPECT_EQ(Upprog(), 27);
    EXPECT_EQ(lit_open, std::vector<int>{1});
}

INSTANTIATE_TEST_SUITE_P(Keys, Leaving,
                         ::testing::Values(LeaveCase{"Left", K_LEFT, 75},
                                           LeaveCase{"Right", K_RIGHT, 77},
                                           LeaveCase{"LetterK", kc('K'), 75},
                                           LeaveCase{"LetterM", kc('M'), 77}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProcMenu, NoWindowGivesMinusOneAndReadsNoKey) {
    env.keys({K_ESC});
    // The very first window creation fails. The ESC queued above stays in the script and then
    // closes the second opening.
    window_fail_after(0);
    EXPECT_EQ(Upprog(), -1);
    EXPECT_EQ(upprog, nullptr);
    EXPECT_FALSE(env.script.empty()); // the ESC is still unread

    EXPECT_EQ(Upprog(), 27); // memory is back: the window is made now
    EXPECT_NE(upprog, nullptr);
}

TEST_F(ProcMenu, EnterRunsTheItemWithTheMenuHiddenAndShowsItAgain) {
    // "ПРОДОЛЖЕНИЕ" in an empty folder: the continuation reports the missing
    // "CIKL" and waits for a key.
    bool hidden_meanwhile = false;
    // Up wraps from item 0 to item 3, the continuation, and Enter runs it.
    env.keys({K_UP, K_ENTER});
    // This Enter is held back until the 25 characters of the two joined messages, 14 and 11, are
    // on the screen, so the menu's visibility is sampled while the item is still running.
    env.key_when(K_ENTER, [&] {
        if (screen_text(1, 21, 25) != "Файл не открытНажмите ESC") return false;
        hidden_meanwhile = upprog->_wv == 0;
        return true;
    });
    bool shown_again = false;
    std::vector<int> lit_open;
    // Runs only after the item has returned and the menu asks for a key again.
    esc_after([&] {
        shown_again = upprog->_wv == 1;
        lit_open = lit_items();
    });
    EXPECT_EQ(Upprog(), 27);
    EXPECT_TRUE(hidden_meanwhile);
    EXPECT_TRUE(shown_again);
    EXPECT_EQ(lit_open, std::vector<int>{3});
    EXPECT_EQ(na, 3);
}

} // namespace
