// Shared fixture of the window library tests: a fake machine, a screen filled
// with a recognisable background, and no window left behind.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fake.h"
#include "platform/video.h"
#include "window/twindowl.h"

// Background cell of the screen at a position: distinct neighbours, attribute 0x07.
inline uint16_t bg_cell(int col, int row) {
    return static_cast<uint16_t>(0x0700 | ('a' + (col * 7 + row * 3) % 26));
}

inline std::vector<uint16_t> snapshot() {
    std::vector<uint16_t> s;
    for (int r = 0; r < SCREEN_ROWS; r++)
        for (int c = 0; c < SCREEN_COLS; c++)
            s.push_back(video_get(c, r));
    return s;
}

// Screen cells of a rectangle (col, row, width, height) are the background.
inline bool is_background(int col, int row, int w, int h) {
    for (int r = row; r < row + h; r++)
        for (int c = col; c < col + w; c++)
            if (video_get(c, r) != bg_cell(c, r)) return false;
    return true;
}

inline uint16_t cell(int ch, int attr) {
    return static_cast<uint16_t>(attr << 8 | (ch & 0xFF));
}

class WindowTest : public ::testing::Test {
  protected:
    FakeEnv fake;
    std::vector<uint16_t> background;

    void SetUp() override {
        ASSERT_EQ(listhead, nullptr);
        ASSERT_EQ(listtail, nullptr);
        for (int r = 0; r < SCREEN_ROWS; r++)
            for (int c = 0; c < SCREEN_COLS; c++)
                video_put(c, r, bg_cell(c, r));
        video_set_cursor(0, 0);
        background = snapshot();
    }
    void TearDown() override {
        close_all();
        window_fail_after(-1);
        establish_observer = nullptr;
        ewnd = textwnd = nullptr;
    }

    // The list from bottom to top, checked for consistent back links.
    static std::vector<WINDOW *> stack() {
        std::vector<WINDOW *> out;
        WINDOW *prev = nullptr;
        for (WINDOW *w = listhead; w; w = w->_nx) {
            EXPECT_EQ(w->_pv, prev);
            out.push_back(w);
            prev = w;
        }
        EXPECT_EQ(listtail, prev);
        return out;
    }
};
