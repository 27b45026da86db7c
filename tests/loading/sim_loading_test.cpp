// A whole loading against the controller emulator's core and its cycle
// program, in-process on the virtual clock: a program prepared into parts,
// loaded, stopped with ESC while the second part runs, continued to the end.
// The emulator's record of what it ran must hold every part once, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/globals.h"
#include "app/prepare.h"
#include "app/process.h"
#include "app/shell.h"
#include "platform/uart.h"
#include "sim/sim.h"
#include "support/fake.h"
#include "window/twindowl.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string without_cr(std::string s) {
    std::erase(s, '\r');
    return s;
}

// The emulator on the line, fed with the PC's bytes at the virtual time.
struct EmuLine : Line {
    Sim &sim;
    FakeEnv &env;
    std::string rx;
    EmuLine(Sim &s, FakeEnv &e) : sim(s), env(e) {}
    void pull() { rx += sim.take(); }
    bool ready() override {
        sim.tick(env.now_ms);
        pull();
        return !rx.empty();
    }
    int get() override {
        if (!ready()) return -1;
        int b = static_cast<uint8_t>(rx[0]);
        rx.erase(0, 1);
        return b;
    }
    void put(uint8_t b) override {
        sim.feed(&b, 1, env.now_ms);
        pull();
    }
};

// A wait lets virtual time run on to the emulator's next deadline, so its
// cycle program runs parts and signals while the PC waits.
struct EmuEnv : FakeEnv {
    EmuLine *line = nullptr;
    int wait(int what, int timeout_ms) override {
        waits++;
        long until = timeout_ms >= 0 ? now_ms + timeout_ms : -1;
        for (int idle = 0; idle < 1000; idle++) {
            if (what & WAIT_KEY) {
                poll_keys();
                if (key_queued()) return WAIT_KEY;
            }
            if ((what & WAIT_LINE) && line->ready()) return WAIT_LINE;
            long d = line->sim.deadline();
            if (until >= 0 && (d < 0 || d > until)) {
                now_ms = until;
                return 0;
            }
            if (d < 0) throw ScriptEnded("neither the emulator nor a key will end this wait");
            if (d > now_ms) {
                now_ms = d;
                idle = 0;
            }
        }
        throw ScriptEnded("the emulator's deadline does not move");
    }
};

class SimLoading : public ::testing::Test {
  protected:
    EmuEnv env;
    SimConfig cfg;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<EmuLine> line;
    fs::path old, dir;
    std::vector<std::string> said;

    void SetUp() override {
        old = fs::current_path();
        char tmpl[] = "/tmp/nclnk-simload-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::current_path(dir);
        cfg.storage = "cnc";
        cfg.cycle_ms = 20000;
        sim = std::make_unique<Sim>(cfg);
        sim->log = [this](const std::string &s) { said.push_back(s); };
        std::string err;
        ASSERT_TRUE(sim->open(&err)) << err;
        line = std::make_unique<EmuLine>(*sim, env);
        env.line = line.get();
        uart_attach(0, line.get());
        port = 0;
        nport = 0x3F8;
        gdan = 0x3FD;
        bios_serial_init(0, 0xE3);
        ASSERT_TRUE(start_windows());
        start_screen();
    }
    void TearDown() override {
        close_all();
        mosn = scr = help = proc = scrdir = scrlist = nullptr;
        rabchpu = upprog = nullptr;
        uart_attach(0, nullptr);
        fs::current_path(old);
        fs::remove_all(dir);
    }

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
