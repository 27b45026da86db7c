// The information and error boxes at the bottom right.
#include <string>

#include "platform/cp866.h"
#include "window_fixture.h"

namespace {

// Every cell of the rectangle has attribute at.
bool all_attr(int col, int row, int w, int h, int at) {
    // Stops at the first cell that differs; a rectangle without cells counts as matching.
    for (int r = row; r < row + h; r++)
        for (int c = col; c < col + w; c++)
            if (video_attr(c, r) != at) return false;
    return true;
}

TEST_F(WindowTest, CommandDoneBox) {
    // This window covers columns 40 to 69 and rows 18 to 24, so the whole box lies over it.
    // Closing the box therefore has to bring back another window's cells, not just the background.
    WINDOW *under = establish_window(40, 18, 7, 30);
    display_window(under);
    std::vector<uint16_t> before = snapshot();
    text_message("КОМАНДА ВЫПОЛНЕНА"_866);
    ASSERT_NE(textwnd, nullptr);
    EXPECT_EQ(listtail, textwnd);
    EXPECT_EQ(textwnd->_wx, 50);
    EXPECT_EQ(textwnd->_wy, 22);
    EXPECT_EQ(textwnd->_ww, 19);
    EXPECT_EQ(textwnd->_wh, 3);
    EXPECT_EQ(textwnd->_wv, 1);
    EXPECT_TRUE(all_attr(50, 22, 19, 3, 0x6F));
    // Title centred: 1 + (17 - 11) / 2 = column 4 of the box.
    EXPECT_EQ(screen_text(50, 22, 19), "     СООБЩЕНИЕ     ");
    // screen_text shows a zero character as a blank, so the frame cells are read directly to tell
    // 0 from a space.
    EXPECT_EQ(video_char(53, 22), 0); // blank frame characters
    EXPECT_EQ(screen_text(54, 22, 11), " СООБЩЕНИЕ ");
    EXPECT_EQ(screen_text(51, 23, 17), "КОМАНДА ВЫПОЛНЕНА");
    EXPECT_EQ(video_char(50, 23), 0);
    EXPECT_EQ(video_char(68, 23), 0);
    EXPECT_EQ(fake.bells, 1);
    clear_textmes();
    EXPECT_EQ(textwnd, nullptr);
    EXPECT_EQ(snapshot(), before);
    clear_textmes(); // nothing open: nothing happens
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(stack(), std::vector<WINDOW *>{under});
}

struct Box {
    int len;   // text length
    int col;   // box column
    int width; // box width
};

void PrintTo(const Box &b, std::ostream *os) {
    *os << "text of " << b.len;
}

// Each case opens one box on the untouched background, so the cell to its left can be compared
// with bg_cell.
class BoxSizes : public WindowTest, public ::testing::WithParamInterface<Box> {};

TEST_P(BoxSizes, WidthAndColumnFollowTheText) {
    const Box &b = GetParam();
    std::string text;
    // Running letters make a shifted or wrongly cut text show up in the comparison.
    for (int i = 0; i < b.len; i++)
        text += static_cast<char>('A' + i % 26);
    text_message(text.c_str());
    ASSERT_NE(textwnd, nullptr);
    EXPECT_EQ(textwnd->_wx, b.col);
    EXPECT_EQ(textwnd->_ww, b.width);
    EXPECT_EQ(textwnd->_wy, 22);
    EXPECT_TRUE(all_attr(b.col, 22, b.width, 3, 0x6F));
    // A box can show two characters fewer than its width: of 90 characters the first 78 appear.
    int shown = b.len < b.width - 2 ? b.len : b.width - 2;
    EXPECT_EQ(screen_text(b.col + 1, 23, shown), text.substr(0, shown));
    // A box at column 0 has no left neighbour to check.
    if (b.col > 0) {
        EXPECT_EQ(video_get(b.col - 1, 23), bg_cell(b.col - 1, 23));
    }
}

// The width is the text plus 2, kept between 10 and 80. The column is 50 as long as the box fits,
// otherwise 80 - width: 28 characters give width 30 at column 50, and 29 give width 31 at column
// 49.
INSTANTIATE_TEST_SUITE_P(Message, BoxSizes,
                         ::testing::Values(Box{0, 50, 10}, Box{3, 50, 10}, Box{8, 50, 10},
                                           Box{9, 50, 11}, Box{28, 50, 30}, Box{29, 49, 31},
                                           Box{40, 38, 42}, Box{78, 0, 80}, Box{90, 0, 80}));

TEST_F(WindowTest, MessageTextIsNotAFormat) {
    // Were the text used as a format, %s and %d would fetch arguments that nobody passed.
    text_message("100% %s %d");
    EXPECT_EQ(screen_text(51, 23, 10), "100% %s %d");
}

TEST_F(WindowTest, ErrorBox) {
    error_message("bad");
    ASSERT_NE(ewnd, nullptr);
    // The error box has a pointer of its own, so opening it must leave textwnd null.
    EXPECT_EQ(textwnd, nullptr);
    EXPECT_EQ(ewnd->_wx, 50);
    EXPECT_EQ(ewnd->_ww, 10);
    EXPECT_TRUE(all_attr(50, 22, 10, 3, 0x4E));
    EXPECT_EQ(screen_text(50, 22, 10), "  ERROR!  ");
    EXPECT_EQ(screen_text(51, 23, 3), "bad");
    EXPECT_EQ(fake.bells, 1);
    clear_message();
    EXPECT_EQ(ewnd, nullptr);
    EXPECT_EQ(snapshot(), background);
    clear_message();
    EXPECT_EQ(snapshot(), background);
}

TEST_F(WindowTest, FailedBoxTouchesNoOtherWindow) {
    WINDOW *w = establish_window(45, 20, 5, 30);
    display_window(w);
    wprintf(w, "keep");
    std::vector<uint16_t> before = snapshot();
    // Makes the very next window allocation fail. Without a box, the title, colours and text must
    // not end up in the window that is on top, so w's title, colour, write position and cells are
    // all checked. "keep" left _cr at 4.
    window_fail_after(0);
    text_message("КОМАНДА ВЫПОЛНЕНА"_866);
    EXPECT_EQ(textwnd, nullptr);
    window_fail_after(0);
    error_message("oops");
    EXPECT_EQ(ewnd, nullptr);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(stack(), std::vector<WINDOW *>{w});
    EXPECT_STREQ(w->_tl, "");
    EXPECT_EQ(w->wcolor[NORMAL], 0x0F);
    EXPECT_EQ(w->_cr, 4);
    EXPECT_EQ(fake.bells, 0);
    clear_textmes();
    clear_message();
    EXPECT_EQ(stack(), std::vector<WINDOW *>{w});
}

// textwnd remembers only the latest box. The first one stays in the window list with no pointer to
// it, so clear_textmes removes "2nd" and uncovers "first one". After the failed "4th" the pointer
// is null while "3rd" is still shown, and close_all is what removes the boxes left over.
TEST_F(WindowTest, SecondBoxLeavesTheFirstOnTheScreen) {
    text_message("first one");
    WINDOW *first = textwnd;
    text_message("2nd");
    EXPECT_NE(textwnd, first);
    clear_textmes();
    EXPECT_EQ(screen_text(51, 23, 9), "first one");
    // A failed box forgets the open one too.
    text_message("3rd");
    window_fail_after(0);
    text_message("4th");
    EXPECT_EQ(textwnd, nullptr);
    EXPECT_EQ(screen_text(51, 23, 3), "3rd");
    close_all();
    EXPECT_EQ(snapshot(), background);
}

TEST_F(WindowTest, CloseAllForgetsTheOpenBoxes) {
    text_message("a");
    error_message("b");
    close_all();
    EXPECT_EQ(textwnd, nullptr);
    EXPECT_EQ(ewnd, nullptr);
    // If the boxes' pointers outlived close_all, a new window at the same address would be taken
    // for an open box and removed by the two calls below.
    WINDOW *w = establish_window(0, 0, 3, 3); // may reuse a freed record
    clear_textmes();
    clear_message();
    EXPECT_EQ(stack(), std::vector<WINDOW *>{w});
}

} // namespace
