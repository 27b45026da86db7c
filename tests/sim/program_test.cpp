// The program's own controller operations against the emulator, in-process
// on the virtual clock, the operator's answers typed when the question is up:
// every operation ends, nothing is left on the line, the files are right.
#include <gtest/gtest.h>

#include "ops/ctrl.h"
#include "pc.h"
#include "port/uart.h"
#include "screen/windows.h"
#include "shell/shell.h"
#include "sim/sim.h"
#include "support/app_fixture.h"
#include "support/failure.h"
#include "support/fake.h"
#include "support/scratch.h"
#include "support/sim_line.h"
#include "window/twindowl.h"

using namespace ctrl;

namespace fs = std::filesystem;

namespace {

struct Program : ::testing::Test {
    ScratchCwd cwd{"nclnk-sim"};
    EmuEnv env;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<EmuLine> line;

    void SetUp() override {
        app_reset();
        SimConfig cfg;
        cfg.storage = "cnc";
        sim = std::make_unique<Sim>(cfg);
        ASSERT_TRUE(succeeded(sim->open()));
        line = emu_com1(*sim, env);
        ASSERT_TRUE(app_start());
    }
    void TearDown() override { app_reset(); }
    // The operator's answer, typed once the question is on the screen: all of
    // the reply read and the emulator waiting for the answer.
    void answer(uint8_t key, SimState asking) {
        auto asked = [this, asking] {
            return sim->state == asking && line->rx.empty() && sim->out.empty();
        };
        env.key_when(kc(key), asked);
        env.key_when(K_ENTER, [] { return true; });
    }
    // After an operation: the line is empty and stays so.
    void settled() {
        EXPECT_TRUE(env.script.empty());
        EXPECT_FALSE(line->ready());
        EXPECT_FALSE(sim->busy());
        EXPECT_EQ(sim->deadline(), -1);
    }
};

TEST_F(Program, EveryOperationAgainstTheEmulator) {
    write_file("N1", "N1 G0 X0\r\nN2 G1 X10 F100\r\n");
    OUTPUT("N1", "MP0", "N1", 1);
    settled();
    EXPECT_EQ(read_file("cnc/MP0/N1"), "N1 G0 X0\nN2 G1 X10 F100\n");

    fs::rename("N1", "N1.old");
    INPUT("N1", "MP0", 1);
    settled();
    EXPECT_EQ(read_file("N1"), read_file("N1.old"));

    DIR("MP0", 1);
    settled();

    struct Ans {
        uint8_t key;
        bool replaced;
    } answers[] = {{'N', false}, {0x84, true}, {'y', true}}; // Д in cp866
    for (const Ans &a : answers) {
        write_file("N1", std::string("NEW ") + static_cast<char>(a.key) + "\r\n");
        std::string before = read_file("cnc/MP0/N1");
        answer(a.key, SimState::OutAnswer);
        OUTPUT("N1", "MP0", "N1", 1);
        settled();
        EXPECT_EQ(read_file("cnc/MP0/N1"),
                  a.replaced ? std::string("NEW ") + static_cast<char>(a.key) + "\n" : before);
    }

    CREAT("C1", "MP1", "80", "10", 1);
    settled();
    EXPECT_TRUE(fs::exists("cnc/MP1/C1"));
    REMOV("C1", "MP1", "C2", 1);
    settled();
    EXPECT_TRUE(fs::exists("cnc/MP1/C2"));
    answer('N', SimState::DelAnswer);
    DELET("C2", "MP1", 1);
    settled();
    EXPECT_TRUE(fs::exists("cnc/MP1/C2"));
    answer('Y', SimState::DelAnswer);
    DELET("C2", "MP1", 1);
    settled();
    EXPECT_FALSE(fs::exists("cnc/MP1/C2"));
    DELET("C2", "MP1", 0); // missing: no question, nothing sent after the command
    settled();
    DIR(std::string("MP\0", 3).c_str(), 0); // no such device: a line of text
    settled();
}

TEST_F(Program, TheOperatorsEscLeavesNothingBehind) {
    write_file("BIG", std::string(40, 'X') + "\r\n" + std::string(40, 'Y') + "\r\n");
    // ESC while the first line goes out: it takes effect at the next wait.
    env.key_when(K_ESC, [this] { return sim->state == SimState::OutData; });
    OUTPUT("BIG", "MP0", "BIG", 0);
    EXPECT_FALSE(fs::exists("cnc/MP0/BIG")); // the text never closed
    // The next operation still works.
    write_file("S", "S1\r\n");
    OUTPUT("S", "MP0", "S", 0);
    settled();
    EXPECT_EQ(read_file("cnc/MP0/S"), "S1\n");
}

} // namespace
