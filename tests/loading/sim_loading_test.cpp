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
#include "prepare/restart_block.h"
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

// A restart written after a stop in part 2 (at a block of part 2, or for the
// whole of part 3): the continuation places prodol at once in the place of
// part 2, and part 3 on at the signals; a prodol changed since is refused.
TEST_F(SimLoading, AContinuationAfterARestartPlacesProdolThenTheNextPart) {
    struct Case {
        const char *name;
        bool block;
        bool changed; // prodol edited after it was written
    } cases[] = {
        {"a block of part 2", true, false},
        {"the whole of part 3", false, false},
        {"prodol changed", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("cnc");
        fs::create_directory("cnc");
        sim = std::make_unique<Sim>(cfg);
        Error err;
        ASSERT_TRUE(sim->open(&err)) << err.text();
        line = emu_com1(*sim, env);
        int parts = prepare();
        ASSERT_GE(parts, 5);
        ASSERT_TRUE(record_prepared("prog.nc"));
        env.key_when(K_ESC, [this] { return sim->running && sim->run_part == 2; });
        Podkach();
        ASSERT_TRUE(env.script.empty());
        idle(30000);

        if (c.block) {
            std::string f2 = read_file("F2");
            std::string mid = f2.substr(f2.find("\r\nN", f2.size() / 2) + 2);
            BlockPlace at = find_restart_block(restart_choice(mid.substr(0, mid.find('G'))));
            ASSERT_EQ(at.fail, BlockFail::none);
            ASSERT_EQ(at.part, 2);
            ASSERT_EQ(write_block_restart(at, "N", "XYZ", "0").fail, BlockFail::none);
        } else {
            ASSERT_EQ(restart_program("3", "N", "XYZ", "0").fail, ProdFail::none);
            ASSERT_TRUE(restart_record(false, 3));
        }
        std::string before = read_file("cnc/executed.nc");
        if (c.changed) {
            write_file("prodol", read_file("prodol") + "N9999M30\r\n");
            env.key_when(K_SPACE, [] { return proc_row().find("prodol") != std::string::npos; });
        }
        Podcon();
        idle(5000);
        EXPECT_TRUE(env.script.empty());
        std::string ran = without_cr(read_file("F1")) + without_cr(read_file("F2"));
        if (c.changed) {
            EXPECT_EQ(read_file("cnc/executed.nc"), ran);
            EXPECT_EQ(read_file("ciklf"), "2\r\n");
            continue;
        }
        ran += without_cr(read_file("prodol"));
        for (int k = 3; k <= parts; k++)
            ran += without_cr(read_file("F" + std::to_string(k)));
        EXPECT_EQ(read_file("cnc/executed.nc"), ran);
        EXPECT_EQ(read_file("ciklf"), std::to_string(parts) + "\r\n");
        PendingRestart r;
        ASSERT_TRUE(pending_restart(&r));
        EXPECT_TRUE(r.placed);
    }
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
// (no 1000 ms box), and a file being received keeps its complete lines.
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
    EXPECT_EQ(std::count(env.pauses.begin(), env.pauses.end(), 1000), 0);
    if (c.op == 1) {
        std::string got = read_file("PROG"), whole = read_file("cnc/MP1/PROG");
        EXPECT_FALSE(got.empty());
        EXPECT_LT(got.size(), prog.size() + 6);
        EXPECT_EQ(got.back(), '\n') << "complete lines only";
        EXPECT_EQ(without_cr(got), prog.substr(0, without_cr(got).size()));
    }
    EXPECT_FALSE(fs::exists("cnc/MP1/OUT"));
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, LostDuring,
    ::testing::Values(
        LostCase{"listing", 1, 0, "   Связь с УЧПУ потеряна, команда не выполнена "},
        LostCase{"receiving", 6, 1, "   Связь с УЧПУ потеряна, файл принят не полностью "},
        LostCase{"sending", 23, 2, "   Связь с УЧПУ потеряна, команда не выполнена "}),
    [](const auto &info) { return std::string(info.param.what); });

} // namespace
