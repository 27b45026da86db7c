// The restart at a block: a program with modal changes cut into four parts,
// restarted at blocks in the middle of parts, at a part's first block, in an
// incremental stretch, in the head of part 1 and at the last block. Each
// "prodol" is checked against the state written out here by hand for that
// block, and the rest of its part against the part file byte for byte.
#include "prep_fixture.h"
#include <sstream>

#include "cli/restart_batch.h"
#include "journal/journal.h"
#include "prepare/nacht.h"
#include "prepare/restart_block.h"
#include "support/failure.h"

using namespace prep_test;

namespace {

// At 60 characters a part: F1 % ... N50, F2 N60 ... N130 (the cut at a G1
// adds the G9 and W blocks), F3 N140 ... N200, F4 N210 ... %.
const Words PROGRAM = {"%",
                       "N10G21G17G90G54",
                       "N20T1M6",
                       "N30S1200M3",
                       "N40M8",
                       "N50G1X10Y10Z5F80",
                       "N60G1Z-1F100",
                       "N70X20",
                       "N80Y20F150",
                       "N90G91",
                       "N100X5Y-5",
                       "N110X5",
                       "N120G90",
                       "N130G0Z10",
                       "N140T2M6",
                       "N150S900M4",
                       "N160M9",
                       "N170G20",
                       "N180G18",
                       "N190G55",
                       "N200G0X1Y1Z1",
                       "N210G2X2Y2I1J0F50",
                       "N220G1X3",
                       "N230M30",
                       "%"};

// The head of part 1 up to its first G1 block, with N2XY (the answer Y).
const Words HEAD = {"%", "N2XY", "N10G21G17G90G54", "N20T1M6", "N30S1200M3", "N40M8"};

void prepare(const Words &program, int32_t razch = 60) {
    write_file("prog.nc", dos(program));
    PrepResult p = prepare_program("prog.nc", "10", razch);
    ASSERT_EQ(p.fail, PrepFail::none);
    ASSERT_TRUE(record_prepared("prog.nc"));
}

// The part file's bytes from the line that is block on.
std::string rest_of(const std::string &part, const std::string &block) {
    std::string f = read_file(part);
    std::size_t at = f.rfind(block + "\r\n", 0) == 0 ? 0 : f.find("\r\n" + block + "\r\n");
    EXPECT_NE(at, std::string::npos) << block << " in " << part;
    return at == 0 ? f : f.substr(at + 2);
}

TEST_F(TempDir, BlockRestartSetsTheModalStateAndRunsTheRestOfThePart) {
    prepare(PROGRAM);
    ASSERT_EQ(read_file("cikl"), "4\r\n");
    ASSERT_EQ(read_file("F2").substr(0, 11), "N1W10.000\r\n"); // the cut's blocks are there
    struct Case {
        std::string answer, tochka;
        int part;
        uint64_t line;
        std::string part_file, block;
        Words expected; // the lines before the part's own
    } cases[] = {
        // The middle of part 2: absolute, the first tool, flood coolant.
        {"N80", "XYZ", 2, 9, "F2", "N80Y20F150",
         HEAD + Words{"N7W11.0000", "N8G21", "N9G17", "N10G54", "N11T1M6", "N12S1200M3", "N13M8",
                      "N14G90", "N15G28G1G9X20.0000Y10.0000Z-1.0000A0.0000B0.0000F100",
                      "N16W10.0000", "N17G1F100"}},
        // In the incremental stretch: the position added up, G91 given back after the approach.
        {"L12", "XY", 2, 12, "F2", "N110X5",
         HEAD + Words{"N7W11.0000", "N8G21", "N9G17", "N10G54", "N11T1M6", "N12S1200M3", "N13M8",
                      "N14G90", "N15G28G1G9X25.0000Y15.0000A0.0000B0.0000F150", "N16G9Z-1.0000",
                      "N17W10.0000", "N18G91G1F150"}},
        // The first block of part 2, after the W block that the cut put before it.
        {"N60", "XZ", 2, 7, "F2", "N60G1Z-1F100",
         HEAD + Words{"N7W11.0000", "N8G21", "N9G17", "N10G54", "N11T1M6", "N12S1200M3", "N13M8",
                      "N14G90", "N15G28G1G9X10.0000Z5.0000A0.0000B0.0000F80", "N16G9Y10.0000",
                      "N17W10.0000", "N18G1F80"}},
        // The first block of part 3: a rapid in force, the feed kept from part 2.
        {"N140", "YZ", 3, 15, "F3", "N140T2M6",
         HEAD + Words{"N7W11.0000", "N8G21", "N9G17", "N10G54", "N11T1M6", "N12S1200M3", "N13M8",
                      "N14G90", "N15G28G1G9Y15.0000Z10.0000A0.0000B0.0000F150", "N16G9X30.0000",
                      "N17W10.0000", "N18G0F150"}},
        // The last block: inches, plane G18, the second offset, the second tool turning
        // the other way, coolant off; the arc's centre is no position.
        {"N230", "XYZ", 4, 24, "F4", "N230M30",
         HEAD + Words{"N7W11.0000", "N8G20", "N9G18", "N10G55", "N11T2M6", "N12S900M4", "N13M9",
                      "N14G90", "N15G28G1G9X3.0000Y2.0000Z1.0000A0.0000B0.0000F50", "N16W10.0000",
                      "N17G1F50"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        fs::remove("prodol");
        BlockPlace at = find_restart_block(restart_choice(c.answer));
        ASSERT_EQ(at.fail, BlockFail::none);
        EXPECT_EQ(at.part, c.part);
        EXPECT_EQ(at.line, c.line);
        EXPECT_EQ(at.block, c.block);
        Words listed;
        ListingSink sink{nullptr, [&](const std::string &l) { listed.push_back(l); }};
        BlockRestart r = write_block_restart(at, "Y", c.tochka, "10", sink);
        ASSERT_EQ(r.fail, BlockFail::none);
        std::string prodol = read_file("prodol");
        EXPECT_EQ(prodol, dos(c.expected) + rest_of(c.part_file, c.block));
        EXPECT_EQ(r.sha256.size(), 64u);
        EXPECT_EQ(listed.size(), c.expected.size());
        PendingRestart p;
        ASSERT_TRUE(pending_restart(&p));
        EXPECT_TRUE(p.block);
        EXPECT_EQ(p.part, c.part);
        EXPECT_EQ(p.next(), c.part + 1);
        EXPECT_EQ(p.sha256, r.sha256);
    }
}

TEST_F(TempDir, BlockRestartInTheHeadOfPartOneStopsTheHeadThere) {
    prepare(PROGRAM);
    BlockPlace at = find_restart_block(restart_choice("n30"));
    ASSERT_EQ(at.fail, BlockFail::none);
    ASSERT_EQ(write_block_restart(at, "N", "XYZ", "-2.5").fail, BlockFail::none);
    EXPECT_EQ(
        read_file("prodol"),
        dos({"%", "N10G21G17G90G54", "N20T1M6", "N5W-1.5000", "N6G21", "N7G17", "N8G54", "N9T1M6",
             "N10G90", "N11G28G1G9X0.0000Y0.0000Z0.0000A0.0000B0.0000", "N12W-2.5000"}) +
            rest_of("F1", "N30S1200M3"));
}

// Without an approach answer the Part's rule holds: no approach lines.
TEST_F(TempDir, BlockRestartWithoutAnApproachStillGivesTheStateBack) {
    prepare(PROGRAM);
    BlockPlace at = find_restart_block(restart_choice("N110"));
    ASSERT_EQ(at.fail, BlockFail::none);
    ASSERT_EQ(write_block_restart(at, "N", "", "10").fail, BlockFail::none);
    Words head(HEAD.begin(), HEAD.end());
    head.erase(head.begin() + 1); // no N2XY
    EXPECT_EQ(read_file("prodol"),
              dos(head + Words{"N7W11.0000", "N8G21", "N9G17", "N10G54", "N11T1M6", "N12S1200M3",
                               "N13M8", "N14G90", "N15W10.0000", "N16G91G1F150"}) +
                  rest_of("F2", "N110X5"));
}

TEST_F(TempDir, BlockRestartRefusesWhatItCannotRestartAndWritesNothing) {
    struct Case {
        const char *name;
        Words program;
        std::string answer;
        BlockFail fail;
        std::vector<uint64_t> lines; // several: the lines reported
        uint64_t next_line = 0;      // comment: the block offered
        Blocker::Kind blocker = Blocker::none;
    } cases[] = {
        {"no such number", PROGRAM, "N999", BlockFail::no_block, {}},
        {"no such line", PROGRAM, "L26", BlockFail::no_line, {}},
        {"line 0", PROGRAM, "L0", BlockFail::no_line, {}},
        {"the closing %", PROGRAM, "L25", BlockFail::comment, {}},
        {"two blocks N20",
         {"%", "N10G90", "N20G1X1F5", "N30X2", "N20X3"},
         "N20",
         BlockFail::several,
         {3, 5}},
        {"a comment line",
         {"%", "N10G90", "(ROUGHING)", "N30G1X1F5"},
         "L3",
         BlockFail::comment,
         {},
         4},
        {"a blank line", {"%", "N10G90", "", "  ", "N30G1X1F5"}, "L3", BlockFail::comment, {}, 5},
        {"a numbered comment",
         {"%", "N5 (THE PART)", "N10G1X1F5"},
         "N5",
         BlockFail::comment,
         {},
         3},
        {"a subprogram called",
         {"%", "N10G1X1F5", "N20M98P100", "N30X2"},
         "N30",
         BlockFail::unknowable,
         {},
         0,
         Blocker::subprogram},
        {"a cycle in force",
         {"%", "N10G90G81X1Y1Z-2R1F50", "N20X2"},
         "N20",
         BlockFail::unknowable,
         {},
         0,
         Blocker::cycle},
        {"a cycle cancelled",
         {"%", "N10G90G81X1Y1Z-2R1F50", "N20G80", "N30G0Z5", "N40X2"},
         "N40",
         BlockFail::none,
         {}},
        {"a reference return",
         {"%", "N10G90G1X1Y1Z1F5", "N20G28Z0", "N30X2"},
         "N30",
         BlockFail::unknowable,
         {},
         0,
         Blocker::position},
        {"parameters",
         {"%", "N10G90G1X#1F5", "N20X2"},
         "N20",
         BlockFail::unknowable,
         {},
         0,
         Blocker::parameters},
        {"compensation",
         {"%", "N10G90G41D1G1X1F5", "N20X2"},
         "N20",
         BlockFail::unknowable,
         {},
         0,
         Blocker::compensation},
        {"compensation off",
         {"%", "N10G90G41D1G1X1F5", "N20G40X2", "N30X3"},
         "N30",
         BlockFail::none,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CaseDir dir(c.name);
        prepare(c.program);
        BlockPlace at = find_restart_block(restart_choice(c.answer));
        EXPECT_EQ(at.fail, c.fail);
        if (c.fail == BlockFail::several) {
            EXPECT_EQ(at.lines, c.lines);
        }
        if (c.fail == BlockFail::comment) {
            EXPECT_EQ(at.next_line, c.next_line);
        }
        EXPECT_EQ(at.blocker.kind, c.blocker);
        if (c.fail != BlockFail::none) {
            EXPECT_FALSE(fs::exists("prodol"));
            EXPECT_FALSE(fs::exists(RESTART_FILE));
        }
    }
}

// The first block alone takes part 1 past its size: part 1 holds only the
// cut's G9 block (without N: the block has none) and W block, and the head
// of the restart program is empty.
TEST_F(TempDir, BlockRestartWhenTheFirstBlockOpensTheSecondPart) {
    prepare({"G1X5F100", "N20X6", "N30X7"}, 5);
    ASSERT_EQ(read_file("F1"), dos({"G9X5.0000F100", "N1W11.000"}));
    BlockPlace at = find_restart_block(restart_choice("N20"));
    ASSERT_EQ(at.fail, BlockFail::none);
    EXPECT_EQ(at.part, 2);
    ASSERT_EQ(write_block_restart(at, "N", "XYZ", "10").fail, BlockFail::none);
    EXPECT_EQ(read_file("prodol"),
              dos({"N3W11.0000", "N4G90", "N5G28G1G9X5.0000Y0.0000Z0.0000A0.0000B0.0000F100",
                   "N6W10.0000", "N7G1F100"}) +
                  rest_of("F2", "N20X6"));
}

// The parts a restart program was written for are replaced: it is void.
TEST_F(TempDir, ANewPreparationForgetsTheRestartWritten) {
    prepare(PROGRAM);
    BlockPlace at = find_restart_block(restart_choice("N80"));
    ASSERT_EQ(write_block_restart(at, "N", "XYZ", "10").fail, BlockFail::none);
    PendingRestart p;
    ASSERT_TRUE(pending_restart(&p));
    std::ostringstream out, err;
    ASSERT_EQ(prepare_batch("prog.nc", "10", 0, out, err), 0) << err.str();
    EXPECT_FALSE(pending_restart(&p));
    EXPECT_EQ(read_file(PREPARED_FILE), "./prog.nc\r\n");
}

// Lines that end with a CR alone are lines as the preparation reads them.
TEST_F(TempDir, BlockRestartCountsTheLinesThePreparationCounts) {
    write_file("prog.nc", "%\rN10G90\rN20G1X1F5\r\nN30X2\nN40X3\r");
    ASSERT_EQ(prepare_program("prog.nc", "10", 60).fail, PrepFail::none);
    ASSERT_TRUE(record_prepared("prog.nc"));
    BlockPlace at = find_restart_block(restart_choice("L5"));
    ASSERT_EQ(at.fail, BlockFail::none);
    EXPECT_EQ(at.block, "N40X3");
    EXPECT_EQ(at.before.pos[0], 2);
}

TEST_F(TempDir, BlockRestartNeedsTheProgramThePartsWereCutFrom) {
    // No record: a folder prepared before the record was kept.
    write_file("prog.nc", dos(PROGRAM));
    ASSERT_EQ(prepare_program("prog.nc", "10", 60).fail, PrepFail::none);
    EXPECT_EQ(find_restart_block(restart_choice("N80")).fail, BlockFail::no_record);

    ASSERT_TRUE(record_prepared("prog.nc"));
    EXPECT_EQ(find_restart_block(restart_choice("N80")).fail, BlockFail::none);
    // The program edited after its preparation: its blocks are no longer the parts'.
    Words edited = PROGRAM;
    edited[7] = "N70X21";
    write_file("prog.nc", dos(edited));
    BlockPlace at = find_restart_block(restart_choice("N80"));
    EXPECT_EQ(at.fail, BlockFail::changed);
    EXPECT_EQ(at.line, 8u);
    // A part file gone.
    write_file("prog.nc", dos(PROGRAM));
    fs::remove("F3");
    EXPECT_EQ(find_restart_block(restart_choice("N150")).fail, BlockFail::parts);
    // The program gone.
    fs::remove("prog.nc");
    EXPECT_EQ(find_restart_block(restart_choice("N80")).fail, BlockFail::program);
}

// nclnk --restart: what the screen writes, the place printed, the reason of
// a refusal on the error stream with status 1 and nothing written; each run
// journaled with the block, its line and part, and prodol's digest.
TEST_F(TempDir, RestartWithoutTheScreen) {
    prepare(PROGRAM);
    struct Case {
        std::string answer, approach;
        bool zero;
        int status;
        std::string out, err;
    } cases[] = {
        {"N80", "XYZ", true, 0,
         "part 2, line 9 (N80Y20F150), from X20.0000 Y10.0000 Z-1.0000 A0.0000 B0.0000\n"
         "prodol written: the rest of part 2, then part 3\n",
         ""},
        {"L24", "", false, 0,
         "part 4, line 24 (N230M30), from X3.0000 Y2.0000 Z1.0000 A0.0000 B0.0000\n"
         "prodol written: the rest of part 4\n",
         ""},
        {"3", "XY", false, 0,
         "part 3, line 15 (N140T2M6)\nprodol written: the loading goes on with part 3\n", ""},
        {"9", "XY", false, 1, "", "nclnk: no part 9: the program has 4 parts\n"},
        {"N999", "XY", false, 1, "", "nclnk: no block N999 in ./prog.nc\n"},
        {"L25", "XY", false, 1, "",
         "nclnk: line 25 is a comment or blank, not a block; no block follows it\n"},
        {"Z1", "XY", false, 1, "",
         "nclnk: --restart: 'Z1' is neither a part number nor N<block> nor L<line>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        fs::remove("prodol");
        restart_done();
        std::ostringstream out, err;
        EXPECT_EQ(restart_batch(c.answer, "10", c.approach, c.zero, out, err), c.status);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
        EXPECT_EQ(fs::exists("prodol"), c.status == 0);
        if (c.status == 0) {
            // --zero is the answer Y: N2XY after the first block.
            EXPECT_EQ(read_file("prodol").rfind("%\r\nN2XY\r\n", 0) == 0, c.zero);
        }
        PendingRestart p;
        EXPECT_EQ(pending_restart(&p), c.status == 0);
        Result<JournalRows> tail = journal_tail(JOURNAL_FILE, 1);
        ASSERT_TRUE(succeeded(tail));
        const JournalRows &rows = *tail;
        ASSERT_EQ(rows.size(), 1u);
        const std::vector<std::string> &r = rows[0];
        EXPECT_EQ(r[1], "restart");
        EXPECT_EQ(r[9], c.status == 0 ? "ok" : "failed");
        if (c.status == 0) {
            EXPECT_EQ(r[8], p.sha256); // the digest of prodol as written
            EXPECT_NE(r[10].find(", строка "), std::string::npos) << r[10];
        }
    }
}

TEST(RestartChoice, PartNumberBlockOrLine) {
    struct Case {
        const char *typed;
        RestartChoice::Kind kind;
        long value;
    } cases[] = {
        {"7", RestartChoice::part, 7},
        {"007", RestartChoice::part, 7},
        {"N120", RestartChoice::block, 120},
        {"n0120", RestartChoice::block, 120},
        {"L35", RestartChoice::line, 35},
        {"l1", RestartChoice::line, 1},
        {"", RestartChoice::bad, 0},
        {"N", RestartChoice::bad, 0},
        {"X5", RestartChoice::bad, 0},
        {"N12a", RestartChoice::bad, 0},
        {"1x", RestartChoice::bad, 0},
        {"L-3", RestartChoice::bad, 0},
        {"N1234567890", RestartChoice::bad, 0},
    };
    for (const Case &c : cases) {
        RestartChoice r = restart_choice(c.typed);
        EXPECT_EQ(r.kind, c.kind) << c.typed;
        if (c.kind != RestartChoice::bad) {
            EXPECT_EQ(r.value, c.value) << c.typed;
        }
    }
}

} // namespace

namespace {

// Where the block before ends, and the state in force there, for the blocks
// of a program read one by one: each case a program and the state by hand.
TEST(ModalState, ThePositionAndTheStateAProgramLeaves) {
    struct Case {
        const char *name;
        Words blocks;
        double pos[5];
        std::string motion, feed;
        bool incremental;
        Blocker::Kind blocker;
    } cases[] = {
        {"incremental moves added up",
         {"G90G0X10Y10Z5", "G91G1X2.5Y-1F30", "X2.5", "Z-1"},
         {15, 9, 4, 0, 0},
         "G1",
         "30",
         true,
         Blocker::none},
        {"millimetres to inches",
         {"G21G90G0X25.4Y50.8", "G20"},
         {1, 2, 0, 0, 0},
         "G0",
         "",
         false,
         Blocker::none},
        {"rotary axes too",
         {"G90G1A90B-45F10", "G91A10"},
         {0, 0, 0, 100, -45},
         "G1",
         "10",
         true,
         Blocker::none},
        {"a new offset and a move that names every axis",
         {"G54G90G0X1Y2Z3", "G55", "X4Y5Z6"},
         {4, 5, 6, 0, 0},
         "G0",
         "",
         false,
         Blocker::none},
        {"a new offset and a move that does not",
         {"G54G90G0X1Y2Z3", "G55", "X4Y5"},
         {4, 5, 3, 0, 0},
         "G0",
         "",
         false,
         Blocker::position},
        {"lower case, comments and leading zeros",
         {"n10 g01 x5 (G91 X99) f120", "N20G00Y2;G91"},
         {5, 2, 0, 0, 0},
         "G0",
         "120",
         false,
         Blocker::none},
        {"G91.1 is not G91",
         {"G90G1X1F5", "G91.1", "X2"},
         {2, 0, 0, 0, 0},
         "G1",
         "5",
         false,
         Blocker::none},
        {"the end of a macro call",
         {"G90G66P9000Z-2", "X1", "G67", "G0X2"},
         {2, 0, -2, 0, 0},
         "G0",
         "",
         false,
         Blocker::none},
        {"a modal macro call in force",
         {"G90G66P9000Z-2", "X1"},
         {1, 0, -2, 0, 0},
         "",
         "",
         false,
         Blocker::macro},
        {"a coordinate shift",
         {"G90G0X1", "G92X0"},
         {0, 0, 0, 0, 0},
         "G0",
         "",
         false,
         Blocker::shift},
        {"an O-word call",
         {"G90G0X1", "o100 call"},
         {1, 0, 0, 0, 0},
         "G0",
         "",
         false,
         Blocker::o_word},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModalState m;
        for (const std::string &b : c.blocks)
            m.take(b);
        EXPECT_EQ(m.unknowable().kind, c.blocker);
        if (c.blocker == Blocker::none || c.blocker == Blocker::position) {
            for (int i = 0; i < ModalState::axes; i++)
                if (m.known[i]) {
                    EXPECT_NEAR(m.pos[i], c.pos[i], 1e-9) << ModalState::axis_letter[i];
                }
            EXPECT_EQ(m.motion, c.motion);
            EXPECT_EQ(m.feed, c.feed);
            EXPECT_EQ(m.incremental, c.incremental);
        }
    }
}

TEST(ModalState, ToolsSpindleAndCoolant) {
    ModalState m;
    for (const char *b : {"T1M6", "S1200M3", "M7", "M8", "T2", "G43H1Z5"})
        m.take(b);
    EXPECT_EQ(m.spindle_tool, "1");
    EXPECT_EQ(m.tool, "2"); // chosen, not yet changed
    EXPECT_EQ(m.turning, "M3");
    EXPECT_EQ(m.speed, "1200");
    EXPECT_TRUE(m.mist && m.flood);
    EXPECT_EQ(m.length, "G43H1");
    for (const char *b : {"M9", "M6", "M5", "G49"})
        m.take(b);
    EXPECT_FALSE(m.mist || m.flood);
    EXPECT_EQ(m.spindle_tool, "2");
    EXPECT_EQ(m.turning, "M5");
    EXPECT_EQ(m.length, "G49");
}

TEST(ModalState, BlockNumbersAndCommentBlocks) {
    EXPECT_EQ(block_number("N05(ThisprogramiscopyrightofRabGordon)"), 5);
    EXPECT_EQ(block_number("n0120G1"), 120);
    EXPECT_EQ(block_number("(HEAD)N30G1"), 30);
    EXPECT_EQ(block_number("G1X1"), -1);
    EXPECT_EQ(block_number("NX1"), -1);
    EXPECT_EQ(block_number_text("N05(ThisprogramiscopyrightofRabGordon)"), "05");
    EXPECT_EQ(block_number_text("(N7 IS NO NUMBER)G1X1"), "");
    EXPECT_EQ(block_number("N0000000000012"), 12);
    EXPECT_TRUE(comment_only("N05(ThisprogramiscopyrightofRabGordon)"));
    EXPECT_TRUE(comment_only("%"));
    EXPECT_TRUE(comment_only("(ROUGH);rest"));
    EXPECT_FALSE(comment_only("N10G21"));
    EXPECT_FALSE(comment_only("M30"));
}

} // namespace

namespace {

// The restart points read back from "nacht" for the picture's legend: asked
// for part by part, in rising order, with parts the file has no line for.
TEST_F(TempDir, RestartPointsOfNacht) {
    write_file("nacht", dos({"N2X15.5000Y-2.0000Z5.0000A0.0000B0.0000F300",
                             "N4X20.0000Y1.0000Z-4.5000A10.0000B-1.2500F150.5",
                             "N5X0.0000Y0.0000Z0.0000A0.0000B0.0000F"}));
    NachtReader r;
    ASSERT_TRUE(r.opened());
    RestartPoint p;
    EXPECT_FALSE(r.point(1, p));
    ASSERT_TRUE(r.point(2, p));
    EXPECT_EQ(restart_point_text(p), "X15.5 Y-2 Z5 F300");
    EXPECT_FALSE(r.point(3, p));
    ASSERT_TRUE(r.point(4, p));
    EXPECT_EQ(restart_point_text(p), "X20 Y1 Z-4.5 A10 B-1.25 F150.5");
    ASSERT_TRUE(r.point(5, p));
    EXPECT_EQ(restart_point_text(p), "X0 Y0 Z0");
    EXPECT_FALSE(r.point(6, p));
    EXPECT_FALSE(NachtReader("none").opened());
}

} // namespace
