// With NCLNK_TERMINAL_DEMO set in the environment, test_terminal runs a small
// full-screen program on its own terminal instead of the tests: a frame, the
// PC glyphs, and the code of each key read with get_char. tmux.sh beside this
// file drives it in tmux. 'x' ends it with status 5.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/ibmpc.h"
#include "platform/cp866.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace {

void put(int col, int row, const std::string &text, uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); i++)
        video_put(col + static_cast<int>(i), row,
                  static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(text[i])));
}

int demo() {
    if (Status st = terminal_start(); !st) {
        std::fprintf(stderr, "demo: %s\n", st.error().text().c_str());
        return 2;
    }
    env_install(terminal_env());
    set_cursor_type(-1);
    attrid = 0x1F;
    clear_screen();
    for (int c = 1; c < 79; c++) {
        video_put(c, 0, 0x1FCD);
        video_put(c, 24, 0x1FCD);
    }
    for (int r = 1; r < 24; r++) {
        video_put(0, r, 0x1FBA);
        video_put(79, r, 0x1FBA);
    }
    video_put(0, 0, 0x1FC9);
    video_put(79, 0, 0x1FBB);
    video_put(0, 24, 0x1FC8);
    video_put(79, 24, 0x1FBC);
    put(30, 0, " ДЕМО ЭКРАНА "_866, 0x1E);
    std::string glyphs;
    for (int c = 1; c < 32; c++)
        glyphs += static_cast<char>(c);
    glyphs += '\x7f';
    put(2, 2, glyphs, 0x1F);
    put(2, 4, "Клавиша:"_866, 0x1F);
    put(2, 22, "x - выход"_866, 0x30);
    for (;;) {
        int code = get_char();
        if (code == 'x') return 5;
        char buf[16];
        std::snprintf(buf, sizeof buf, "КОД %3d", code);
        put(11, 4, cp866::from_utf8(buf), 0x1E);
    }
}

struct Demo : testing::Environment {
    void SetUp() override {
        if (std::getenv("NCLNK_TERMINAL_DEMO")) std::exit(demo());
    }
};

[[maybe_unused]] testing::Environment *const demo_env = testing::AddGlobalTestEnvironment(new Demo);

} // namespace
