// The cycle program against a loading in parts done the way the program does
// it: its transfers, its pauses (scaled), its wait for "%".
#include "sim_fixture.h"

using namespace simtest;

namespace {
const std::string PART[] = {"N1 G0 X0\r\nN2 G1 X10\r\n", "N3 G1 Y10\r\n", "N4 G1 X0\r\nN5 M30\r\n"};
const std::string PART_STORED[] = {"N1 G0 X0\nN2 G1 X10\n", "N3 G1 Y10\n", "N4 G1 X0\nN5 M30\n"};
} // namespace

struct SimCycle : SimFixture {
    double scale = 1;
    void SetUp() override {
        SimFixture::SetUp();
        cfg.cycle_ms = 10000;
        cfg.quiet_ms = 1000;
    }
    void wait(long ms) { pc->pause(static_cast<long>(ms * scale)); }
    void out(const std::string &file, const std::string &name, const std::string &dev) {
        pc->output(file, name, dev, 'Y', static_cast<long>(30 * scale),
                   static_cast<long>(3000 * scale));
    }
    void dir(const std::string &dev) {
        pc->dir(dev);
        // A "%" inside a listing would have broken it; one before it would sit here.
        ASSERT_TRUE(pc->rx.empty());
    }
    // The program's start of a loading: CIKL, the first part as F, CIKLF.
    void start(int parts) {
        dir("MP0");
        wait(5000);
        out(std::to_string(parts) + "\r\n", "CIKL", "MP0");
        wait(5000);
        dir("MP0");
        wait(5000);
        out(PART[0], "F", "MP2");
        wait(5000);
        dir("MP2");
        wait(5000);
        out("1\r\n", "CIKLF", "MP0");
        wait(5000);
        dir("MP0");
    }
    // The program's placing of part n after a signal.
    void place(int n) {
        wait(30000);
        dir("MP2");
        wait(5000);
        EXPECT_EQ(pc->delet("F", "MP2"), "2  02");
        wait(5000);
        out(PART[n - 1], "F", "MP2");
        wait(5000);
        dir("MP2");
        wait(5000);
        out(std::to_string(n) + "\r\n", "CIKLF", "MP0");
        wait(5000);
        dir("MP0");
    }
    // Waits for the signal as the program does: anything but "%" is dropped.
    long signal() {
        long from = pc->now;
        while (pc->recv() != '%') {
        }
        return pc->now - from;
    }
    std::string executed() { return read_file(tmp.path / "executed.nc"); }
};

struct SimCycleScaled : SimCycle, ::testing::WithParamInterface<std::tuple<double, long>> {};

TEST_P(SimCycleScaled, ThreePartsTwoSignals) {
    scale = std::get<0>(GetParam());
    cfg.cycle_ms = std::get<1>(GetParam());
    make();
    start(3);
    long waited = signal();
    EXPECT_EQ(executed(), PART_STORED[0]);
    EXPECT_LE(waited, cfg.cycle_ms + 2 * cfg.quiet_ms + 1);
    place(2);
    signal();
    EXPECT_EQ(executed(), PART_STORED[0] + PART_STORED[1]);
    place(3);
    // The last part runs, and no signal follows it.
    EXPECT_EQ(pc->linger(cfg.cycle_ms + 60000), "");
    EXPECT_EQ(executed(), PART_STORED[0] + PART_STORED[1] + PART_STORED[2]);
    EXPECT_TRUE(logged("the last of 3: no signal"));
}

// Time scales of the program, and cycle times shorter and longer than its pauses.
INSTANTIATE_TEST_SUITE_P(Scales, SimCycleScaled,
                         ::testing::Values(std::make_tuple(1.0, 10000L), std::make_tuple(1.0, 500L),
                                           std::make_tuple(0.0, 2000L), std::make_tuple(0.1, 0L),
                                           std::make_tuple(3.0, 1000L)));

TEST_F(SimCycle, SignalWaitsForTheEndOfAnExchange) {
    make();
    start(2);
    ASSERT_TRUE(pc->rx.empty());
    pc->pause(cfg.quiet_ms);
    ASSERT_TRUE(sim->running);
    // The PC opens a listing and keeps it open past the end of the part.
    put("MP2", "G", "");
    pc->send_com("DIR,/MP2,/TY1");
    pc->pause(cfg.cycle_ms + 5000);
    std::string got(pc->rx.begin(), pc->rx.end());
    EXPECT_EQ(got.find('%'), 2u); // ACK, DC2, then the listing's own "%" only
    EXPECT_EQ(got.rfind('%'), 2u);
    EXPECT_TRUE(sim->signal_pending);
    pc->send(DC3 + DC1); // listing ends
    pc->send(DC3 + DC1);
    pc->rx.clear();
    pc->pause(cfg.quiet_ms - 1);
    EXPECT_TRUE(pc->rx.empty()); // the line has to be quiet first
    pc->pause(1);
    EXPECT_EQ(std::string(pc->rx.begin(), pc->rx.end()), "%");
}

TEST_F(SimCycle, StaleFilesFromAnEarlierRunDoNotRun) {
    put("MP0", "CIKL", "3\n");
    put("MP0", "CIKLF", "2\n");
    put("MP2", "F", "N1\n");
    make();
    EXPECT_EQ(pc->linger(60000), "");
    EXPECT_FALSE(std::filesystem::exists(tmp.path / "executed.nc"));
    // Nor when a new loading has begun but its CIKLF has not come yet.
    out("3\r\n", "CIKL", "MP0");
    out(PART[0], "F", "MP2");
    EXPECT_EQ(pc->linger(60000), "");
    EXPECT_FALSE(std::filesystem::exists(tmp.path / "executed.nc"));
}

TEST_F(SimCycle, APartRunsOnceAndNeedsItsFiles) {
    make();
    out("2\r\n", "CIKL", "MP0");
    out("1\r\n", "CIKLF", "MP0"); // no F on MP2 yet
    dir("MP0");
    EXPECT_EQ(pc->linger(30000), "");
    EXPECT_TRUE(logged("nothing runs"));
    out(PART[0], "F", "MP2");
    out("1\r\n", "CIKLF", "MP0");
    dir("MP0");
    EXPECT_EQ(signal() > 0, true);
    out("1\r\n", "CIKLF", "MP0"); // the same part again
    dir("MP0");
    EXPECT_EQ(pc->linger(30000), "");
    EXPECT_EQ(executed(), PART_STORED[0]);
    EXPECT_TRUE(logged("part 1 has run already"));
}

// A restart program placed under the number of a part that ran has other
// lines: it runs; the same lines again do not.
TEST_F(SimCycle, OtherLinesUnderTheNumberOfAPartThatRanRunAgain) {
    make();
    out("3\r\n", "CIKL", "MP0");
    out(PART[0], "F", "MP2");
    out("1\r\n", "CIKLF", "MP0");
    dir("MP0");
    EXPECT_GT(signal(), 0);
    out("N7 G1 X5\r\n", "F", "MP2"); // the restart program, in the place of part 1
    out("1\r\n", "CIKLF", "MP0");
    dir("MP0");
    EXPECT_GT(signal(), 0);
    out("1\r\n", "CIKLF", "MP0");
    dir("MP0");
    EXPECT_EQ(pc->linger(30000), "");
    EXPECT_EQ(executed(), PART_STORED[0] + "N7 G1 X5\n");
    EXPECT_TRUE(logged("part 1 has run already"));
}

TEST_F(SimCycle, OnePartLoadingSendsNoSignal) {
    make();
    start(1);
    EXPECT_EQ(pc->linger(60000), "");
    EXPECT_EQ(executed(), PART_STORED[0]);
}

TEST_F(SimCycle, OffWithoutTheOption) {
    cfg.cycle_ms = -1;
    make();
    start(3);
    EXPECT_EQ(pc->linger(60000), "");
    EXPECT_FALSE(std::filesystem::exists(tmp.path / "executed.nc"));
}

// The operator starts the cycle program once the PC asks for it, after the
// first "CIKLF" and the listing of MP0 that follows: a loading cut off before
// that ran nothing, and a new "CIKL" stops the cycle until it is started again.
TEST_F(SimCycle, NothingRunsBeforeTheCycleIsStarted) {
    make();
    out("2\r\n", "CIKL", "MP0");
    out(PART[0], "F", "MP2");
    out("1\r\n", "CIKLF", "MP0");
    EXPECT_EQ(pc->linger(30000), "");
    EXPECT_FALSE(std::filesystem::exists(tmp.path / "executed.nc"));
    dir("MP0");
    EXPECT_GT(signal(), 0);
    EXPECT_EQ(executed(), PART_STORED[0]);
    out("2\r\n", "CIKL", "MP0"); // a new loading
    out(PART[1], "F", "MP2");
    out("1\r\n", "CIKLF", "MP0");
    EXPECT_EQ(pc->linger(30000), "");
    EXPECT_EQ(executed(), PART_STORED[0]);
    EXPECT_TRUE(logged("the operator starts the cycle program"));
}

struct SimFaults : SimFixture {};

// The n-th sending of a name refused with "3  07" (the old file stays), or
// stored with one byte changed; a read-back gives what was stored.
TEST_F(SimFaults, ARefusalAndAChangedByteHitTheSendingsTheyName) {
    cfg.faults = {{SimFault::Refuse, "f", 2}, {SimFault::Corrupt, "F", 3}};
    make();
    pc->output("N1G1X10\r\nN2G1Y20\r\nN3G1Z30\r\n", "F", "MP2");
    EXPECT_EQ(pc->last_code, "");
    pc->output("N4\r\n", "F", "MP2");
    EXPECT_EQ(pc->last_code, "3  07");
    EXPECT_EQ(read_file(file("MP2", "F")), "N1G1X10\nN2G1Y20\nN3G1Z30\n");
    pc->output("N1G1X10\r\nN2G1Y20\r\nN3G1Z30\r\n", "F", "MP2");
    EXPECT_EQ(pc->last_code, "2  04") << "the overwrite question, no refusal";
    EXPECT_EQ(read_file(file("MP2", "F")), "N1G1X10\nN3G1Y20\nN3G1Z30\n") << "one digit changed";
    EXPECT_EQ(pc->input("F", "MP2"), (std::vector<std::string>{"N1G1X10", "N3G1Y20", "N3G1Z30"}));
    pc->output("N5\r\n", "F", "MP2");
    EXPECT_EQ(read_file(file("MP2", "F")), "N5\n") << "the fourth sending is left alone";
    EXPECT_TRUE(logged("fault: sending 2 of F refused"));
}

TEST(SimFaultText, NamesAndCounts) {
    struct Case {
        const char *text;
        bool ok;
        const char *name;
        int nth;
    };
    const Case cases[] = {
        {"F", true, "F", 0},   {"F:2", true, "F", 2},   {"CIKLF:10", true, "CIKLF", 10},
        {"F:0", false, "", 0}, {"F:", false, "", 0},    {":2", false, "", 0},
        {"F:x", false, "", 0}, {"../F:1", false, "", 0}};
    for (const Case &c : cases) {
        SimFault f;
        EXPECT_EQ(sim_parse_fault(SimFault::Corrupt, c.text, &f), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(f.name, c.name) << c.text;
        EXPECT_EQ(f.nth, c.nth) << c.text;
        EXPECT_EQ(f.kind, SimFault::Corrupt);
    }
}
