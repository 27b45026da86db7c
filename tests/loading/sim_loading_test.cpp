// A whole loading against the controller emulator's core and its cycle
// program, in-process on the virtual clock: a program prepared into parts,
// loaded, stopped with ESC while the second part runs, continued to the end.
// The emulator's record of what it ran must hold every part once, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "console/ibmpc.h"
#include "journal/journal.h"
#include "link/line.h"
#include "ops/ctrl.h"
#include "port/uart.h"
#include "prepare/prepare.h"
#include "process/process.h"
#include "screen/windows.h"
#include "shell/shell.h"
#include "sim/sim.h"
#include "support/app_fixture.h"
#include "support/fake.h"
#include "support/scratch.h"
#include "support/sim_line.h"
#include "window/twindowl.h"

using namespace ctrl;

namespace fs = std::filesystem;

namespace {

std::string without_cr(std::string s) {
    std::erase(s, '\r');
    return s;
}

class SimLoading : public ::testing::Test {
  protected:
    ScratchCwd cwd{"nclnk-simload"};
    EmuEnv env;
    SimConfig cfg;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<EmuLine> line;
    std::vector<std::string> said;

    void SetUp() override {
        app_reset();
        cfg.storage = "cnc";
        cfg.cycle_ms = 20000;
        sim = std::make_unique<Sim>(cfg);
        sim->log = [this](const std::string &s) { said.push_back(s); };
        Error err;
        ASSERT_TRUE(sim->open(&err)) << err.text();
        line = emu_com1(*sim, env);
        ASSERT_TRUE(app_start());
    }
    void TearDown() override { app_reset(); }

    // A program of linear moves, cut into parts of 2000 characters.
    int prepare() {
        std::ofstream p("prog.nc", std::ios::binary);
        p << "N1G0X0Y0Z5\r\n";
        for (int i = 2; i <= 600; i++)
            p << "N" << i << "G1X" << i % 97 << ".5Y-" << i % 53 << ".25Z-1F" << 100 + i % 7
              << "\r\n";
        p.close();
        PrepResult r = prepare_program("prog.nc", "0", 2000);
        EXPECT_EQ(r.fail, PrepFail::none);
        return r.parts;
    }

    // The emulator's quiet time passes with the PC idle, so it runs what it has.
    void idle(long ms) {
        env.now_ms += ms;
        line->ready();
    }
};

TEST_F(SimLoading, StoppedAfterTheSecondPartAndContinuedEveryPartRunsOnceInOrder) {
    int parts = prepare();
    ASSERT_GE(parts, 5);

    env.key_when(K_ESC, [this] { return sim->running && sim->run_part == 2; });
    Podkach();
    EXPECT_EQ(read_file("ciklf"), "2\r\n");
    EXPECT_TRUE(env.script.empty());

    Podcon();
    idle(5000);
    EXPECT_FALSE(sim->running && sim->run_part != parts);
    EXPECT_EQ(read_file("ciklf"), std::to_string(parts) + "\r\n");
    EXPECT_EQ(read_file("cnc/MP0/CIKLF"), std::to_string(parts) + "\n");

    std::string all;
    for (int k = 1; k <= parts; k++)
        all += without_cr(read_file("F" + std::to_string(k)));
    EXPECT_EQ(read_file("cnc/executed.nc"), all);
    EXPECT_EQ(textwnd, nullptr);
    for (const std::string &s : said)
        EXPECT_EQ(s.find("has run already"), std::string::npos) << s;
}

// Interior row 0 of proc as UTF-8.
std::string proc_row() {
    return screen_text(1, 21, 78);
}

// Five parts of five lines each; the loading loses its line twice, while it
// waits for the signal and in the middle of a part, and needs no key.
TEST_F(SimLoading, TheLineLostTwiceTheLoadingGoesOnByItselfAndRunsEveryPartOnce) {
    std::string all;
    for (int k = 1; k <= 5; k++) {
        std::string f;
        for (int i = 1; i <= 5; i++)
            f += "N" + std::to_string(k * 100 + i) + "G1X" + std::to_string(i) + "\r\n";
        write_file("F" + std::to_string(k), f);
        all += without_cr(f);
    }
    write_file("cikl", "5\r\n");
    write_file("ciklf", "1\r\n");

    int drops = 0;
    std::vector<std::string> shown; // proc at each loss and return
    line->on_put = [&](EmuLine &l) {
        // Mid-part: the third part's copy has two of its lines on the controller.
        if (drops == 1 && sim->ran.count(2) && !sim->ran.count(3) &&
            sim->state == SimState::OutData && sim->in_name == "F" && sim->in_lines.size() == 2) {
            drops++;
            l.drop(env.now_ms + 4500);
        }
    };
    line->on_poll = [&](EmuLine &l) {
        // While waiting for the signal (the PC has listed MP0) the first part runs.
        if (drops == 0 && sim->dir0_seen && sim->running && sim->run_part == 1) {
            drops++;
            l.drop(env.now_ms + 2500);
        }
    };
    Podkach();
    idle(5000); // the last part starts

    EXPECT_EQ(drops, 2);
    EXPECT_EQ(read_file("cnc/executed.nc"), all) << "every part once, in order";
    EXPECT_EQ(read_file("ciklf"), "5\r\n");
    EXPECT_EQ(read_file("cnc/MP0/CIKLF"), "5\n");
    EXPECT_EQ(read_file("cnc/MP2/F"), without_cr(read_file("F5")));
    EXPECT_TRUE(env.script.empty());
    EXPECT_FALSE(key_queued());
    EXPECT_EQ(textwnd, nullptr);
    EXPECT_FALSE(fs::exists("ciklf.new"));
}

// The status window tells of the loss and of the return, within its row.
TEST_F(SimLoading, TheStatusWindowSaysTheLineIsLostAndBack) {
    link_watch_start(journal_link);
    line->drop(3000);
    env.key_when(K_ESC, [] { return proc_row().find("связь восстановлена") != std::string::npos; });
    EXPECT_EQ(get_char(), 27);
    EXPECT_EQ(proc_row().rfind(" COM1 (/dev/ttyS0): связь восстановлена  ", 0), 0u) << proc_row();
    env.now_ms = 0; // an endless loss: the same row says so
    line->drop(-1);
    env.key_when(K_ESC, [] { return proc_row().find("связь потеряна") != std::string::npos; });
    EXPECT_EQ(get_char(), 27);
    EXPECT_EQ(proc_row().rfind(" COM1 (/dev/ttyS0): связь потеряна, ожидание её возврата  ", 0), 0u)
        << proc_row();
    uart_on_event(nullptr);
}

struct LostCase {
    const char *what;
    int after; // bytes the PC sends within the exchange before the line goes
    int op;    // 0 DIR, 1 INPUT, 2 OUTPUT
    const char *report;
};

class LostDuring : public SimLoading, public ::testing::WithParamInterface<LostCase> {};

// A line lost during an exchange: the report, never "КОМАНДА ВЫПОЛНЕНА"
// (no 1000 ms box), and a file being received is not written.
TEST_P(LostDuring, TheOperationEndsAsLostWithAReport) {
    const LostCase &c = GetParam();
    std::string prog;
    for (int i = 1; i <= 6; i++)
        prog += "N" + std::to_string(i) + "G1X" + std::to_string(i) + "\n";
    write_file("cnc/MP1/PROG", prog);
    write_file("OUT", prog);
    int sent = 0;
    line->on_put = [&](EmuLine &l) {
        if (!l.down && sim->busy() && ++sent == c.after) l.drop(-1);
    };
    env.key_when(K_ESC, [&] {
        return proc_row().find(std::string(c.report) + "Нажмите ESC") != std::string::npos;
    });
    Outcome o = c.op == 0   ? DIR("MP1", 1)
                : c.op == 1 ? INPUT("PROG", "MP1", 1)
                            : OUTPUT("OUT", "MP1", "OUT", 1);
    EXPECT_EQ(o, Outcome::lost);
    EXPECT_TRUE(env.script.empty()) << "the report was not shown: " << proc_row();
    // No completion box; receiving pauses once, between its listing and its copy.
    EXPECT_EQ(std::count(env.pauses.begin(), env.pauses.end(), 1000), c.op == 1 ? 1 : 0);
    if (c.op == 1) {
        EXPECT_FALSE(fs::exists("PROG")) << "no file from a text cut short";
    }
    EXPECT_FALSE(fs::exists("cnc/MP1/OUT"));
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, LostDuring,
    ::testing::Values(
        LostCase{"listing", 1, 0, "   Связь с УЧПУ потеряна, команда не выполнена "},
        LostCase{"receiving", 8, 1, "   Связь с УЧПУ потеряна, файл принят не полностью "},
        LostCase{"sending", 23, 2, "   Связь с УЧПУ потеряна, команда не выполнена "}),
    [](const auto &info) { return std::string(info.param.what); });

} // namespace
