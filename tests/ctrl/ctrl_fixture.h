// The fixture of the controller tests: the program's start windows on the
// headless screen, a scripted controller on COM1, the virtual clock, and a
// fresh working directory per test. Helpers build the controller's blocks
// and read window interiors whether the window is shown or not.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "fake.h"
#include "link/line.h"
#include "ops/ctrl.h"
#include "platform/cp866.h"
#include "platform/video.h"
#include "port/uart.h"
#include "scratch.h"
#include "screen/windows.h"
#include "settings/settings.h"
#include "shell/shell.h"

inline void PrintTo(Outcome o, std::ostream *os) {
    *os << (o == Outcome::done ? "done" : o == Outcome::aborted ? "aborted" : "failed");
}

namespace ctrltest {

namespace fs = std::filesystem;

inline const std::string TEN = "0123456789"; // the bytes dropped after each open block

inline std::string S(uint8_t b) {
    return std::string(1, static_cast<char>(b));
}
// A text block of the controller: DC2, the bytes, DC4, then (while the text is
// open) the ten further bytes.
inline std::string block(const std::string &bytes, bool open = true) {
    return S(DC2) + bytes + S(DC4) + (open ? TEN : "");
}
inline const std::string CLOSE = S(DC2) + "%" + S(DC4); // the block of the closing '%'

// The controller sending lines one per block, as the emulator does: the first
// block with the opening '%', each next one on the PC's DC1, then the closing
// block followed by tail.
inline void serve_text(ScriptLine &l, const std::string &cmd, const std::vector<std::string> &lines,
                       const std::string &tail) {
    if (lines.empty()) {
        l.step(cmd + "\r\n", S(ACK) + block("%") + CLOSE + tail);
        return;
    }
    l.step(cmd + "\r\n", S(ACK) + block("%" + lines[0] + "\r\n"));
    for (size_t i = 1; i < lines.size(); i++)
        l.step(S(DC1), block(lines[i] + "\r\n"));
    l.step(S(DC1), CLOSE + tail);
}

// What the PC sends for a text of n lines: the command, then DC3 DC1 per line.
inline std::string text_tx(const std::string &cmd, size_t n) {
    std::string t = cmd + "\r\n";
    for (size_t i = 0; i < n; i++)
        t += S(DC3) + S(DC1);
    return t;
}

// The listing of device dev that receiving asks for first, one line per
// name as the emulator writes it ("PROG         12"); and what the PC sends
// for it.
inline void serve_listing(ScriptLine &l, const std::string &dev,
                          const std::vector<std::string> &names) {
    std::vector<std::string> lines;
    for (const std::string &n : names)
        lines.push_back(n + std::string(n.size() < 8 ? 8 - n.size() : 0, ' ') + "     12");
    serve_text(l, "DIR,/" + dev + ",/TY1", lines, "z");
}
inline std::string listing_tx(const std::string &dev, size_t n) {
    return text_tx("DIR,/" + dev + ",/TY1", n);
}

// Interior row `row` of a window from interior column col, len cells, as
// UTF-8; read through the window library, so hidden windows work too.
inline std::string wtext(WINDOW *w, int row, int col = 0, int len = -1) {
    if (len < 0) len = w->_ww - 2 - col;
    std::string out;
    for (int i = 0; i < len; i++)
        out += cp866::glyph_utf8(static_cast<uint8_t>(dget(w, 1 + col + i, 1 + row) & 0xFF));
    return out;
}
inline std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}
inline uint8_t wattr(WINDOW *w, int col, int row) {
    return static_cast<uint8_t>(dget(w, 1 + col, 1 + row) >> 8);
}

// The information box "КОМАНДА ВЫПОЛНЕНА" on screen (row 23 from column 51).
inline bool done_box_shown() {
    return screen_text(51, 23, 17) == "КОМАНДА ВЫПОЛНЕНА";
}
// The same box telling that the operation was cut short.
inline bool aborted_box_shown() {
    return screen_text(50, 22, 19) == "     СООБЩЕНИЕ     " &&
           screen_text(51, 23, 17) == "КОМАНДА ПРЕРВАНА ";
}

struct CtrlTest : ::testing::Test {
    FakeEnv env;
    ScriptLine line;
    ScratchCwd cwd{"nclnk-ctrl"};
    const fs::path &dir = cwd.dir;      // the working directory of the test
    int done = 0;                       // pauses of 1000 ms with the completion box on screen
    int aborted = 0;                    // pauses of 1000 ms with the abort box on screen
    std::vector<bool> list_seen;        // scrlist shown, at each completion box
    std::vector<std::string> proc_seen; // proc's text, at each completion box

    void SetUp() override {
        app_reset();
        ASSERT_TRUE(app_start());
        app_com1(&line);
        env.on_pause = [this](int ms) {
            if (ms == 1000 && done_box_shown()) {
                done++;
                list_seen.push_back(scrlist->_wv == 1);
                proc_seen.push_back(proc_text());
            }
            if (ms == 1000 && aborted_box_shown()) aborted++;
        };
    }
    void TearDown() override { app_reset(); }

    // The status line's interior row as UTF-8, trailing blanks cut.
    std::string proc_text() { return rtrim(wtext(proc, 0)); }
    // A key's condition that holds once every key before it has been taken
    // (so the menu has acted on them); capture then looks at the state.
    static std::function<bool()> after_keys(std::function<void()> capture) {
        return [capture] {
            if (key_queued()) return false;
            capture();
            return true;
        };
    }
    // The key is held back until proc shows text (trailing blanks ignored).
    void key_on_proc(KeyEvent k, const std::string &text) {
        env.key_when(k, [this, text] { return proc_text() == text; });
    }
};

} // namespace ctrltest
