// The preparation engine over files: the cut and its blocks, the word scanner
// and the number conversions, the failures, long texts and many parts.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>

#include "link/line.h"
#include "prep_fixture.h"
#include "prepare/prepare.h"
#include "settings/settings.h"

using namespace prep_test;
using namespace std::string_literals;

namespace {

int total(const Words &w) {
    int n = 0;
    for (const std::string &s : w)
        n += static_cast<int>(s.size());
    return n;
}

// Adds words "M0..." that touch no running value until the lengths sum to target.
Words pad(Words w, int target) {
    int left = target - total(w);
    EXPECT_GE(left, 0);
    while (left > 0) {
        int k = std::min(left, 50);
        if (left - k == 1)
            k--; // never leave a one-character rest ("M" alone is fine too, but keep it plain)
        w.push_back("M" + std::string(k - 1, '0'));
        left -= k;
    }
    return w;
}

struct Outcome {
    PrepResult r;
    Words listing;
    bool started = false;
};

Outcome prepare(const std::string &content, int32_t razch, const std::string &w = "10",
                const std::string &name = "prog.nc") {
    if (!content.empty() || !fs::exists(name)) write_file(name, content);
    Outcome run;
    ListingSink sink{[&run] { run.started = true; },
                     [&run](const std::string &l) { run.listing.push_back(l); }};
    sink.ends = [&run](const LineEnds &e) {
        run.listing.push_back("Концы строк: " + line_ends_text(e, " и ") + "\n");
    };
    run.r = prepare_program(name, w, razch, sink);
    return run;
}

Outcome prepare(const Words &words, int32_t razch, const std::string &w = "10") {
    return prepare(dos(words), razch, w);
}

// The program of the worked example: the words before the crossing word sum
// to 1990, the crossing word N120G1X15.5Y-2F300 (18 characters) takes the
// count to 2008, past the smallest part size 2000.
const Words HEAD = pad({"%", "N1G90", "N2G1Z5A1.5B-2F200"}, 1990);
const Words TAIL = {"N130X20", "M30", "%"};
const std::string CROSS = "N120G1X15.5Y-2F300";

TEST_F(TempDir, WorkedExampleOfTheFirstCut) {
    Outcome run = prepare(HEAD + Words{CROSS} + TAIL, 2000);
    ASSERT_EQ(run.r.fail, PrepFail::none);
    EXPECT_EQ(run.r.parts, 2);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(read_file("F1"), dos(HEAD + Words{"N120G9X15.5000Y-2.0000F300", "N1W11.000"}));
    EXPECT_EQ(read_file("F2"), dos(Words{"N1W10.000", CROSS} + TAIL));
    EXPECT_EQ(read_file("nacht"), "N2X15.5000Y-2.0000Z5.0000A1.5000B-2.0000F300\r\n");
    EXPECT_EQ(read_file("cikl"), "2\r\n");
    EXPECT_EQ(read_file("ciklf"), "1\r\n");
    EXPECT_EQ(run.listing, (Words{"TX=15.500000 TY=-2.000000 TZ=0.000000 \n",
                                  "X=15.500000 Y=-2.000000 Z=5.000000 \n"}));
    EXPECT_EQ(dir_entries(), (Words{"F1", "F2", "cikl", "ciklf", "nacht", "prog.nc"}));
}

TEST_F(TempDir, ASumEqualToThePartSizeMakesNoCut) {
    Words words = pad({"%", "N1G1X1"}, 2000);
    Outcome run = prepare(words, 2000);
    ASSERT_EQ(run.r.fail, PrepFail::none);
    EXPECT_EQ(run.r.parts, 1);
    EXPECT_EQ(read_file("F1"), dos(words));
    EXPECT_EQ(read_file("nacht"), "");
    EXPECT_EQ(read_file("cikl"), "1\r\n");
    EXPECT_EQ(read_file("ciklf"), "1\r\n");
    EXPECT_TRUE(run.listing.empty());

    // One more character crosses.
    run = prepare(words + Words{"X"}, 2000);
    EXPECT_EQ(run.r.parts, 2);
    EXPECT_EQ(read_file("F2"), dos({"N1W10.000", "X"}));
}

TEST_F(TempDir, OnlyLinearMovesEndAPartWithBlocks) {
    struct Case {
        std::string before; // a word with the G in force before the cut
        std::string cross;  // the crossing word
        bool blocks;
    } cases[] = {
        {"N1G1", "N5X3", true},     {"N1G9", "N5X3", true},      {"N1G09", "N5X3", true},
        {"N1G0", "N5X3", false},    {"N1G00", "N5X3", false},    {"N1G01", "N5X3", false},
        {"N1G2", "N5X3", false},    {"N1G3", "N5X3", false},     {"N1G1", "N5G0X3", false},
        {"N1G1", "N5G01X3", false}, {"N1G0", "N5G1X3", true},    {"N1G2", "N5G9X3", true},
        {"N1G1", "N5G1G0X3", true}, {"N1G0", "N5G0G1X3", false}, {"N1G1", "N5GX3", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before + " then " + c.cross);
        Words head = pad({c.before}, 100);
        Outcome run = prepare(head + Words{c.cross, "M30"}, 100);
        ASSERT_EQ(run.r.fail, PrepFail::none);
        EXPECT_EQ(run.r.parts, 2);
        if (c.blocks) {
            EXPECT_EQ(read_file("F1"), dos(head + Words{"N5G9X3.0000", "N1W11.000"}));
            EXPECT_EQ(read_file("F2"), dos({"N1W10.000", c.cross, "M30"}));
            EXPECT_EQ(run.listing, (Words{"TX=3.000000 TY=0.000000 TZ=0.000000 \n",
                                          "X=3.000000 Y=0.000000 Z=0.000000 \n"}));
        } else {
            EXPECT_EQ(read_file("F1"), dos(head));
            EXPECT_EQ(read_file("F2"), dos({c.cross, "M30"}));
            EXPECT_TRUE(run.listing.empty());
        }
        EXPECT_EQ(read_file("nacht"), "N2X3.0000Y0.0000Z0.0000A0.0000B0.0000\r\n");
    }
}

TEST_F(TempDir, TheClosingBlockHoldsTheCrossingWordsOwnNonZeroValues) {
    struct Case {
        std::string cross;
        std::string closing;
        std::string nacht;
    } cases[] = {
        // Explicit zeros are left out like absent addresses; F0 leaves out the F.
        {"N5G1X0Y2Z0.0A0B0.5F0", "N5G9Y2.0000B0.5000", "N2X0.0000Y2.0000Z0.0000A0.0000B0.5000F0"},
        // The integer part of the feed in the block, its text in "nacht".
        {"N0120G1X1F12.5", "N0120G9X1.0000F12", "N2X1.0000Y7.0000Z0.0000A0.0000B0.0000F12.5"},
        {"N7G1X-3.25Z-0.00004F-5", "N7G9X-3.2500Z-0.0000F-5",
         "N2X-3.2500Y7.0000Z-0.0000A0.0000B0.0000F-5"},
        // Other addresses and G words of the crossing word stay out of the block.
        {"N8G1G17X1M3S500T2F100", "N8G9X1.0000F100", "N2X1.0000Y7.0000Z0.0000A0.0000B0.0000F100"},
        // A feed text without digits gives no F in the block but stays in "nacht".
        {"N9G1X2F.5", "N9G9X2.0000", "N2X2.0000Y7.0000Z0.0000A0.0000B0.0000F.5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cross);
        Words head = pad({"N1Y7"}, 100);
        Outcome run = prepare(head + Words{c.cross}, 100, "-2.5");
        ASSERT_EQ(run.r.fail, PrepFail::none);
        EXPECT_EQ(read_file("F1"), dos(head + Words{c.closing, "N1W-1.500"}));
        EXPECT_EQ(read_file("F2"), dos({"N1W-2.500", c.cross}));
        EXPECT_EQ(read_file("nacht"), c.nacht + "\r\n");
    }
}

TEST_F(TempDir, BlockNumbersAndFeedsCarryOverAndEmptyTextsLeaveNoBareLetter) {
    // First cut: no N anywhere yet and no F: the closing block has no N, the
    // "nacht" line no F. Second cut: its word has no N, so the N of the last
    // crossing word that had one is used; the feed last met is kept.
    Words p1 = pad({"G1"}, 100);
    Words p2 = pad({}, 99);
    Words p3 = pad({"F250"}, 99);
    Outcome run = prepare(p1 + Words{"X1"} + p2 + Words{"N44X2"} + p3 + Words{"X3Y4"}, 100, "0");
    ASSERT_EQ(run.r.fail, PrepFail::none);
    EXPECT_EQ(run.r.parts, 4);
    EXPECT_EQ(read_file("F1"), dos(p1 + Words{"G9X1.0000", "N1W1.000"}));
    EXPECT_EQ(read_file("F2"),
              dos(Words{"N1W0.000", "X1"} + p2 + Words{"N44G9X2.0000", "N1W1.000"}));
    EXPECT_EQ(read_file("F3"),
              dos(Words{"N1W0.000", "N44X2"} + p3 + Words{"N44G9X3.0000Y4.0000", "N1W1.000"}));
    EXPECT_EQ(read_file("F4"), dos({"N1W0.000", "X3Y4"}));
    EXPECT_EQ(read_file("nacht"),
              dos({"N2X1.0000Y0.0000Z0.0000A0.0000B0.0000", "N3X2.0000Y0.0000Z0.0000A0.0000B0.0000",
                   "N4X3.0000Y4.0000Z0.0000A0.0000B0.0000F250"}));
    EXPECT_EQ(read_file("cikl"), "4\r\n");
}

TEST_F(TempDir, TheScannerFindsAddressesInListOrderOnly) {
    struct Case {
        std::string word;
        std::string letters;
        Words found; // letter and text
    } cases[] = {
        {"X1Y2", "GXYZABF", {"X1", "Y2"}},
        {"Y2X1", "GXYZABF", {"Y2"}},
        {"G1G9", "GXYZABF", {"GG1"}},
        {"G1G0", "GXYZABF", {"GG1"}},
        {"F100X5", "GXYZABF", {"F100"}},
        {"XY5", "GXYZABF", {"XY5"}},
        {"X", "GXYZABF", {"X"}},
        {"N10G1X5F", "GXYZABF", {"GG1", "X5", "F"}},
        {"N10G1X5F", "NGXYZABF", {"N10", "GG1", "X5", "F"}},
        {"N1G90G1X5", "G", {"GG90"}},
        {"N1G17G1X5", "NGXYZABF", {"N1", "GG17", "X5"}},
        {"x1y2M3S500T1", "GXYZABF", {}},
        {"M3X1", "GXYZABF", {"X1"}},
        {"X-1.5+2/3Y", "GXYZABF", {"X-1.5+2/3", "Y"}},
        {"G", "G", {"GG"}},
        {"GX1", "GXYZABF", {"GG", "X1"}},
        {"X\xA0"
         "5Y1",
         "GXYZABF",
         {"X\xA0"
          "5",
          "Y1"}},
        {"X5\xA0Y1", "GXYZABF", {"X5", "Y1"}},
        {"N2X15.5000Y-2.0000Z5.0000A0.0000B0.0000F300",
         "XYZABF",
         {"X15.5000", "Y-2.0000", "Z5.0000", "A0.0000", "B0.0000", "F300"}},
    };
    for (const Case &c : cases) {
        Words found;
        scan_word(c.word, c.letters, [&](char l, std::string_view t) {
            found.push_back(std::string(1, l) + std::string(t));
        });
        EXPECT_EQ(found, c.found) << c.word << " with " << c.letters;
    }
}

TEST_F(TempDir, TheScannerDecidesTheRunningValues) {
    // Y2X1 sets Y only; F100X5 sets the feed only; XY5 gives X the text Y5, a
    // number 0; a letter at the end gives 0.
    Words head = pad({"X9Y9Z9", "Y2X1", "F100X5", "XY5", "Z"}, 100);
    Outcome run = prepare(head + Words{"N1G1"}, 100);
    ASSERT_EQ(run.r.fail, PrepFail::none);
    EXPECT_EQ(read_file("nacht"), "N2X0.0000Y2.0000Z0.0000A0.0000B0.0000F100\r\n");
    // The crossing word has no values of its own: a bare G9 block.
    EXPECT_EQ(read_file("F1"), dos(head + Words{"N1G9", "N1W11.000"}));
}

TEST_F(TempDir, AnEmptyInputGivesOneEmptyPart) {
    for (const std::string content : {"", "\r\n \t\r\n", "\x1AN1G1X5"}) {
        write_file("prog.nc", content);
        Outcome run = prepare("", 2000);
        ASSERT_EQ(run.r.fail, PrepFail::none);
        EXPECT_EQ(run.r.parts, 1);
        EXPECT_EQ(read_file("F1"), "");
        EXPECT_EQ(read_file("nacht"), "");
        EXPECT_EQ(read_file("cikl"), "1\r\n");
        EXPECT_EQ(read_file("ciklf"), "1\r\n");
    }
}

TEST_F(TempDir, ALineIsOneBlockAndNumberedBlocksOnALineStayApart) {
    struct Case {
        std::string content;
        Words lines;
    } cases[] = {
        {"N1 N2\tN3\r\nN4", {"N1", "N2", "N3", "N4"}}, // last block without a line end
        {"N1\r\nN2\x1AN3\r\n", {"N1", "N2"}},          // 0x1A ends the input
        {"N1\nN2\n", {"N1", "N2"}},                    // LF alone
        {"  N1G1X1   \r\n\r\n\v\fN2  ", {"N1G1X1", "N2"}},
        {"N1\rG1\r\n", {"N1", "G1"}}, // a CR alone ends a line
        {"N40 G0 X-5 Y-5 Z5\r\n", {"N40G0X-5Y-5Z5"}},
        {"N10 (MOVE TO START)\r\nN20 M30", {"N10(MOVETOSTART)", "N20M30"}},
        {"N10G1X5 N20X6\tN30\r\n", {"N10G1X5", "N20X6", "N30"}}, // numbered blocks
        {"N10 G1 N20\r\n", {"N10G1N20"}},                        // G1 is no numbered block
        {"N1 N\r\nNX1 N2\r\n", {"N1N", "NX1N2"}},                // N needs a digit after it
        {"n1 n2\r\n", {"n1n2"}},
        {"G1 X1\nG0\fX2\r\n X3 \x1A Y4", {"G1X1", "G0X2", "X3"}},
        {"X1\r Y2\r\r\n", {"X1", "Y2"}},
    };
    for (const Case &c : cases) {
        write_file("prog.nc", c.content);
        Outcome run = prepare("", 2000);
        ASSERT_EQ(run.r.fail, PrepFail::none);
        EXPECT_EQ(read_file("F1"), dos(c.lines));
    }
}

// Line ends of every kind and bytes no program text holds, against the
// model of the rule (support/block_model.h), in a folder holding an earlier
// set: a CR alone ends a line, the listing says once which line ends a
// notable program has; a program refused keeps the earlier set as it was.
TEST_F(TempDir, LineEndsOfEveryKindAndProgramsThatAreNoText) {
    std::string noise;
    uint32_t x = 7;
    for (int i = 0; i < 100 * 1024; i++) {
        x = x * 1103515245 + 12345;
        noise += static_cast<char>(x >> 24);
    }
    std::string long_cr;
    for (int i = 1; i <= 400; i++)
        long_cr += "N" + std::to_string(i) + "G1X" + std::to_string(i) + ".5\r";
    struct Case {
        const char *what;
        std::string text;
        const char *listed; // the listing's note, "" for none
    } cases[] = {
        {"CR alone", "N1G0X0Y0\rN2G1X1Y1\rN3G1X2Y2\r", "Концы строк: CR\n"},
        {"CR alone over several parts", long_cr, "Концы строк: CR\n"},
        {"CR LF", "N1G0X0\r\nN2G1X1\r\n", ""},
        {"LF", "N1G0X0\nN2G1X1\n", ""},
        {"CR LF and LF", "N1G0X0\r\nN2G1X1\n", "Концы строк: CR LF и LF\n"},
        {"all three", "N1\r\nN2\nN3\rN4", "Концы строк: CR LF, LF и CR\n"},
        {"TAB, VT, FF and code page 866 letters", "N1\tG1\v\fX1 (\x8F\xA0\xE1)\r\n", ""},
        {"NUL in a line", "N1G1X1\r\nN2G1\0X2\r\n"s, ""},
        {"a control byte on the third CR-only line", "N1\rN2\rN3\x02\r"s, ""},
        {"ESC", "N1\r\n\x1B[2J\r\n", ""},
        {"DEL", "N1\x7F\r\n", ""},
        {"100 KB of random bytes", noise, ""},
        {"control bytes after 0x1A are no part of it", "N1\r\n\x1A\0\x01\x02"s, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CaseDir dir(std::string("case") + std::to_string(&c - cases));
        write_file("F1", "OLD1\r\n");
        write_file("F2", "OLD2\r\n");
        write_file("nacht", "N2OLD\r\n");
        write_file("cikl", "2\r\n");
        write_file("ciklf", "2\r\n");
        uint64_t bad_line = 0;
        unsigned char bad_byte = 0;
        Words want = block_model(text_model(c.text, &bad_line, &bad_byte));
        Outcome run = prepare(c.text, 2000);
        if (bad_line) {
            EXPECT_EQ(run.r.fail, PrepFail::binary);
            EXPECT_EQ(run.r.line, bad_line);
            EXPECT_EQ(run.r.byte, bad_byte);
            EXPECT_EQ(read_file("F1"), "OLD1\r\n");
            EXPECT_EQ(read_file("F2"), "OLD2\r\n");
            EXPECT_EQ(read_file("nacht"), "N2OLD\r\n");
            EXPECT_EQ(read_file("cikl"), "2\r\n");
            EXPECT_EQ(read_file("ciklf"), "2\r\n");
            EXPECT_FALSE(fs::exists("F3"));
            continue;
        }
        ASSERT_EQ(run.r.fail, PrepFail::none);
        std::string text = text_model(c.text, &bad_line, &bad_byte);
        EXPECT_EQ(run.r.digest.lines, std::count(text.begin(), text.end(), '\n'))
            << "the journal's count of lines";
        Words got;
        for (int k = 1; k <= run.r.parts; k++) {
            std::string part = read_file("F" + std::to_string(k));
            for (std::size_t at = 0; at < part.size();) {
                std::size_t e = part.find("\r\n", at);
                got.push_back(part.substr(at, e - at));
                at = e + 2;
            }
        }
        // The blocks added at the cuts aside, the parts hold the model's blocks.
        Words kept;
        for (const std::string &b : got)
            if (b.rfind("N1W", 0) != 0 && b.find("G9") == std::string::npos) kept.push_back(b);
        EXPECT_EQ(kept, want);
        int notes = 0;
        for (const std::string &l : run.listing)
            notes += l.rfind("Концы строк", 0) == 0;
        EXPECT_EQ(notes, *c.listed ? 1 : 0);
        if (*c.listed) {
            EXPECT_EQ(run.listing.back(), c.listed);
        }
    }
}

TEST_F(TempDir, AReadOnlyInputIsPrepared) {
    write_file("ro.nc", "N1G1X1\r\nN2X2\r\n");
    ASSERT_EQ(chmod("ro.nc", 0444), 0);
    PrepResult r = prepare_program("ro.nc", "10", 2000);
    ASSERT_EQ(r.fail, PrepFail::none);
    EXPECT_EQ(read_file("F1"), dos({"N1G1X1", "N2X2"}));
    // A file that no one, not even the superuser, may open for writing.
    if (access("/proc/version", R_OK) == 0) {
        r = prepare_program("/proc/version", "10", 2000);
        EXPECT_EQ(r.fail, PrepFail::none);
        EXPECT_EQ(read_file("F1").substr(0, 12), "Linuxversion"); // its words joined
    }
}

TEST_F(TempDir, TheInputNameIsNotCaseSensitiveAndOldSpellingsAreKept) {
    write_file("PROG.NC", dos(pad({"G1"}, 100) + Words{"X1"}));
    write_file("f1", "old");
    write_file("F7", "earlier run");
    write_file("CIKL", "7\r\n");
    PrepResult r = prepare_program("prog.nc", "10", 100);
    ASSERT_EQ(r.fail, PrepFail::none);
    EXPECT_EQ(r.parts, 2);
    EXPECT_EQ(dir_entries(), (Words{"CIKL", "F2", "F7", "PROG.NC", "ciklf", "f1", "nacht"}));
    EXPECT_EQ(read_file("f1").substr(0, 4), "G1\r\n");
    EXPECT_EQ(read_file("CIKL"), "2\r\n");
    EXPECT_EQ(read_file("F7"), "earlier run");
}

// A program of two cuts: parts F1, F2, F3 and two "nacht" lines.
const Words TWO_CUTS = pad({"G1"}, 100) + Words{"X1"} + pad({}, 99) + Words{"X2"};

// Whatever file is in the way, the run ends and the folder keeps the
// earlier run's data files as they were: nothing of the new set is placed.
TEST_F(TempDir, FilesThatCannotBeOpenedEndTheRun) {
    struct Case {
        std::string blocker; // a folder named like the file, in the way
        PrepFail fail;
        std::string file;
        Words left; // what the run leaves beside the input and the blocker
    } cases[] = {
        {"", PrepFail::input, "prog.nc", {}},
        {"F1", PrepFail::f1, "F1", {"cikl", "ciklf"}},
        {"f1", PrepFail::f1, "F1", {"cikl", "ciklf"}},
        {"NACHT", PrepFail::nacht, "nacht", {"cikl", "ciklf"}},
        {"F3", PrepFail::part, "F3", {"cikl", "ciklf"}},
        {"cikl", PrepFail::cikl, "cikl", {"ciklf"}},
        {"ciklf", PrepFail::ciklf, "ciklf", {"cikl"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blocker);
        CaseDir in("case-" + (c.blocker.empty() ? "input" : c.blocker));
        if (c.blocker.empty()) {
            fs::create_directory("prog.nc"); // a folder is no input either
        } else {
            write_file("prog.nc", dos(TWO_CUTS));
            // Data files of an earlier run, to see that they stay.
            write_file("cikl", "9\r\n");
            write_file("ciklf", "5\r\n");
            fs::remove(c.blocker);
            fs::create_directory(c.blocker);
        }
        Outcome run = prepare("", 100);
        EXPECT_EQ(run.r.fail, c.fail);
        EXPECT_EQ(run.r.error.object, c.file);
        EXPECT_NE(run.r.error.err, 0);
        EXPECT_FALSE(run.r.clash);
        EXPECT_EQ(run.started,
                  c.fail != PrepFail::input && c.fail != PrepFail::f1 && c.fail != PrepFail::nacht);
        Words expect = c.left;
        expect.push_back("prog.nc");
        if (!c.blocker.empty()) expect.push_back(c.blocker);
        std::sort(expect.begin(), expect.end());
        EXPECT_EQ(dir_entries(), expect) << "nothing staged is left either";
        for (const char *count : {"cikl", "ciklf"})
            if (fs::is_regular_file(count)) {
                EXPECT_EQ(read_file(count), count == std::string("cikl") ? "9\r\n" : "5\r\n");
            }
    }
}

TEST_F(TempDir, AFullDiskIsAFailureNeverASuccess) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    for (std::string full : {"F2", "nacht", "f1"}) {
        SCOPED_TRACE(full);
        CaseDir in("full-" + full);
        write_file("prog.nc", dos(TWO_CUTS));
        write_file("cikl", "9\r\n");
        ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
        Outcome run = prepare("", 100);
        EXPECT_EQ(run.r.fail, PrepFail::write);
        EXPECT_EQ(run.r.error.object, full == "f1" ? "F1" : full);
        EXPECT_EQ(run.r.error.err, ENOSPC);
        EXPECT_EQ(read_file("cikl"), "9\r\n");
        EXPECT_FALSE(fs::exists("ciklf"));
    }
}

TEST_F(TempDir, AnInputNamedLikeAnOutputIsNeverOverwritten) {
    for (std::string name : {"F2", "nacht", "f1"}) {
        SCOPED_TRACE(name);
        CaseDir in("clash-" + name);
        std::string program = dos(TWO_CUTS);
        write_file(name, program);
        Outcome run = prepare("", 100, "10", name);
        EXPECT_NE(run.r.fail, PrepFail::none);
        EXPECT_TRUE(run.r.clash);
        EXPECT_EQ(read_file(name), program);
        EXPECT_FALSE(fs::exists("cikl"));
    }
}

TEST_F(TempDir, AnInputThatIsNoRegularFileOrACountFileIsRefusedAtOnce) {
    struct Case {
        std::string name; // the input as typed
        PrepFail fail;
        bool clash;
    } cases[] = {
        {"fifo", PrepFail::not_file, false},      // a read would wait for a writer
        {"/dev/zero", PrepFail::not_file, false}, // would never end
        {"cikl", PrepFail::cikl, true},
        {"CIKLF", PrepFail::ciklf, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CaseDir in("case-" + c.name.substr(c.name.rfind('/') + 1));
        std::string program = dos(TWO_CUTS);
        if (c.name == "fifo")
            ASSERT_EQ(mkfifo("fifo", 0600), 0);
        else if (c.name[0] != '/')
            write_file(c.name, program);
        Outcome run = prepare("", 100, "10", c.name);
        EXPECT_EQ(run.r.fail, c.fail);
        EXPECT_EQ(run.r.clash, c.clash);
        EXPECT_FALSE(run.started);
        EXPECT_FALSE(fs::exists("F1"));
        EXPECT_FALSE(fs::exists("nacht"));
        if (c.clash) {
            EXPECT_EQ(read_file(c.name), program);
        }
    }
}

TEST_F(TempDir, LongTextsAndManyPartsAreKeptWhole) {
    // 209 blocks of nearly 1000 characters, three to a part at the smallest
    // part size (two in the first): 70 parts. Each block carries a long N text, a long X text
    // and a long F text.
    auto word = [](int k) {
        char n[16];
        snprintf(n, sizeof n, "%010d", k);
        return "N" + std::string(n) + "G1X" + std::string(960, '0') + std::to_string(k) +
               ".5F00000000000300";
    };
    Words words;
    for (int k = 1; k <= 209; k++)
        words.push_back(word(k));
    Outcome run = prepare(words, 2000);
    ASSERT_EQ(run.r.fail, PrepFail::none);
    EXPECT_EQ(run.r.parts, 70);
    EXPECT_EQ(read_file("cikl"), "70\r\n");
    EXPECT_EQ(read_file("F1"), dos({word(1), word(2), "N0000000003G9X3.5000F300", "N1W11.000"}));
    EXPECT_EQ(read_file("F50"), dos({"N1W10.000", word(147), word(148), word(149),
                                     "N0000000150G9X150.5000F300", "N1W11.000"}));
    EXPECT_EQ(read_file("F70"), dos({"N1W10.000", word(207), word(208), word(209)}));
    std::string nacht = read_file("nacht");
    EXPECT_NE(nacht.find("N51X150.5000Y0.0000Z0.0000A0.0000B0.0000F00000000000300\r\n"),
              std::string::npos);
    EXPECT_EQ(std::count(nacht.begin(), nacht.end(), '\n'), 69);
    EXPECT_EQ(run.listing.size(), 138u);
}

TEST(Numbers, DecimalValuesAsStrtodReadsThemButDecimalOnly) {
    struct Case {
        std::string text;
        double value;
    } cases[] = {
        {"10", 10},
        {" \t-2.5e1", -25},
        {"+.5", 0.5},
        {"5.", 5},
        {"", 0},
        {"abc", 0},
        {"0x1A", 0},
        {"inf", 0},
        {"nan", 0},
        {"-", 0},
        {".", 0},
        {"1e", 1},
        {"1e+", 1},
        {"2E-1x", 0.2},
        {"12,5", 12},
        {"Y5", 0},
        {"-3.25", -3.25},
        {"15.5000", 15.5},
        {"1e-999", 0},
        {"-0", 0},
        {std::string(400, '0') + "12.5", 12.5},
        {"0." + std::string(400, '0') + "1", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decimal_value(c.text), c.value) << c.text;
    EXPECT_EQ(decimal_value("1e999"), HUGE_VAL);
    EXPECT_EQ(decimal_value("-1" + std::string(400, '0')), -HUGE_VAL);
    EXPECT_TRUE(std::signbit(decimal_value("-0.0")));
    EXPECT_EQ(decimal_value("0.1"), 0.1);
    EXPECT_EQ(decimal_value("123456.789"), 123456.789);
}

TEST(Numbers, IntegerTextAndFixedAsPrintfWritesThem) {
    struct Case {
        std::string text, integer;
    } cases[] = {
        {"12.5", "12"},
        {" +012", "12"},
        {"-3", "-3"},
        {"X", ""},
        {"", ""},
        {"0", ""},
        {"-0.9", ""},
        {"000", ""},
        {"7F", "7"},
        {"- 5", ""},
        {std::string(50, '9'), std::string(50, '9')},
    };
    for (const Case &c : cases)
        EXPECT_EQ(integer_text(c.text), c.integer) << c.text;

    const double values[] = {0,      -0.0,    15.5,   -2,         -3.25, 0.00005,
                             1.0005, 2.00015, 123.45, 1e15 + 0.3, -1e-7, 99999.99995,
                             1e300,  4.35,    0.125,  11.0};
    for (double v : values)
        for (int d : {3, 4, 6}) {
            char buf[512];
            snprintf(buf, sizeof buf, "%.*f", d, v);
            EXPECT_EQ(fixed(v, d), buf) << v << " with " << d;
        }
}

TEST(Numbers, PartSizesOfTheSettings) {
    EXPECT_EQ(part_size(0), 2000);
    EXPECT_EQ(part_size(1), 3600);
    EXPECT_EQ(part_size(2), 7000);
    EXPECT_EQ(part_size(3), 14500);
    EXPECT_EQ(part_size(4), 29500);
    EXPECT_EQ(part_size(5), 58000);
    EXPECT_EQ(part_size(6), 0);
    EXPECT_EQ(part_size(-1), 0);
}

} // namespace
