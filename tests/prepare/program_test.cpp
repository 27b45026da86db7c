// A real milling program (tests/prepare/data/3d_chips.ngc, GPL, from the
// LinuxCNC sample programs) cut at the smallest part size: nothing lost,
// every cut where the count crosses, and a restart program built from it.
#include <filesystem>

#include "cli/demo.h"
#include "link/line.h"
#include "prep_fixture.h"
#include "prepare/prepare.h"

using namespace prep_test;

namespace {

Words words_of(const std::string &text) {
    Words w;
    std::string cur;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            if (!cur.empty()) w.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}

// The build copies the program beside the test binary, so the binary finds it
// wherever and however it is run.
std::string fixture() {
    std::filesystem::path path =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "data/3d_chips.ngc";
    std::string text = read_file(path);
    EXPECT_FALSE(text.empty()) << path;
    return text;
}

TEST_F(TempDir, ARealProgramIsCutWithoutLossWhereTheCountCrosses) {
    std::string program = fixture();
    write_file("3d_chips.ngc", program);
    Words input = model_blocks(program);
    PrepResult r = prepare_program("3d_chips.ngc", "10", 2000);
    ASSERT_EQ(r.fail, PrepFail::none);
    ASSERT_GT(r.parts, 5);
    EXPECT_EQ(read_file("cikl"), std::to_string(r.parts) + "\r\n");
    Words nacht = words_of(read_file("nacht"));
    ASSERT_EQ(nacht.size(), static_cast<std::size_t>(r.parts - 1));

    Words joined;
    std::vector<std::size_t> first_of_part; // index into input of each part's first word
    for (int k = 1; k <= r.parts; k++) {
        std::string text = read_file("F" + std::to_string(k));
        // Every line ends with CR LF.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
                  std::count(text.begin(), text.end(), '\r'));
        Words w = words_of(text);
        // The blocks added at the cuts: the start block, the closing and W blocks.
        if (k > 1 && !w.empty() && w.front() == "N1W10.000") w.erase(w.begin());
        if (k < r.parts && w.size() >= 2 && w.back() == "N1W11.000") {
            EXPECT_NE(w[w.size() - 2].find("G9"), std::string::npos) << "F" << k;
            w.resize(w.size() - 2);
        }
        first_of_part.push_back(joined.size());
        joined.insert(joined.end(), w.begin(), w.end());
        if (k > 1) {
            EXPECT_EQ(nacht[k - 2].rfind("N" + std::to_string(k) + "X", 0), 0u);
        }
    }
    EXPECT_EQ(joined, input);

    // Each part counts its own words and the next part's first word (the
    // crossing word): the count passes 2000 there and not before.
    for (int k = 1; k < r.parts; k++) {
        std::size_t from = first_of_part[k - 1] + (k > 1 ? 1 : 0), cross = first_of_part[k];
        long sum = 0;
        for (std::size_t i = from; i < cross; i++)
            sum += static_cast<long>(input[i].size());
        EXPECT_LE(sum, 2000) << "F" << k;
        EXPECT_GT(sum + static_cast<long>(input[cross].size()), 2000) << "F" << k;
    }
}

// The outputs of a preparation in the form of the expected files.
std::string outputs(int parts) {
    std::string all;
    std::vector<std::string> names;
    for (int k = 1; k <= parts; k++)
        names.push_back("F" + std::to_string(k));
    for (const char *n : {"nacht", "cikl", "ciklf"})
        names.push_back(n);
    for (const std::string &n : names) {
        std::string c = read_file(n);
        all += "== " + n + " " + std::to_string(c.size()) + "\n" + c;
    }
    return all;
}

TEST_F(TempDir, TheRealProgramAndTheDemoSamplesGiveTheExpectedPartsByteForByte) {
    std::vector<std::pair<std::string, std::string>> programs = {{"3d_chips", fixture()}};
    for (const DemoSample &s : demo_samples())
        programs.emplace_back(s.name, dos(s.lines));
    std::filesystem::path dir =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "data/expected";
    for (const auto &[name, text] : programs) {
        for (auto [razch, size] : {std::pair{2000, "2k"}, std::pair{7000, "8k"}}) {
            SCOPED_TRACE(name + " " + size);
            std::string expected = read_file(dir / (name + "." + size));
            ASSERT_FALSE(expected.empty());
            {
                // As written, with spaces.
                CaseDir in(name + "-" + size);
                write_file("prog.nc", text);
                PrepResult r = prepare_program("prog.nc", "10", razch);
                ASSERT_EQ(r.fail, PrepFail::none);
                EXPECT_TRUE(outputs(r.parts) == expected);
            }
            {
                // Rewritten one block a line, without spaces: the same.
                CaseDir in(name + "-" + size + "-blocks");
                write_file("prog.nc", dos(model_blocks(text)));
                PrepResult r = prepare_program("prog.nc", "10", razch);
                ASSERT_EQ(r.fail, PrepFail::none);
                EXPECT_TRUE(outputs(r.parts) == expected);
            }
        }
    }
}

TEST_F(TempDir, ARestartProgramFromTheRealProgram) {
    write_file("3d_chips.ngc", fixture());
    ASSERT_EQ(prepare_program("3d_chips.ngc", "10", 2000).fail, PrepFail::none);
    Words nacht = words_of(read_file("nacht"));
    ProdResult r = restart_program("3", "N", "XYZ", "10");
    ASSERT_EQ(r.fail, ProdFail::none);
    Words prodol = words_of(read_file("prodol"));
    Words f1 = words_of(read_file("F1"));
    // The head of f1 up to the first block with G1: N110G1Z-27.372F225.
    auto g1 = std::find(f1.begin(), f1.end(), "N110G1Z-27.372F225");
    ASSERT_NE(g1, f1.end());
    std::size_t m = static_cast<std::size_t>(g1 - f1.begin()) - 1;
    ASSERT_EQ(prodol.size(), m + 3);
    EXPECT_TRUE(std::equal(f1.begin(), g1, prodol.begin()));
    EXPECT_EQ(prodol[m + 1], "N" + std::to_string(3 + m) + "W11.0000");
    // The approach to where part 3 begins, with its feed.
    std::string at = nacht[1].substr(2); // after "N3"
    std::string feed = at.substr(at.find('F'));
    std::string axes = at.substr(0, at.find('F'));
    EXPECT_EQ(prodol[m + 2], "N" + std::to_string(4 + m) + "G28G1G9" + axes + feed);
}

} // namespace
