// The preparation as it streams: the same parts whatever ends the lines
// (blocks that stand in the input as in the part are written from the input,
// others copied), blocks as long as a block may be, and the parts written ahead
// of their turn: none is left after an earlier failure, and a file of an
// earlier run is overwritten only in turn.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "link/line.h"
#include "prep_fixture.h"
#include "prepare/prepare.h"

using namespace prep_test;

namespace {

std::string part_name(int k) {
    char b[16];
    snprintf(b, sizeof b, "F%d", k);
    return b;
}

// A run's results: the result, the listing, and every file it left.
struct Outputs {
    PrepResult r;
    Words listing;
    std::vector<std::pair<std::string, std::string>> files; // name, content
};

Outputs prepare_here(const std::string &program, int32_t razch) {
    write_file("prog.nc", program);
    Outputs run;
    ListingSink sink{nullptr, [&run](const std::string &l) { run.listing.push_back(l); }};
    run.r = prepare_program("prog.nc", "10", razch, sink);
    for (const std::string &name : dir_entries())
        if (name != "prog.nc" && fs::is_regular_file(fs::symlink_status(name)))
            run.files.emplace_back(name, read_file(name));
    return run;
}

std::string file_of(const Outputs &run, const std::string &name) {
    for (auto &[n, content] : run.files)
        if (n == name) return content;
    ADD_FAILURE() << "no " << name;
    return {};
}

// A program of linear moves with, here and there, a block of nearly the
// longest a block may be, one of them crossing a part size.
Words long_program() {
    Words w = {"%", "N1G90G17"};
    char b[96];
    for (int n = 2; n < 8000; n++) {
        if (n % 997 == 0) {
            std::string x(block_limit - 20, '1');
            snprintf(b, sizeof b, "N%dG1X", n);
            w.push_back(b + x);
            snprintf(b, sizeof b, "Y2F%d", n % 500);
            w.back() += b;
        } else {
            snprintf(b, sizeof b, "N%dG1X%d.%dY-%d.%dZ0.5F%d", n, n % 1000, n % 7, n % 1000, n % 7,
                     100 + n % 7);
            w.push_back(b);
        }
    }
    w.push_back("M30");
    return w;
}

// The blocks with each kind of line end, and white space before it.
std::string joined(const Words &w, const std::string &sep) {
    std::string s;
    for (std::size_t i = 0; i < w.size(); i++)
        s += w[i] + (sep == "mixed" ? (i % 3 == 0   ? " \n"
                                       : i % 3 == 1 ? "\t\r\n"
                                                    : "\r\r\n")
                                    : sep);
    return s;
}

TEST_F(TempDir, EveryLineEndGivesTheSamePartsAndLongBlocksStayWhole) {
    Words program = long_program();
    for (int32_t razch : {2000, 58000, 100}) {
        SCOPED_TRACE(razch);
        Outputs crlf;
        {
            CaseDir in("crlf-" + std::to_string(razch));
            crlf = prepare_here(dos(program), razch);
        }
        ASSERT_EQ(crlf.r.fail, PrepFail::none);
        ASSERT_GT(crlf.r.parts, 2);
        // The long blocks are there whole, each one line.
        std::string all;
        for (auto &[name, content] : crlf.files)
            if (name[0] == 'F') all += content;
        for (const std::string &w : program) {
            if (w.size() < block_limit / 2) continue;
            EXPECT_NE(all.find("\r\n" + w + "\r\n"), std::string::npos);
        }

        for (std::string sep : {"\n", " \r\n", "mixed"}) {
            SCOPED_TRACE(sep == "\n" ? "LF" : sep);
            CaseDir in("other-" + std::to_string(razch) + "-" + std::to_string(sep.size()));
            Outputs other = prepare_here(joined(program, sep), razch);
            EXPECT_EQ(other.r.fail, PrepFail::none);
            EXPECT_EQ(other.r.parts, crlf.r.parts);
            EXPECT_EQ(other.listing, crlf.listing);
            ASSERT_EQ(other.files.size(), crlf.files.size());
            for (std::size_t i = 0; i < crlf.files.size(); i++) {
                EXPECT_EQ(other.files[i].first, crlf.files[i].first);
                EXPECT_TRUE(other.files[i].second == crlf.files[i].second)
                    << other.files[i].first << " differs";
            }
        }
    }
}

// 129 words of ten characters with G1: at a part size of 100, 12 parts.
Words twelve_parts() {
    Words w;
    char b[16];
    for (int i = 1; i < 130; i++) {
        snprintf(b, sizeof b, "N%03dG1X%03d", i, i);
        w.push_back(b);
    }
    return w;
}

TEST_F(TempDir, APartThatCannotBeWrittenLeavesNoPartOfTheSet) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(symlink("/dev/full", "F2"), 0);
    Outputs run = prepare_here(dos(twelve_parts()), 100);
    EXPECT_EQ(run.r.fail, PrepFail::write);
    EXPECT_EQ(run.r.error.object, "F2");
    EXPECT_EQ(run.r.error.err, ENOSPC);
    EXPECT_EQ(run.r.parts, 3);
    // No part of the set stays, nor "nacht": only the link it wrote through.
    EXPECT_EQ(dir_entries(), (Words{"F2", "prog.nc"}));
    // The listing up to the cut whose part could not be written.
    EXPECT_EQ(run.listing, (Words{"TX=11.000000 TY=0.000000 TZ=0.000000 \n",
                                  "X=11.000000 Y=0.000000 Z=0.000000 \n",
                                  "TX=22.000000 TY=0.000000 TZ=0.000000 \n"}));
}

TEST_F(TempDir, AnEarlierRunsPartsAreOverwrittenOnlyInTurn) {
    Outputs fresh;
    {
        CaseDir in("fresh");
        fresh = prepare_here(dos(twelve_parts()), 100);
    }
    ASSERT_EQ(fresh.r.parts, 12);
    {
        // Longer parts of an earlier run: each overwritten whole.
        CaseDir in("earlier");
        for (int k = 1; k <= 20; k++)
            write_file(part_name(k), std::string(5000, 'E'));
        Outputs again = prepare_here(dos(twelve_parts()), 100);
        EXPECT_EQ(again.r.parts, 12);
        EXPECT_EQ(again.listing, fresh.listing);
        for (auto &[name, content] : fresh.files)
            EXPECT_TRUE(read_file(name) == content) << name;
        EXPECT_EQ(read_file("F13"), std::string(5000, 'E'));
    }
    {
        // F3 cannot be opened: every earlier part stays as it was, and no
        // part of the new set is placed.
        CaseDir in("blocked");
        for (int k : {1, 2, 4, 5})
            write_file(part_name(k), "earlier run\r\n");
        fs::create_directory("F3");
        Outputs run = prepare_here(dos(twelve_parts()), 100);
        EXPECT_EQ(run.r.fail, PrepFail::part);
        EXPECT_EQ(run.r.error.object, "F3");
        EXPECT_EQ(run.r.error.err, EISDIR);
        EXPECT_EQ(dir_entries(), (Words{"F1", "F2", "F3", "F4", "F5", "prog.nc"}));
        EXPECT_EQ(read_file("F2"), "earlier run\r\n");
        EXPECT_EQ(read_file("F4"), "earlier run\r\n");
        EXPECT_EQ(read_file("F5"), "earlier run\r\n");
    }
}

// Lines split where a part's file has them.
Words lines_of(const std::string &text) {
    Words l;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t e = text.find("\r\n", i);
        if (e == std::string::npos) e = text.size();
        l.push_back(text.substr(i, e - i));
        i = e + 2;
    }
    return l;
}

// The "nacht" line of part k from the latest value of each letter up to the
// crossing block, read plainly block by block.
struct LatestValues {
    std::string text[6]; // X Y Z A B, and F as it stands

    void take(const std::string &block) {
        static const std::string letters = "XYZABF";
        for (std::size_t i = 0; i < block.size(); i++) {
            std::size_t slot = letters.find(block[i]);
            if (slot == std::string::npos) continue;
            std::size_t e = block.find_first_not_of("0123456789.-", i + 1);
            text[slot] = block.substr(i + 1, e == std::string::npos ? e : e - i - 1);
        }
    }
    std::string nacht(int k) const {
        std::string l = "N" + std::to_string(k);
        for (int i = 0; i < 5; i++) {
            char v[48];
            snprintf(v, sizeof v, "%c%.4f", "XYZAB"[i],
                     text[i].empty() ? 0.0 : atof(text[i].c_str()));
            l += v;
        }
        return text[5].empty() ? l : l + "F" + text[5];
    }
};

TEST_F(TempDir, PartsAndTheirValuesAreThoseOfTheBlocksWhereverTheWritersBatchesEnd) {
    // Some megabytes, several of the writer's batches: blocks that stand as
    // they are and blocks whose words are joined cross the batches' ends,
    // and A and F are set seldom, so that a cut takes them from a batch
    // long handed on.
    Words program = {"%", "N1G90G17G1"};
    char b[96];
    for (int n = 2; n < 260000; n++) {
        if (n % 90001 == 0)
            snprintf(b, sizeof b, "N%dA%d.5", n, n % 360);
        else if (n % 70001 == 0)
            snprintf(b, sizeof b, "N%dF%d", n, 100 + n % 400);
        else if (n % 3 == 0)
            snprintf(b, sizeof b, "N%d X%d.%d  Y-%d", n, n % 1000, n % 10, n % 700);
        else
            snprintf(b, sizeof b, "N%dX%d.%dY-%d.%dZ%d", n, n % 1000, n % 10, n % 700, n % 3,
                     n % 5);
        program.push_back(b);
    }
    program.push_back("M30");
    std::string text = dos(program);
    Words blocks = model_blocks(text);
    for (int32_t razch : {2000, 64000}) {
        SCOPED_TRACE(razch);
        CaseDir in("size-" + std::to_string(razch));
        Outputs run = prepare_here(text, razch);
        ASSERT_EQ(run.r.fail, PrepFail::none);
        ASSERT_GT(run.r.parts, 50);
        Words nacht = lines_of(file_of(run, "nacht"));
        ASSERT_EQ(nacht.size(), static_cast<std::size_t>(run.r.parts - 1));
        // Every part but the first opens with W set back, every part but the
        // last closes with a G9 block and W: between them stand the blocks,
        // all of them in turn, the part's first one the cut's crossing block.
        std::size_t next = 0; // the block the part's first should be
        LatestValues latest;
        for (int k = 1; k <= run.r.parts; k++) {
            SCOPED_TRACE(k);
            Words l = lines_of(file_of(run, part_name(k)));
            if (k > 1) {
                ASSERT_FALSE(l.empty());
                EXPECT_EQ(l.front(), "N1W10.000");
                l.erase(l.begin());
            }
            if (k < run.r.parts) {
                ASSERT_GE(l.size(), 2u);
                EXPECT_EQ(l.back(), "N1W11.000");
                EXPECT_NE(l[l.size() - 2].find("G9"), std::string::npos);
                l.resize(l.size() - 2);
            }
            for (std::size_t j = 0; j < l.size(); j++, next++) {
                ASSERT_LT(next, blocks.size());
                ASSERT_EQ(l[j], blocks[next]) << "block " << j;
                latest.take(blocks[next]);
                if (j == 0 && k > 1) {
                    EXPECT_EQ(nacht[k - 2], latest.nacht(k));
                }
            }
        }
        EXPECT_EQ(next, blocks.size());
    }
}

} // namespace
