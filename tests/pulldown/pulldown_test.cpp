// Both pull-downs of the menu bar, "РАБОТА С ЧПУ" and "ОБРАБОТКА УП", in one
// suite: their windows, the highlight and its wrap-around, the keys that act
// on the shared windows, how each leaves, and what each keeps between
// openings (the work menu starts at its first item again, the processing
// menu at the item used last); and how the processing menu runs its items.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ops/ctrl.h"
#include "platform/cp866.h"
#include "platform/video.h"
#include "process/process.h"
#include "screen/windows.h"
#include "support/app_fixture.h"
#include "support/fake.h"
#include "support/scratch.h"
#include "window/twindowl.h"

namespace {

struct Menu {
    const char *name;
    PulldownEnd (*open)();
    WINDOW **wnd;
    WINDOW **other; // the other pull-down
    int x, y, h, w;
    std::vector<std::string> items; // UTF-8, as the menu writes them
    bool keeps_item;                // the highlight survives to the next opening
};

void PrintTo(const Menu &m, std::ostream *os) {
    *os << m.name;
}

const Menu WORK = {"Work",
                   Rabchpu,
                   &rabchpu,
                   &upprog,
                   1,
                   3,
                   8,
                   20,
                   {"КАТАЛОГ       ", "ВЫВОД ИЗ УЧПУ  ", "ЗАГРУЗКА УЧПУ  ", "УДАЛЕНИЕ      ",
                    "ПЕРЕИМЕНОВАНИЕ", "СОЗДАНИЕ ФАЙЛА"},
                   false};
const Menu PROCESSING = {"Processing",
                         Upprog,
                         &upprog,
                         &rabchpu,
                         17,
                         3,
                         6,
                         17,
                         {"ПОДГОТОВКА УП", "ПОДГОТОВКА ВВ", "ЗАГРУЗКА     ", "ПРОДОЛЖЕНИЕ  "},
                         true};

int created; // windows made by establish_window since the fixture started
void count_window(const WINDOW *) {
    created++;
}

class Pulldown : public ::testing::TestWithParam<Menu> {
  protected:
    FakeEnv env;
    ScratchCwd cwd{"nclnk-pulldown"};

    void SetUp() override {
        app_reset();
        ASSERT_TRUE(app_start());
        created = 0;
        establish_observer = count_window;
    }
    void TearDown() override { app_reset(); }

    const Menu &menu() const { return GetParam(); }
    WINDOW *wnd() const { return *menu().wnd; }
    int count() const { return static_cast<int>(menu().items.size()); }
    int interior() const { return menu().w - 2; }

    // The text of item k as its row shows it, "  item  " cut to the interior.
    std::string item_row(int k) const {
        std::string t = cp866::from_utf8("  " + menu().items[k] + "  ");
        return cp866::to_utf8(t.substr(0, static_cast<std::size_t>(interior())));
    }
    // Interior row k of the menu window, wherever its cells are.
    std::string row_text(int k) const {
        std::string s;
        for (int x = 1; x <= interior(); x++)
            s += static_cast<char>(dget(wnd(), x, 1 + k) & 0xFF);
        return cp866::to_utf8(s);
    }
    // The item rows drawn in the accent colour; every other row plain.
    std::vector<int> lit_items() const {
        std::vector<int> v;
        for (int k = 0; k < count(); k++) {
            int attr = dget(wnd(), 1, 1 + k) >> 8;
            if (attr == 0x70)
                v.push_back(k);
            else
                EXPECT_EQ(attr, 0x17) << "row " << k;
        }
        return v;
    }
    // ESC, once f has looked at the open menu: when the menu asks for a key
    // after every key before it has been handled.
    void esc_after(std::function<void()> f) {
        env.key_when(K_ESC, [f] {
            if (key_queued()) return false;
            f();
            return true;
        });
    }
    int open() { return menu().open(); }
};

TEST_P(Pulldown, FirstOpeningMakesTheWindowWithItsItemsAndTheFirstLit) {
    bool shown = false;
    std::vector<int> lit_open;
    esc_after([&] {
        shown = wnd()->_wv == 1;
        lit_open = lit_items();
    });
    EXPECT_EQ(open(), 27);
    ASSERT_NE(wnd(), nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(lit_open, std::vector<int>{0});
    EXPECT_EQ(wnd()->_wv, 0) << "hidden on ESC";
    const Menu &m = menu();
    EXPECT_EQ((std::vector<int>{wnd()->_wx, wnd()->_wy, wnd()->_wh, wnd()->_ww}),
              (std::vector<int>{m.x, m.y, m.h, m.w}));
    EXPECT_EQ(wnd()->btype, 2);
    EXPECT_EQ((std::vector<int>(wnd()->wcolor, wnd()->wcolor + 4)),
              (std::vector<int>{0x02, 0x09, 0x70, 0x17}));
    for (int k = 0; k < count(); k++)
        EXPECT_EQ(row_text(k), item_row(k)) << k;

    // The second opening reuses the window and shows it on the screen.
    WINDOW *first = wnd();
    std::string top, row0;
    std::vector<uint8_t> attrs, want_attrs = {0x02, 0x70}; // frame corner, then each row
    want_attrs.resize(static_cast<std::size_t>(count()) + 1, 0x17);
    esc_after([&] {
        top = screen_text(m.x, m.y, m.w);
        row0 = screen_text(m.x + 1, m.y + 1, interior());
        attrs = {video_attr(m.x, m.y)};
        for (int k = 0; k < count(); k++)
            attrs.push_back(video_attr(m.x + 1, m.y + 1 + k));
    });
    EXPECT_EQ(open(), 27);
    EXPECT_EQ(wnd(), first);
    EXPECT_EQ(created, 1);
    std::string frame = "╔";
    for (int i = 0; i < interior(); i++)
        frame += "═";
    EXPECT_EQ(top, frame + "╗");
    EXPECT_EQ(row0, item_row(0));
    EXPECT_EQ(attrs, want_attrs);
}

TEST_P(Pulldown, NoWindowGivesMinusOneAndReadsNoKey) {
    env.keys({K_ESC});
    window_fail_after(0);
    EXPECT_EQ(open(), -1);
    EXPECT_EQ(wnd(), nullptr);
    EXPECT_FALSE(env.script.empty()); // the ESC is still unread

    EXPECT_EQ(open(), 27); // memory is back: the window is made now
    EXPECT_NE(wnd(), nullptr);
}

// The keys of one case (after `round` goes all round the items once: up
// and one more, or down) and the item lit at the end; -1 is the last item.
enum Round { none, up_round_and_one, down_round };
struct NavCase {
    const char *name;
    std::vector<KeyEvent> keys;
    int lit;
    Round round = none;
};

const NavCase NAV_CASES[] = {
    {"Nothing", {}, 0},
    {"UpFromTheFirst", {K_UP}, -1},
    {"Down", {K_DOWN}, 1},
    {"TwoDowns", {K_DOWN, K_DOWN}, 2},
    {"UpThenDown", {K_UP, K_DOWN}, 0},
    {"UpThenTwoDowns", {K_UP, K_DOWN, K_DOWN}, 1},
    {"UpAllRoundAndOneMore", {}, -1, up_round_and_one},
    {"DownAllRound", {}, 0, down_round},
    // The letters of the arrows' scan codes are letters: they move nothing.
    {"LettersHPKM", {kc('H'), kc('P'), kc('P'), kc('K'), kc('M')}, 0},
    {"LettersAfterADown", {K_DOWN, kc('P'), kc('H')}, 1},
    {"OtherKeysIgnored", {kc('x'), kc('<'), kc('h'), kc('p'), K_F1, K_HOME}, 0},
};

TEST_P(Pulldown, KeysMoveTheHighlightAndWrapAround) {
    for (const NavCase &c : NAV_CASES) {
        SCOPED_TRACE(c.name);
        app_reset();
        ASSERT_TRUE(app_start());
        std::vector<KeyEvent> keys = c.keys;
        if (c.round == up_round_and_one) keys.assign(count() + 1, K_UP);
        if (c.round == down_round) keys.assign(count(), K_DOWN);
        for (KeyEvent k : keys)
            env.keys({k});
        int want = c.lit >= 0 ? c.lit : count() - 1;
        std::vector<int> lit_open;
        esc_after([&] { lit_open = lit_items(); });
        EXPECT_EQ(open(), 27);
        EXPECT_EQ(lit_open, std::vector<int>{want});
        // ESC leaves the highlight drawn where the item is kept for the
        // next opening, and plain where the next opening starts afresh.
        EXPECT_EQ(lit_items(), menu().keeps_item ? std::vector<int>{want} : std::vector<int>{});
        if (menu().keeps_item) {
            EXPECT_EQ(na, want);
        }
    }
}

TEST_P(Pulldown, TheNextOpeningStartsAtTheItemItKeeps) {
    env.keys({K_DOWN, K_DOWN, K_ESC});
    ASSERT_EQ(open(), 27);
    std::vector<int> lit_open;
    esc_after([&] { lit_open = lit_items(); });
    EXPECT_EQ(open(), 27);
    EXPECT_EQ(lit_open, std::vector<int>{menu().keeps_item ? 2 : 0});
    EXPECT_EQ(created, 1); // the window is made once
}

struct LeaveCase {
    const char *name;
    KeyEvent key;
    int result;
};

const LeaveCase LEAVE_CASES[] = {{"Left", K_LEFT, 75}, {"Right", K_RIGHT, 77}};

TEST_P(Pulldown, LeftAndRightReturnTheirCodeWithTheMenuHiddenAndPlain) {
    for (const LeaveCase &c : LEAVE_CASES) {
        SCOPED_TRACE(c.name);
        app_reset();
        ASSERT_TRUE(app_start());
        env.keys({K_DOWN, c.key});
        EXPECT_EQ(open(), c.result);
        EXPECT_EQ(wnd()->_wv, 0);
        EXPECT_TRUE(lit_items().empty()); // the item was drawn plain before leaving
        EXPECT_FALSE(key_queued());
        if (menu().keeps_item) {
            EXPECT_EQ(na, 1);
        }

        std::vector<int> lit_open;
        esc_after([&] { lit_open = lit_items(); });
        EXPECT_EQ(open(), 27);
        EXPECT_EQ(lit_open, std::vector<int>{menu().keeps_item ? 1 : 0});
    }
}

TEST_P(Pulldown, F2EmptiesTheListingWindowShownOrHidden) {
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        app_reset();
        ASSERT_TRUE(app_start());
        if (shown) display_window(scrlist);
        wcursor(scrlist, 3, 2);
        wprintf(scrlist, "listing\nmore");
        auto blank = [] {
            for (int y = 1; y < scrlist->_wh - 1; y++)
                for (int x = 1; x < scrlist->_ww - 1; x++)
                    if ((dget(scrlist, x, y) & 0xFF) != ' ') return false;
            return true;
        };
        // The code of F2 without its prefix does nothing.
        bool kept = false;
        env.keys({kc('<')});
        env.key_when(K_F2, [&] {
            if (key_queued()) return false;
            kept = !blank() && scrlist->_cr == 4 && scrlist->_wsp == 3;
            return true;
        });
        env.keys({K_ESC});
        EXPECT_EQ(open(), 27);
        EXPECT_TRUE(kept);
        EXPECT_TRUE(blank());
        EXPECT_EQ(scrlist->_cr, 0);
        EXPECT_EQ(scrlist->_wsp, 0);
        EXPECT_EQ(scrlist->_wv, shown ? 1 : 0);
    }
}

TEST_P(Pulldown, SpaceTogglesTheDirectoryWindow) {
    bool shown = false;
    env.keys({K_SPACE});
    esc_after([&] { shown = scrdir->_wv == 1 && scrd == 1; });
    EXPECT_EQ(open(), 27);
    EXPECT_TRUE(shown);
    EXPECT_EQ(scrdir->_wv, 1);
    EXPECT_EQ(scrd, 1);

    env.keys({K_SPACE, K_ESC});
    EXPECT_EQ(open(), 27);
    EXPECT_EQ(scrdir->_wv, 0);
    EXPECT_EQ(scrd, 0);
}

TEST_P(Pulldown, EscHidesTheOtherPulldownToo) {
    const Menu &other = GetParam().other == &rabchpu ? WORK : PROCESSING;
    *menu().other = establish_window(other.x, other.y, other.h, other.w);
    ASSERT_NE(*menu().other, nullptr);
    display_window(*menu().other);
    env.keys({K_ESC});
    EXPECT_EQ(open(), 27);
    EXPECT_EQ((*menu().other)->_wv, 0);
    EXPECT_EQ(wnd()->_wv, 0);
}

INSTANTIATE_TEST_SUITE_P(BothPulldowns, Pulldown, ::testing::Values(WORK, PROCESSING),
                         [](const auto &info) { return std::string(info.param.name); });

// The processing menu's items run with the menu hidden (the work menu's ask
// in proc first, with the menu shown: tests/ctrl).
using ProcessingItems = Pulldown;

TEST_P(ProcessingItems, EnterRunsTheItemWithTheMenuHiddenAndShowsItAgain) {
    // "ПРОДОЛЖЕНИЕ" in an empty folder: the continuation reports the missing
    // "CIKL" and waits for a key.
    bool hidden_meanwhile = false;
    env.keys({K_UP, K_ENTER});
    env.key_when(K_ENTER, [&] {
        if (screen_text(1, 21, 26) != "Файл не открыт Нажмите ESC") return false;
        hidden_meanwhile = upprog->_wv == 0;
        return true;
    });
    bool shown_again = false;
    std::vector<int> lit_open;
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

INSTANTIATE_TEST_SUITE_P(Processing, ProcessingItems, ::testing::Values(PROCESSING),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
