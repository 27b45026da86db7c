// A whole loading against the controller emulator's core and its cycle
// program, in-process on the virtual clock: a program prepared into parts,
// loaded, stopped with ESC while the second part runs, continued to the end.
// The emulator's record of what it ran must hold every part once, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "console/ibmpc.h"
#include "journal/journal.h"
#include "link/line.h"
#include "ops/ctrl.h"
#include "platform/cp866.h"
#include "platform/digest.h"
#include "port/uart.h"
#include "prepare/prepare.h"
#include "prepare/restart_block.h"
#include "process/process.h"
#include "screen/windows.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "sim/sim.h"
#include "sim/storage.h"
#include "support/app_fixture.h"
#include "support/failure.h"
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

// Interior row 0 of proc as UTF-8.
std::string proc_row() {
    return screen_text(1, 21, 78);
}

std::string read_file_or_empty(const std::string &name) {
    return fs::exists(name) ? read_file(name) : std::string();
}

// The record of part k being placed, as the loading writes it: its number
// and the digest of its file (or the one given).
std::string record_of(int k, const char *digest = nullptr) {
    Result<InputDigest> d = sha256_file("F" + std::to_string(k));
    EXPECT_TRUE(succeeded(d));
    return std::to_string(k) + "\r\n" + (digest ? digest : d.value_or({}).hex) + "\r\n";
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
        Status st = sim->open();
        ASSERT_TRUE(st) << st.error().text();
        line = emu_com1(*sim, env);
        ASSERT_TRUE(app_start());
    }
    void TearDown() override { app_reset(); }

    // A program of linear moves, cut into parts of 2000 characters.
    int prepare(int lines = 600) {
        std::ofstream p("prog.nc", std::ios::binary);
        p << "N1G0X0Y0Z5\r\n";
        for (int i = 2; i <= lines; i++)
            p << "N" << i << "G1X" << i % 97 << ".5Y-" << i % 53 << ".25Z-1F" << 100 + i % 7
              << "\r\n";
        p.close();
        PrepResult r = prepare_program("prog.nc", "0", 2000);
        EXPECT_EQ(r.fail, PrepFail::none);
        return r.parts;
    }

    // The part files from..to one after another, as the emulator runs them.
    static std::string parts_from(int from, int to) {
        std::string all;
        for (int k = from; k <= to; k++) {
            std::string name = "F";
            name += std::to_string(k); // "F" + ... sets off a false -Wrestrict of GCC 12
            all += without_cr(read_file(name));
        }
        return all;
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

    std::string all = parts_from(1, parts);
    EXPECT_EQ(read_file("cnc/executed.nc"), all);
    EXPECT_EQ(textwnd, nullptr);
    for (const std::string &s : said)
        EXPECT_EQ(s.find("has run already"), std::string::npos) << s;
}

// A restart written after a stop in part 2 (at a block of part 2, or for the
// whole of part 3): the continuation places prodol at once in the place of
// part 2, and part 3 on at the signals; stopped again once prodol is placed,
// the next continuation knows prodol in MP2 by its blocks; a prodol changed
// since it was written is refused.
TEST_F(SimLoading, AContinuationAfterARestartPlacesProdolThenTheNextPart) {
    struct Case {
        const char *name;
        bool block;
        bool changed; // prodol edited after it was written
        bool again;   // stopped with ESC once prodol is placed, then continued again
    } cases[] = {
        {"a block of part 2", true, false, false},
        {"the whole of part 3", false, false, false},
        {"stopped after prodol", true, false, true},
        {"prodol changed", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("cnc");
        fs::create_directory("cnc");
        sim = std::make_unique<Sim>(cfg);
        ASSERT_TRUE(succeeded(sim->open()));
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
        if (c.changed) {
            write_file("prodol", read_file("prodol") + "N9999M30\r\n");
            env.key_when(K_SPACE, [] { return proc_row().find("prodol") != std::string::npos; });
        }
        if (c.again) {
            env.key_when(K_ESC, [] {
                PendingRestart r;
                return pending_restart(&r) && r.placed;
            });
            Podcon();
            ASSERT_TRUE(env.script.empty());
            EXPECT_EQ(read_file("ciklf"), "2\r\n");
            idle(30000);
        }
        Podcon();
        idle(5000);
        EXPECT_TRUE(env.script.empty());
        std::string ran = parts_from(1, 2);
        if (c.changed) {
            EXPECT_EQ(read_file("cnc/executed.nc"), ran);
            EXPECT_EQ(read_file("ciklf"), "2\r\n");
            continue;
        }
        ran += without_cr(read_file("prodol")) + parts_from(3, parts);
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

// ---- what the controller holds decides where a continuation goes on ----

// A's part k: a part of another program, prepared elsewhere.
std::string other_part(int k) {
    return "N9" + std::to_string(k) + "0G1X9\nN9" + std::to_string(k) + "1G1Y9\n";
}

struct HeldCase {
    const char *name;
    const char *f;   // the controller's F: "B3" this program's part 3, "A3" another's, "" none
    int ciklf, cikl; // the controller's numbers; 0: no file
    std::set<long> ran;
    int pc;                    // the PC's CIKLF
    int record;                // the part the PC's record names; 0: none
    const char *record_digest; // the record's digest; null: that of the part file
    bool no_answer;            // the controller takes no command
    const char *torn;          // a command line a killed run left without its end; null: none
    const char *report;        // the continuation's report; null: none
    int from;                  // the first part of this program that runs next; 0: none
};

class Held : public SimLoading, public ::testing::WithParamInterface<HeldCase> {};

// Four parts of this program prepared; the controller as the case leaves it;
// a continuation, to its end or to its report. The emulator's executed.nc
// then holds this program's parts from `from` on, each once, in order, and
// nothing else.
TEST_P(Held, TheContinuationGoesOnFromWhatTheControllerHolds) {
    const HeldCase &c = GetParam();
    int parts = prepare(250);
    ASSERT_EQ(parts, 4);
    std::string f = c.f;
    if (!f.empty())
        write_file("cnc/MP2/F",
                   f[0] == 'A' ? other_part(f[1] - '0') : without_cr(read_file("F" + f.substr(1))));
    if (c.ciklf) write_file("cnc/MP0/CIKLF", std::to_string(c.ciklf) + "\n");
    if (c.cikl) write_file("cnc/MP0/CIKL", std::to_string(c.cikl) + "\n");
    // The parts that ran, with the lines the emulator took for each.
    for (long k : c.ran)
        ASSERT_TRUE(storage_read("F" + std::to_string(k), &sim->ran[k]));
    sim->started = sim->ciklf_came = !c.ran.empty();
    sim->cfg.no_ack = c.no_answer;
    if (c.torn) sim->feed(c.torn, 0);
    write_file("ciklf", std::to_string(c.pc) + "\r\n");
    if (c.record) write_file("zagruzka", record_of(c.record, c.record_digest));
    std::string report = c.report ? std::string(c.report) + "Нажмите ESC" : "";
    if (c.report) env.key_when(K_ENTER, [&] { return proc_row().rfind(report, 0) == 0; });
    Podcon();
    idle(5000); // the last part starts

    EXPECT_TRUE(env.script.empty()) << "no report: " << proc_row();
    EXPECT_LE(cp866::from_utf8(report).size(), 78u);
    std::string want = c.from ? parts_from(c.from, parts) : "";
    EXPECT_EQ(read_file_or_empty("cnc/executed.nc"), want);
    if (c.from) {
        EXPECT_EQ(read_file("ciklf"), std::to_string(parts) + "\r\n");
        EXPECT_EQ(read_file("cnc/MP0/CIKLF"), std::to_string(parts) + "\n");
        EXPECT_FALSE(fs::exists("zagruzka"));
    } else {
        EXPECT_EQ(read_file("ciklf"), std::to_string(c.pc) + "\r\n");
        for (const std::string &l : said)
            EXPECT_EQ(l.find("COP out"), std::string::npos) << "nothing is sent: " << l;
    }
    for (const std::string &l : said)
        EXPECT_EQ(l.find("has run already"), std::string::npos) << l;
    EXPECT_EQ(textwnd, nullptr);
    // A refusal is the journal's reason of the continuation's end.
    Result<JournalRows> tail = journal_tail(JOURNAL_FILE, 1);
    ASSERT_TRUE(succeeded(tail));
    const JournalRows &rows = *tail;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], "continue_end");
    EXPECT_EQ(rows[0][9], c.report ? "failed" : "ok");
    if (c.report) {
        EXPECT_EQ(rows[0][10], std::string(c.report).substr(0, std::string(c.report).size() - 1));
    }
}

const char *const REFUSED_3_1 = "В MP2 не часть этой УП; CIKLF УЧПУ 3, ПК 1; ЗАГРУЗКА - с части 1 ";
const char *const REFUSED_2_2 = "В MP2 не часть этой УП; CIKLF УЧПУ 2, ПК 2; ЗАГРУЗКА - с части 1 ";
const char *const NONE_2_2 = "В MP2 нет части; CIKLF УЧПУ 2, ПК 2; ЗАГРУЗКА - с части 1 ";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Controller, Held,
    ::testing::Values(
        // name; F; the controller's CIKLF, CIKL; parts run; the PC's CIKLF;
        // the record, its digest; no answer; a torn command line; the report; the first part run
        // Another program's part 3 with its number in range of this one's.
        HeldCase{"AnotherProgramsPartInRange",            "A3", 3, 5, {1, 2, 3},       1, 0, nullptr, false, nullptr, REFUSED_3_1, 0},
        // Both numbers 2, the part another program's.
        HeldCase{"EqualNumbersAnotherProgram",            "A2", 2, 5, {1, 2},          2, 0, nullptr, false, nullptr, REFUSED_2_2, 0},
        HeldCase{"NoPartAndNoRecord",                     "",   2, 4, {1, 2},          2, 0, nullptr, false, nullptr, NONE_2_2, 0},
        HeldCase{"NoAnswer",                              "B2", 2, 4, {1, 2},          2, 0, nullptr, true, nullptr,
                 "УЧПУ не отвечает; CIKLF УЧПУ ?, ПК 2; ЗАГРУЗКА - с части 1 ", 0},
        HeldCase{"AllPlaced",                             "B4", 4, 4, {1, 2, 3, 4},    4, 0, nullptr, false, nullptr,
                 "Все части уже загружены. ", 0},
        // A loading cut off before F1 came, after it, and with the previous
        // workpiece's last part still on the controller: begun again.
        HeldCase{"StartCutOffBeforeF1",                   "",   0, 4, {},              1, 1, nullptr, false, nullptr, nullptr, 1},
        HeldCase{"StartCutOffAfterF1",                    "B1", 0, 4, {},              1, 1, nullptr, false, nullptr, nullptr, 1},
        HeldCase{"StartCutOffAfterThePreviousWorkpiece",  "B4", 4, 4, {1, 2, 3, 4},    4, 1, nullptr, false, nullptr, nullptr, 1},
        // The PC one part behind: the controller's part goes on.
        HeldCase{"PcOnePartBehind",                       "B3", 3, 4, {1, 2, 3},       2, 0, nullptr, false, nullptr, nullptr, 4},
        // The controller behind the PC: its part is the one that ran last.
        HeldCase{"ControllerBehind",                      "B2", 2, 4, {1, 2},          4, 0, nullptr, false, nullptr, nullptr, 3},
        // Part 3 arrived, its CIKLF not yet: the controller is told, runs it.
        HeldCase{"PartArrivedItsNumberNot",               "B3", 2, 4, {1, 2},          2, 3, nullptr, false, nullptr, nullptr, 3},
        // Part 3 being placed, the old F deleted: placed again.
        HeldCase{"PartBeingPlacedFDeleted",               "",   2, 4, {1, 2},          2, 3, nullptr, false, nullptr, nullptr, 3},
        // A record left by a loading of another preparation decides nothing.
        HeldCase{"ARecordOfAnotherPreparationAtTheStart", "A3", 3, 5, {1, 2, 3},       1, 1, "00",    false, nullptr, REFUSED_3_1, 0},
        HeldCase{"ARecordOfAnotherPreparationPlacing",    "",   2, 4, {1, 2},          2, 3, "00",    false, nullptr, NONE_2_2, 0},
        // A killed run left a command line torn: the continuation's first
        // command, taken with it as one line, gets no answer, and once more.
        HeldCase{"ACommandLineLeftTorn",                  "B2", 2, 4, {1, 2},          2, 0, nullptr, false,
                 "COP,/TY1,CIKL/M", nullptr, 3},
        // The controller's count is not this program's: it is sent again.
        HeldCase{"CountOnTheControllerWrong",             "B2", 2, 9, {1, 2},          2, 0, nullptr, false, nullptr, nullptr, 3}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// ---- a part counts only when the controller took it ----

// The journal's part rows: disk file, result, detail.
std::vector<std::vector<std::string>> part_rows() {
    std::vector<std::vector<std::string>> out;
    Result<JournalRows> tail = journal_tail(JOURNAL_FILE, 1000);
    EXPECT_TRUE(succeeded(tail));
    for (auto &r : tail.value_or({}))
        if (r[1].find("_part") != std::string::npos) out.push_back({r[5], r[9], r[10]});
    return out;
}

// The emulator refuses the second sending of "F" (part 2): the loading stops
// with the part and the code named, "CIKLF" still 1 on both sides; the
// continuation places part 2, and every part runs once.
TEST_F(SimLoading, ARefusedPartStopsTheLoadingAndTheContinuationPlacesIt) {
    int parts = prepare(250);
    sim->cfg.faults = {{SimFault::Refuse, "F", 2}};
    const std::string report = "Часть 2 не загружена: отказ УЧПУ, код 3  07 Нажмите ESC";
    env.key_when(K_ENTER, [&] { return proc_row().rfind(report, 0) == 0; });
    Podkach();
    EXPECT_TRUE(env.script.empty()) << proc_row();
    EXPECT_EQ(read_file("ciklf"), "1\r\n");
    EXPECT_EQ(read_file("cnc/MP0/CIKLF"), "1\n");
    auto rows = part_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], "ok");
    EXPECT_EQ(rows[1][0], "F2");
    EXPECT_EQ(rows[1][1], "failed");
    EXPECT_EQ(rows[1][2].rfind("F2: отказ УЧПУ, код 3  07; часть 2 из 4", 0), 0u) << rows[1][2];

    Podcon();
    idle(5000);
    std::string all = parts_from(1, parts);
    EXPECT_EQ(read_file("cnc/executed.nc"), all);
    EXPECT_EQ(read_file("ciklf"), std::to_string(parts) + "\r\n");
}

// The restart program for part 3, refused where it stands in for part 2:
// the failure's journal row names the file that was sent, prodol, not F2.
TEST_F(SimLoading, ARefusedRestartProgramIsNamedInItsFailureRow) {
    ASSERT_GE(prepare(), 5);
    ASSERT_TRUE(record_prepared("prog.nc"));
    env.key_when(K_ESC, [this] { return sim->running && sim->run_part == 2; });
    Podkach();
    ASSERT_TRUE(env.script.empty());
    idle(30000);
    ASSERT_EQ(restart_program("3", "N", "XYZ", "0").fail, ProdFail::none);
    ASSERT_TRUE(restart_record(false, 3));
    sim->cfg.faults = {{SimFault::Refuse, "F", sim->sendings["f"] + 1}};
    const std::string report = "Часть 2 не загружена: отказ УЧПУ, код 3  07 Нажмите ESC";
    env.key_when(K_ENTER, [&] { return proc_row().rfind(report, 0) == 0; });
    Podcon();
    EXPECT_TRUE(env.script.empty()) << proc_row();
    auto rows = part_rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back()[0], "prodol");
    EXPECT_EQ(rows.back()[1], "failed");
    EXPECT_EQ(rows.back()[2].rfind("prodol: отказ УЧПУ", 0), 0u) << rows.back()[2];
}

// ESC while "CIKL" goes out: the loading stops before any part, nothing
// claimed; the record says that it began, so the continuation begins again.
TEST_F(SimLoading, EscWhileCiklIsSentStopsBeforeAnyPart) {
    int parts = prepare(250);
    write_file("ciklf", "3\r\n"); // whatever an earlier loading left
    env.key_when(K_ESC,
                 [this] { return sim->state == SimState::OutData && sim->in_name == "CIKL"; });
    const std::string report = "Загрузка остановлена: CIKL: команда прервана Нажмите ESC";
    env.key_when(K_ENTER, [&] { return proc_row().rfind(report, 0) == 0; });
    Podkach();
    EXPECT_TRUE(env.script.empty()) << proc_row();
    EXPECT_FALSE(fs::exists("cnc/MP2/F"));
    EXPECT_FALSE(fs::exists("cnc/MP0/CIKLF"));
    EXPECT_EQ(read_file("ciklf"), "3\r\n");
    EXPECT_EQ(read_file("zagruzka"), record_of(1));
    EXPECT_TRUE(part_rows().empty());

    Podcon();
    idle(5000);
    std::string all = parts_from(1, parts);
    EXPECT_EQ(read_file("cnc/executed.nc"), all);
}

struct ChangedCase {
    const char *name;
    int check;          // ПРОВЕРКА ЧАСТЕЙ
    int nth;            // the sending of "F" stored with a byte changed; 0: every one
    const char *report; // null: the loading ends
    const char *note;   // the journal's part row of part 2 begins so
};

class Changed : public SimLoading, public ::testing::WithParamInterface<ChangedCase> {};

// A byte of part 2 changed on the line. Verification off: nobody notices (the
// changed part runs). On: the part is sent once more and then runs as it is;
// a part changed at every sending stops the loading, naming the part.
TEST_P(Changed, AByteChangedOnTheLine) {
    const ChangedCase &c = GetParam();
    int parts = prepare(250);
    inte[SET_PART_CHECK] = static_cast<int16_t>(c.check);
    sim->cfg.faults = {{SimFault::Corrupt, "F", c.nth}};
    std::string report = c.report ? std::string(c.report) + "Нажмите ESC" : "";
    if (c.report) env.key_when(K_ENTER, [&] { return proc_row().rfind(report, 0) == 0; });
    Podkach();
    idle(5000);
    EXPECT_TRUE(env.script.empty()) << proc_row();

    std::string all = parts_from(1, parts);
    std::string ran = read_file_or_empty("cnc/executed.nc");
    if (c.report) {
        EXPECT_EQ(read_file("ciklf"), "1\r\n");
        EXPECT_EQ(ran, "") << "a part that differs never runs";
        EXPECT_FALSE(fs::exists("cnc/MP0/CIKLF"));
    } else if (c.check) {
        EXPECT_EQ(ran, all) << "the part sent again is the one that runs";
    } else {
        EXPECT_NE(ran, all);
        EXPECT_EQ(ran.size(), all.size());
    }
    // The row of part 2, or of the part that stopped the loading.
    auto rows = part_rows();
    ASSERT_EQ(rows.size(), c.report ? 1u : 4u);
    const std::string &note = rows[c.report ? 0 : 1][2];
    EXPECT_EQ(note.rfind(c.note, 0), 0u) << note;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Changed,
    ::testing::Values(ChangedCase{"Unchecked", 0, 2, nullptr, "часть 2 из 4"},
                      ChangedCase{"CheckedAndSentAgain", 1, 2, nullptr,
                                  "сверена с УЧПУ после повторной передачи; часть 2 из 4"},
                      ChangedCase{
                          "CheckedChangedTwice", 1, 0,
                          "Часть 1 не загружена: прочитанная из УЧПУ часть отличается от F1 ",
                          "проверка F1: прочитанная из УЧПУ часть отличается от F1; часть 1 из 4"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
