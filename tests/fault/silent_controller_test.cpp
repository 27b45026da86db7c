// A controller that never answers, met by the whole program: from the menu
// bar, every operation of the work menu, the loading and its continuation
// wait for the controller until ESC, once per command they send; the menu the
// operation came from is then shown again with its item highlighted, and ESC
// in the menu bar ends the run with status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "fake.h"
#include "platform/cp866.h"
#include "port/uart.h"
#include "scratch.h"
#include "screen/windows.h"
#include "shell/shell.h"
#include "window/twindowl.h"

namespace fs = std::filesystem;

namespace {

// The rows of a pull-down drawn in its accent colour.
std::vector<int> accent_rows(WINDOW *w, int rows) {
    std::vector<int> v;
    for (int r = 0; r < rows; r++)
        if (static_cast<uint8_t>(dget(w, 1, 1 + r) >> 8) == w->wcolor[ACCENT]) v.push_back(r);
    return v;
}

// The text of the information box, as UTF-8; empty when none is open.
std::string box_text() {
    std::string t;
    if (!textwnd) return t;
    for (int i = 1; i < textwnd->_ww - 1; i++)
        t += cp866::glyph_utf8(static_cast<uint8_t>(dget(textwnd, i, 1) & 0xFF));
    return t;
}

struct File {
    const char *name, *content;
};

struct SilentCase {
    const char *what;
    bool work_menu;                    // else the processing menu
    int item;                          // reached with Down from the first item
    std::vector<std::string> fields;   // typed into the prompts, each ended by Enter
    std::vector<std::string> commands; // sent by the PC, in order; one ESC after each
    bool signal_wait;                  // then one more ESC while waiting for "%"
    std::vector<File> before, after;   // files on the PC
    const char *report = nullptr;      // then a report in proc, and a key for it
};

void PrintTo(const SilentCase &c, std::ostream *os) {
    *os << c.what;
}

constexpr const char *PROG = "N1G1X10\r\nN2M30\r\n";

const SilentCase CASES[] = {
    {"directory", true, 0, {"MP1"}, {"DIR,/MP1,/TY1"}, false, {}, {}},
    // Receiving lists the device first; ESC there leaves no file and sends no copy.
    {"receive", true, 1, {"PROG", "MP1"}, {"DIR,/MP1,/TY1"}, false, {}, {}},
    {"send",
     true,
     2,
     {"PROG", "MP1"},
     {"COP,/TY1,PROG/MP1", "DIR,/MP1,/TY1"},
     false,
     {{"PROG", PROG}},
     {{"PROG", PROG}}},
    {"delete", true, 3, {"PROG", "MP1"}, {"DEL,PROG/MP1", "DIR,/MP1,/TY1"}, false, {}, {}},
    {"rename",
     true,
     4,
     {"PROG", "NEW", "MP1"},
     {"REN,PROG/MP1,NEW", "DIR,/MP1,/TY1"},
     false,
     {},
     {}},
    {"create",
     true,
     5,
     {"PROG", "MP1", "80", "10"},
     {"CRE,PROG/MP1,80,10", "DIR,/MP1,/TY1"},
     false,
     {},
     {}},
    // "CIKL" ended by ESC is not taken: the loading stops with a report
    // before its first part, "CIKLF" on the PC unchanged.
    {"loading",
     false,
     2,
     {},
     {"DIR,/MP0,/TY1", "COP,/TY1,CIKL/MP0", "DIR,/MP0,/TY1"},
     false,
     {{"cikl", "2\r\n"}, {"ciklf", "7\r\n"}, {"F1", "P1\r\n"}, {"F2", "P2\r\n"}},
     {{"cikl", "2\r\n"}, {"ciklf", "7\r\n"}},
     "Загрузка остановлена: CIKL: команда прервана "},
    // ESC while MP2's part is read back: nothing is sent.
    {"continuation",
     false,
     3,
     {},
     {"COP,F/MP2,/TY1"},
     false,
     {{"cikl", "3\r\n"}, {"ciklf", "1\r\n"}, {"F2", "P2\r\n"}, {"F3", "P3\r\n"}},
     {{"cikl", "3\r\n"}, {"ciklf", "1\r\n"}},
     nullptr},
};

class SilentController : public ::testing::TestWithParam<SilentCase> {
  protected:
    FakeEnv env;
    ScriptLine line; // no steps: nothing ever comes back
    ScratchCwd cwd{"nclnk-fault"};

    // The state a run starts with; the program itself opens COM1 on the line.
    void SetUp() override {
        app_reset();
        uart_attach(0, &line);
    }
    void TearDown() override { app_reset(); }

    int lines_sent() const {
        int n = 0;
        for (std::size_t i = 0; i + 1 < line.tx.size(); i++)
            if (line.tx[i] == '\r' && line.tx[i + 1] == '\n') n++;
        return n;
    }
};

TEST_P(SilentController, EscEndsEveryWaitAndTheProgramEndsWithStatusZero) {
    const SilentCase &c = GetParam();
    for (const File &f : c.before)
        write_file(f.name, f.content);

    // Open the pull-down from the menu bar and choose the item.
    if (!c.work_menu) env.keys({K_RIGHT});
    env.keys({K_ENTER});
    for (int i = 0; i < c.item; i++)
        env.keys({K_DOWN});
    env.keys({K_ENTER});
    for (const std::string &f : c.fields) {
        env.type(f);
        env.keys({K_ENTER});
    }
    // One ESC for each command, once it has gone out.
    for (std::size_t k = 1; k <= c.commands.size(); k++)
        env.key_when(K_ESC, [this, k] { return lines_sent() >= static_cast<int>(k); });
    bool waited = false;
    if (c.signal_wait)
        env.key_when(K_ESC, [&] {
            if (lines_sent() < static_cast<int>(c.commands.size())) return false;
            if (box_text().find("Ожидание") == std::string::npos) return false;
            waited = true;
            return true;
        });
    bool reported = false;
    if (c.report)
        env.key_when(K_ESC, [&] {
            std::string want = std::string(c.report) + "Нажмите ESC";
            reported = screen_text(1, 21, 78).rfind(want, 0) == 0;
            return reported;
        });
    // The menu is back: ESC leaves it, and ESC in the menu bar ends the run.
    WINDOW **menu = c.work_menu ? &rabchpu : &upprog;
    bool back = false;
    std::vector<int> highlighted;
    env.key_when(K_ESC, [&] {
        if (!*menu || !(*menu)->_wv || textwnd) return false;
        back = true;
        highlighted = accent_rows(*menu, c.work_menu ? 6 : 4);
        return true;
    });
    env.key_when(K_ESC, [&] { return *menu && !(*menu)->_wv; });

    int status = -1;
    try {
        status = run_program();
    } catch (const ScriptEnded &e) {
        FAIL() << "the program waited for what never came: " << e.what() << "\nsent: " << line.tx;
    }

    EXPECT_EQ(status, 0);
    std::string want;
    for (const std::string &cmd : c.commands)
        want += cmd + "\r\n";
    EXPECT_EQ(line.tx, want) << "the commands, and nothing after an abort";
    EXPECT_TRUE(env.script.empty()) << "a key was never taken";
    EXPECT_EQ(waited, c.signal_wait);
    EXPECT_EQ(reported, c.report != nullptr);
    EXPECT_TRUE(back) << "the menu did not come back";
    EXPECT_EQ(highlighted, std::vector<int>{c.item});
    EXPECT_EQ(read_file("nclnk.cnf"), "0 7 5 0 0 0 ");
    for (const File &f : c.after) {
        EXPECT_TRUE(fs::exists(f.name)) << f.name;
        EXPECT_EQ(read_file(f.name), f.content) << f.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, SilentController, ::testing::ValuesIn(CASES),
                         [](const auto &info) { return std::string(info.param.what); });

} // namespace
