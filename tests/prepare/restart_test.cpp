// The restart engine: "prodol" from the head of "f1" and a line of "nacht".
#include <cerrno>
#include <sys/stat.h>

#include "prep_fixture.h"
#include "prepare/prepare.h"

using namespace prep_test;

namespace {

// Lines for parts 2 and 3 only; no line starts with N1, so part 1 can't be restarted from it. The
// tests expect these coordinates and feeds back digit for digit in the approach blocks.
const std::string NACHT = dos({"N2X15.5000Y-2.0000Z5.0000A0.0000B0.0000F300",
                               "N3X20.0000Y1.0000Z-4.5000A10.0000B-1.2500F150.5"});

// What one run gives back: the result, the lines sent to the listing in order, and whether the
// sink's start callback ran.
struct Outcome {
    ProdResult r;
    Words listing;
    bool started = false;
};

// Runs the engine with a sink that records into the outcome. The callbacks hold a reference to the
// local outcome, so they may run only before this function returns.
Outcome restart(const std::string &nchast, const std::string &s, const std::string &tochka,
                const std::string &w = "10") {
    Outcome o;
    ListingSink sink{[&o] { o.started = true; },
                     [&o](const std::string &l) { o.listing.push_back(l); }};
    o.r = restart_program(nchast, s, tochka, w, sink);
    return o;
}

TEST_F(TempDir, WorkedExampleOfTheRestartProgram) {
    // Copying stops before N3, the first G1 block, so %, N1G90 and N2G17 go over. The added blocks
    // are numbered from the copied words: with m = 2 words after the first, the W line is N(3 + m)
    // = N5 and the approach starts at N6. The inserted N2XY does not shift the count.
    write_file("F1", dos({"%", "N1G90", "N2G17", "N3G1X10Y10F200", "N4X20"}));
    write_file("nacht", NACHT);
    // Y puts N2XY after the first word. XY leaves Z out of the first approach block, so it follows
    // alone in N7G9.
    Outcome o = restart("2", "Y", "XY");
    ASSERT_EQ(o.r.fail, ProdFail::none);
    EXPECT_TRUE(o.started);
    EXPECT_EQ(read_file("prodol"),
              dos({"%", "N2XY", "N1G90", "N2G17", "N5W11.0000",
                   "N6G28G1G9X15.5000Y-2.0000A0.0000B0.0000F300", "N7G9Z5.0000"}));
    // The W and approach lines go to the file only.
    EXPECT_EQ(o.listing, (Words{"%\n", "N2XY\n", "N1G90\n", "N2G17\n"}));
    // The exact folder content: no helper file stays behind, and F1 keeps its upper-case name.
    EXPECT_EQ(dir_entries(), (Words{"F1", "nacht", "prodol"}));
    EXPECT_EQ(read_file("F1").substr(0, 3), "%\r\n");
}

TEST_F(TempDir, TheApproachFollowsTheAnswer) {
    write_file("f1", dos({"%", "N1G90", "N2G1X1"}));
    write_file("NACHT", NACHT);
    // The two axes named go in the first block with A, B and the feed, and the third axis follows
    // in its own G9 block. An answer must match exactly: another order, lower case or an extra
    // character gives no approach, yet the run still succeeds.
    struct Case {
        std::string tochka;
        Words lines; // after the W line N4W...
    } cases[] = {
        {"XYZ", {"N5G28G1G9X20.0000Y1.0000Z-4.5000A10.0000B-1.2500F150.5"}},
        {"XY", {"N5G28G1G9X20.0000Y1.0000A10.0000B-1.2500F150.5", "N6G9Z-4.5000"}},
        {"XZ", {"N5G28G1G9X20.0000Z-4.5000A10.0000B-1.2500F150.5", "N6G9Y1.0000"}},
        {"YZ", {"N5G28G1G9Y1.0000Z-4.5000A10.0000B-1.2500F150.5", "N6G9X20.0000"}},
        {"YX", {}},
        {"xyz", {}},
        {"", {}},
        {"XYZ1", {}},
    };
    for (const Case &c : cases) {
        // The W value is raised by 1 and written with four decimals: -0.25 becomes 0.7500, as 10
        // becomes 11.0000 elsewhere.
        Outcome o = restart("3", "N", c.tochka, "-0.25");
        ASSERT_EQ(o.r.fail, ProdFail::none) << c.tochka;
        EXPECT_EQ(read_file("prodol"), dos(Words{"%", "N1G90", "N4W0.7500"} + c.lines)) << c.tochka;
    }
}

TEST_F(TempDir, OnlyG1AndG01EndTheCopying) {
    write_file("nacht", NACHT);
    // The words of f1, and those expected in prodol before the W line.
    struct Case {
        Words f1;
        Words copied;
    } cases[] = {
        // The first word is copied even with a G1 in it.
        {{"N1G1X5", "N2G90", "N3G1Y1"}, {"N1G1X5", "N2G90"}},
        // G1 right after another G value is not found by the scanner.
        {{"%", "N1G90G1X5", "N2G01X1"}, {"%", "N1G90G1X5"}},
        {{"%", "N1G9", "N2G09", "N3G0", "N4G2", "N5G00", "N6G1"},
         {"%", "N1G9", "N2G09", "N3G0", "N4G2", "N5G00"}},
        {{"%", "N1G10", "N2G100", "N3G11", "N4G001", "N5XG1"},
         {"%", "N1G10", "N2G100", "N3G11", "N4G001"}},
        {{"%", "N1G90X1G1"}, {"%"}}, // a later G word in the same word counts
        {{"%", "N1g1", "N2G01"}, {"%", "N1g1"}},
    };
    for (const Case &c : cases) {
        write_file("f1", dos(c.f1));
        Outcome o = restart("2", "", "XYZ");
        ASSERT_EQ(o.r.fail, ProdFail::none) << c.f1[1];
        // Words copied after the first. With six copied, m is 5, so the W line is N8 and the
        // approach N9.
        int m = static_cast<int>(c.copied.size()) - 1;
        EXPECT_EQ(read_file("prodol"),
                  dos(c.copied + Words{"N" + std::to_string(3 + m) + "W11.0000",
                                       "N" + std::to_string(4 + m) +
                                           "G28G1G9X15.5000Y-2.0000Z5.0000A0.0000B0.0000F300"}))
            << c.f1[1];
    }
}

TEST_F(TempDir, OnlyAnUpperCaseLatinYAsksForMachineZero) {
    write_file("f1", dos({"%", "N1G1"}));
    write_file("nacht", NACHT);
    // Just the first byte decides: YES counts, while a leading space, lower case or an empty
    // answer does not.
    const std::string answers[] = {"Y", "YES", "y", "\x84" /* Д */, "N", "", " Y"};
    for (const std::string &s : answers) {
        // The empty approach answer keeps approach blocks out, so the outputs can differ by N2XY
        // alone. The W line is N3 both times.
        Outcome o = restart("2", s, "");
        ASSERT_EQ(o.r.fail, ProdFail::none);
        bool n2xy = !s.empty() && s[0] == 'Y';
        EXPECT_EQ(read_file("prodol"),
                  n2xy ? dos({"%", "N2XY", "N3W11.0000"}) : dos({"%", "N3W11.0000"}))
            << s;
    }
}

TEST_F(TempDir, ThePartIsFoundByItsNumberAsText) {
    Words lines;
    // Parts 10 to 12 start with the same digit as part 1, and part 12 is the last line, so a match
    // on a prefix of the number would show.
    for (int k = 2; k <= 12; k++)
        lines.push_back("N" + std::to_string(k) + "X" + std::to_string(k) +
                        ".0000Y0.0000Z0.0000A0.0000B0.0000F" + std::to_string(k * 10));
    write_file("nacht", dos(lines));
    write_file("f1", dos({"%", "N1G1"}));
    Outcome o = restart("12", "", "XYZ");
    ASSERT_EQ(o.r.fail, ProdFail::none);
    EXPECT_EQ(read_file("prodol"),
              dos({"%", "N3W11.0000", "N4G28G1G9X12.0000Y0.0000Z0.0000A0.0000B0.0000F120"}));
    // N10, N11 and N12 must not pass for part 1.
    o = restart("1", "", "XYZ");
    EXPECT_EQ(o.r.fail, ProdFail::no_part);
    // The number is compared as text, so a leading zero finds nothing although part 2 exists.
    o = restart("02", "", "XYZ");
    EXPECT_EQ(o.r.fail, ProdFail::no_part);
    o = restart("13", "", "XYZ");
    EXPECT_EQ(o.r.fail, ProdFail::no_part);
    // The head is copied before the part is looked up, so a failed lookup leaves the head without
    // a W line, and nothing of the earlier good program remains.
    EXPECT_EQ(read_file("prodol"), dos({"%"}));
}

TEST_F(TempDir, ANachtLineWithoutFeedGivesAnApproachWithoutF) {
    write_file("f1", dos({"%", "N1G1"}));
    // The line ends after B, so the approach block must end there too, with no bare F.
    write_file("nacht", "N2X1.0000Y2.0000Z3.0000A0.0000B0.0000\r\n");
    Outcome o = restart("2", "", "XYZ");
    ASSERT_EQ(o.r.fail, ProdFail::none);
    EXPECT_EQ(read_file("prodol"),
              dos({"%", "N3W11.0000", "N4G28G1G9X1.0000Y2.0000Z3.0000A0.0000B0.0000"}));
}

TEST_F(TempDir, RestartFailuresLeaveNoCompleteLookingProgram) {
    // The rows show the order of work: f1 is opened before prodol is created, and nacht matters
    // only after the head is copied. Hence a missing f1 leaves no prodol, while a missing nacht
    // leaves a head with no W line.
    struct Case {
        std::string name;
        std::string f1;    // content of "f1", or "-" for none, "/" for a folder
        std::string nacht; // likewise
        bool prodol_dir;
        std::string part;
        ProdFail fail;
        bool started;
        // A "/" here means the folder in the way must still be there.
        std::string prodol; // content left, "-" for no file
    } cases[] = {
        {"no f1", "-", NACHT, false, "2", ProdFail::f1, false, "-"},
        {"f1 folder", "/", NACHT, false, "2", ProdFail::f1, false, "-"},
        {"prodol folder", dos({"%", "N1G1"}), NACHT, true, "2", ProdFail::prodol, false, "/"},
        {"no nacht", dos({"%", "N1G90", "N2G1"}), "-", false, "2", ProdFail::nacht, true,
         dos({"%", "N2XY", "N1G90"})},
        {"nacht folder", dos({"%", "N1G90", "N2G1"}), "/", false, "2", ProdFail::nacht, true,
         dos({"%", "N2XY", "N1G90"})},
        {"f1 without G1", dos({"%", "N1G90", "N2G0"}), NACHT, false, "2", ProdFail::no_g1, true,
         dos({"%", "N2XY", "N1G90", "N2G0"})},
        {"empty f1", "", NACHT, false, "2", ProdFail::no_g1, true, ""},
        {"part 1", dos({"%", "N1G1"}), NACHT, false, "1", ProdFail::no_part, true,
         dos({"%", "N2XY"})},
        {"beyond the last", dos({"%", "N1G1"}), NACHT, false, "4", ProdFail::no_part, true,
         dos({"%", "N2XY"})},
        {"empty nacht", dos({"%", "N1G1"}), "", false, "2", ProdFail::no_part, true,
         dos({"%", "N2XY"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer difference is the row's index, which gives each row a folder name of its
        // own.
        CaseDir in("case" + std::to_string(&c - cases));
        if (c.f1 == "/")
            fs::create_directory("F1");
        else if (c.f1 != "-")
            write_file("F1", c.f1);
        if (c.nacht == "/")
            fs::create_directory("nacht");
        else if (c.nacht != "-")
            write_file("nacht", c.nacht);
        // The upper-case name must block the output just as a lower-case one would.
        if (c.prodol_dir) fs::create_directory("PRODOL");
        Outcome o = restart(c.part, "Y", "XY");
        EXPECT_EQ(o.r.fail, c.fail);
        // Every failure names the object it concerns.
        EXPECT_NE(o.r.error.object, "");
        EXPECT_EQ(o.started, c.started);
        if (c.prodol == "-")
            EXPECT_FALSE(fs::exists("prodol"));
        else if (c.prodol == "/")
            EXPECT_TRUE(fs::is_directory("PRODOL"));
        else
            EXPECT_EQ(read_file("prodol"), c.prodol);
    }
}

// The Linux device /dev/full can be opened but refuses writes with ENOSPC, so this run gets past
// opening prodol and fails on writing.
TEST_F(TempDir, AFullDiskWhileWritingTheRestartProgramIsAFailure) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    write_file("f1", dos({"%", "N1G1"}));
    write_file("nacht", NACHT);
    ASSERT_EQ(symlink("/dev/full", "prodol"), 0);
    Outcome o = restart("2", "Y", "XY");
    EXPECT_EQ(o.r.fail, ProdFail::write);
    EXPECT_EQ(o.r.error.object, "prodol");
    EXPECT_EQ(o.r.error.err, ENOSPC);
}

TEST_F(TempDir, LongWordsAreCopiedWhole) {
    // 5002 characters in one word, to show that no fixed buffer cuts it. It is the first word, so
    // it is copied without being a %.
    std::string big = "N1" + std::string(5000, '7');
    write_file("f1", dos({big, "N2G17" + std::string(300, 'S'), "N3G01"}));
    // The feed is copied as text as well, so its 40 digits must arrive unrounded.
    write_file("nacht", "N2X1.0000Y2.0000Z3.0000A0.0000B0.0000F" + std::string(40, '5') + "\r\n");
    Outcome o = restart("2", "", "XY");
    ASSERT_EQ(o.r.fail, ProdFail::none);
    EXPECT_EQ(
        read_file("prodol"),
        dos({big, "N2G17" + std::string(300, 'S'), "N4W11.0000",
             "N5G28G1G9X1.0000Y2.0000A0.0000B0.0000F" + std::string(40, '5'), "N6G9Z3.0000"}));
    EXPECT_EQ(o.listing[0], big + "\n");
}

} // namespace
