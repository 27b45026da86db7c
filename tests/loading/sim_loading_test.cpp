// A whole loading against the controller emulator's core and its cycle
// program, in-process on the virtual clock: a program prepared into parts,
// loaded, stopped with ESC while the second part runs, continued to the end.
// The emulator's record of what it ran must hold every part once, in order.
#include <gtest/gtest.h>

#include <fstream>

#include "app/globals.h"
#include "app/prepare.h"
#include "app/process.h"
#include "app/shell.h"
#include "platform/uart.h"
#include "sim/sim.h"
#include "support/app_fixture.h"
#include "support/fake.h"
#include "support/scratch.h"
#include "support/sim_line.h"
#include "window/twindowl.h"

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

} // namespace
