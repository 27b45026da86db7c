// The preparation without the screen: the listing and the count on standard
// output, the part size from the option or "nclnk.cnf", failures on stderr.
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "prep_fixture.h"
#include "prepare/prepare.h"

using namespace prep_test;

namespace {

// Crosses 2000 at N120G1X15.5Y-2F300 but fits into every larger part size.
Words example() {
    Words w = {"%",
               "N1G90",
               "N2G1Z5A1.5B-2F200",
               "M" + std::string(982, '0'),
               "M" + std::string(983, '0'),
               "N120G1X15.5Y-2F300",
               "N130X20",
               "M30",
               "%"};
    return w;
}

const std::string LISTING = "TX=15.500000 TY=-2.000000 TZ=0.000000 \n"
                            "X=15.500000 Y=-2.000000 Z=5.000000 \n";

struct Batch {
    int status;
    std::string out, err;
};

Batch batch(const std::string &file, const std::string &w, int index, bool verbose = false) {
    std::ostringstream out, err;
    int status = prepare_batch(file, w, index, out, err, nullptr, verbose);
    return {status, out.str(), err.str()};
}

// The one line of what a preparation of n parts wrote.
std::string wrote(int n) {
    return "parts: " + std::to_string(n) + " (F1" + (n > 1 ? " to F" + std::to_string(n) : "") +
           ", nacht, cikl, ciklf, parts.svg)\n";
}

TEST_F(TempDir, BatchPrintsWhatItWroteAndTheListingOnlyWhenVerbose) {
    write_file("prog.nc", dos(example()));
    Batch b = batch("prog.nc", "10", 0, true);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.out, LISTING + wrote(2));
    EXPECT_EQ(b.err, "");
    b = batch("prog.nc", "10", 0);
    EXPECT_EQ(b.out, wrote(2)) << "quiet by default";
    EXPECT_EQ(b.err, "");
    EXPECT_EQ(read_file("F2"), dos({"N1W10.000", "N120G1X15.5Y-2F300", "N130X20", "M30", "%"}));
    EXPECT_EQ(read_file("nacht"), "N2X15.5000Y-2.0000Z5.0000A1.5000B-2.0000F300\r\n");
    EXPECT_EQ(read_file("cikl"), "2\r\n");
    EXPECT_EQ(read_file("ciklf"), "1\r\n");
}

TEST_F(TempDir, BatchTellsOnceThatLinesWithSpacesWereJoined) {
    Words w = example();
    w[5] = "N120 G1 X15.5 Y-2 F300";
    w[6] = "N130\tX20 ";
    write_file("prog.nc", dos(w));
    Batch b = batch("prog.nc", "10", 0, true);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.out, LISTING + "lines with spaces joined into one block each, the first: line 6\n" +
                         wrote(2));
    EXPECT_EQ(read_file("F2"), dos({"N1W10.000", "N120G1X15.5Y-2F300", "N130X20", "M30", "%"}));
    // Numbered blocks on one line are no joined line.
    write_file("prog.nc", dos(example()) + "N140X1 N150X2\r\n");
    b = batch("prog.nc", "10", 0, true);
    EXPECT_EQ(b.out, LISTING + wrote(2));
}

TEST_F(TempDir, BatchRefusesABlockLongerThanAThousandBeforeWritingAnyPart) {
    std::string numbered, spaced;
    for (int k = 1; k <= 400; k++)
        numbered += "N" + std::to_string(k) + "X1 ";
    for (int k = 0; k < 333; k++)
        spaced += "X1 ";
    spaced += "X1"; // 1001 bytes, a block of 668
    struct Case {
        std::string line; // put as line 4 of the example
        bool refused;
    } cases[] = {
        {"M" + std::string(999, '0'), false},   // 1000 characters
        {"M" + std::string(1000, '0'), true},   // 1001
        {"M" + std::string(300000, '0'), true}, // across the reads of the input
        {spaced, false},
        {numbered, false},                         // 400 numbered blocks
        {numbered + "X2", true},                   // one block of them all
        {"N1 N2 " + std::string(1001, 'N'), true}, // a word of its own too long
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        CaseDir in("case-" + std::to_string(&c - cases));
        Words w = example();
        w.insert(w.begin() + 3, c.line);
        write_file("prog.nc", dos(w));
        Batch b = batch("prog.nc", "10", 0);
        if (!c.refused) {
            EXPECT_EQ(b.status, 0) << b.err;
            continue;
        }
        EXPECT_EQ(b.status, 1);
        EXPECT_EQ(b.out, "");
        EXPECT_EQ(
            b.err,
            "nclnk: prog.nc: line 4: a block longer than 1000 characters; no part is written\n");
        EXPECT_EQ(dir_entries(), Words{"prog.nc"});
    }
}

TEST_F(TempDir, BatchTakesThePartSizeFromTheConfigurationUnlessGiven) {
    write_file("prog.nc", dos(example()));
    struct Case {
        std::string cnf; // "-" for no file
        int index;
        int parts;
    } cases[] = {
        {"-", -1, 1},      // the initial setting 64K
        {"0 7 0 ", -1, 2}, // 2K from the file
        {"1 3 0", -1, 2},  // no trailing space needed
        {"0 7 ", -1, 1},   // the part size missing: 64K
        {"0 x 0 ", -1, 1}, // the reading stops in front of a non-number
        {"0 7 9 ", -1, 1}, // out of range: the initial setting
        {"0 7 -1 ", -1, 1},
        {"0 7 0 ", 5, 1}, // the option wins
        {"0 7 5 ", 0, 2},
        {"0 7 0 4 ", -1, 2},        // the character delay after it
        {"0 7 0 9 ", -1, 2},        // an out-of-range delay leaves it alone
        {"0\r\n7\r\n0\r\n", -1, 2}, // line ends are white space
    };
    for (const Case &c : cases) {
        fs::remove("nclnk.cnf");
        if (c.cnf != "-") write_file("NCLNK.CNF", c.cnf); // any spelling
        Batch b = batch("prog.nc", "10", c.index);
        EXPECT_EQ(b.status, 0);
        EXPECT_EQ(b.out, wrote(c.parts)) << c.cnf << " " << c.index;
        fs::remove("NCLNK.CNF");
    }
}

TEST_F(TempDir, BatchFailuresExitWithOneAndAReason) {
    Batch b = batch("missing.nc", "10", 0);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.out, "");
    EXPECT_EQ(b.err, "nclnk: cannot open missing.nc: No such file or directory\n");

    write_file("prog.nc", dos(example()));
    fs::create_directory("F2");
    b = batch("prog.nc", "10", 0);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.err, "nclnk: cannot create F2: Is a directory\n");
    EXPECT_FALSE(fs::exists("cikl"));
    fs::remove("F2");

    fs::create_directory("ciklf");
    b = batch("prog.nc", "10", 0);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.out, "") << "nothing was written whole";
    EXPECT_EQ(b.err, "nclnk: cannot write ciklf: Is a directory\n");
    EXPECT_FALSE(fs::exists("F1")) << "nothing of the set is placed";
    fs::remove("ciklf");

    // A FIFO in place of a count file is refused in words, not waited on.
    ASSERT_EQ(mkfifo("ciklf", 0644), 0);
    b = batch("prog.nc", "10", 0);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.err, "nclnk: cannot write ciklf: not a regular file\n");
    fs::remove("ciklf");

    b = batch("prog.nc", "10", 6);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.err, "nclnk: part size setting 6 is not one of 0 to 5\n");

    write_file("F2", dos(example()));
    b = batch("F2", "10", 0);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.err, "nclnk: F2 is the input file itself; it is not overwritten\n");
    EXPECT_EQ(read_file("F2"), dos(example()));

    fs::remove("F1");
    write_file("cikl", dos(example()));
    b = batch("cikl", "10", 0);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.err, "nclnk: cikl is the input file itself; it is not overwritten\n");
    EXPECT_EQ(read_file("cikl"), dos(example()));
    EXPECT_FALSE(fs::exists("F1"));

    b = batch("/dev/zero", "10", 0);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.err, "nclnk: /dev/zero is not a regular file\n");
}

TEST_F(TempDir, BatchTellsAListingThatCouldNotBeWritten) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    write_file("prog.nc", dos(example()));
    std::ofstream full("/dev/full");
    std::ostringstream err;
    EXPECT_EQ(prepare_batch("prog.nc", "10", 0, full, err), 1);
    EXPECT_EQ(err.str(), "nclnk: cannot write the listing to standard output\n");
}

} // namespace

namespace {

// A FIFO without a writer or a folder as the program to prepare is refused at
// once; an alarm ends the test should the open block.
TEST_F(TempDir, BatchRefusesWhatIsNoFileWithoutWaiting) {
    ASSERT_EQ(mkfifo("pipe.nc", 0644), 0);
    fs::create_directory("dir.nc");
    alarm(10);
    Batch b = batch("pipe.nc", "10", 0);
    Batch d = batch("dir.nc", "10", 0);
    alarm(0);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.err, "nclnk: pipe.nc is not a regular file\n");
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.err, "nclnk: cannot open dir.nc: Is a directory\n");
    EXPECT_FALSE(fs::exists("F1"));
}

// A FIFO where a part or "nacht" is to be written is refused, not waited on.
TEST_F(TempDir, BatchRefusesAFifoAmongTheOutputsWithoutWaiting) {
    write_file("prog.nc", "N1G1X1\r\nN2G1X2\r\n");
    for (const char *out : {"F1", "nacht"}) {
        ASSERT_EQ(mkfifo(out, 0644), 0) << out;
        alarm(10);
        Batch b = batch("prog.nc", "10", 0);
        alarm(0);
        EXPECT_EQ(b.status, 1) << out;
        EXPECT_EQ(b.err.rfind(std::string("nclnk: cannot create ") + out + ": ", 0), 0u) << b.err;
        unlink(out);
    }
}

} // namespace
