// The command line: options over environment over defaults, and every way a
// command line can be wrong.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cmdline.h"

namespace {

// One run of the parser: the arguments after the program's name, and the environment as a map in
// place of the real one, so a test does not depend on the variables of the shell that starts it.
// Calling the object parses what the two fields hold at that moment, so a test may change them and
// call again.
struct Args {
    std::vector<std::string> args;
    std::map<std::string, std::string> vars;
    Args(std::vector<std::string> a = {}, std::map<std::string, std::string> v = {})
        : args(std::move(a)), vars(std::move(v)) {}
    // The argument pointers borrow from the strings in args and live only for the call. Most tests
    // call a temporary Args and read the result after it is gone, so the result must own its text
    // rather than point into args or vars.
    CmdLineResult operator()() const {
        // The program's name takes slot 0, so an empty args gives a count of 1. No null pointer
        // closes the array, unlike main's argv, so the parser has to stop by the count.
        std::vector<const char *> argv{"nclnk"};
        for (const std::string &a : args)
            argv.push_back(a.c_str());
        return parse_cmdline(static_cast<int>(argv.size()), argv.data(),
                             [this](const char *name) -> const char * {
                                 // The lookup answers as getenv does: null for a name not in the
                                 // map, but a pointer to an empty string for a name set to "". The
                                 // parser sees the two cases apart.
                                 auto it = vars.find(name);
                                 return it == vars.end() ? nullptr : it->second.c_str();
                             });
    }
};

TEST(CmdLine, NoArgumentsGiveTheDefaults) {
    CmdLineResult r = Args{}();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.opts.com1, "/dev/ttyS0");
    EXPECT_EQ(r.opts.com2, "/dev/ttyS1");
    EXPECT_EQ(r.opts.time_scale, 1.0);
    EXPECT_EQ(r.opts.trace, "");
    EXPECT_FALSE(r.opts.demo || r.opts.help || r.opts.version);
    EXPECT_EQ(r.opts.prepare, "");
    // -1 stands for no size given; 0 would not do, being the index of 2K.
    EXPECT_EQ(r.opts.part_size, -1);
}

TEST(CmdLine, EachOption) {
    // Both ways to give a value are mixed here: --com1 takes the next argument, --com2 has it
    // joined by '='. 0.25 is exact in binary, so plain equality holds.
    CmdLineResult r = Args{{"--com1", "/dev/ttyUSB0", "--com2=/dev/pts/7", "--time-scale", "0.25",
                            "--trace", "t.log", "--demo"}}();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.opts.com1, "/dev/ttyUSB0");
    EXPECT_EQ(r.opts.com2, "/dev/pts/7");
    EXPECT_EQ(r.opts.time_scale, 0.25);
    EXPECT_EQ(r.opts.trace, "t.log");
    EXPECT_TRUE(r.opts.demo);

    // The value -12.5 begins with a dash, yet after --w it must be taken as the value and not as
    // another option.
    r = Args{{"--prepare", "part.nc", "--w", "-12.5", "--part-size", "16K"}}();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.opts.prepare, "part.nc");
    EXPECT_FALSE(r.opts.verbose);
    // The value is kept twice, as the text typed and as the number read from it.
    EXPECT_EQ(r.opts.w, "-12.5");
    EXPECT_EQ(r.opts.w_value, -12.5);
    EXPECT_EQ(r.opts.part_size, 3);
    // The extra parentheses are needed: braces do not shield commas from the preprocessor, which
    // would split the expression into several macro arguments.
    EXPECT_TRUE((Args{{"--prepare", "part.nc", "--verbose", "--w", "1"}}().opts.verbose));
}

TEST(CmdLine, PartSizesLatinOrCyrillicK) {
    // The index is the number of doublings from 2K: 16K is 2K doubled three times, so 3. A
    // Cyrillic К takes two bytes in UTF-8, so the suffix cannot be matched as a single char;
    // either case is accepted in both alphabets.
    const struct {
        const char *text;
        int index;
    } cases[] = {{"2K", 0}, {"4k", 1}, {"8К", 2}, {"16к", 3}, {"32K", 4}, {"64К", 5}};
    for (auto c : cases) {
        CmdLineResult r = Args{{"--prepare", "p", "--w", "0", "--part-size", c.text}}();
        ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
        EXPECT_EQ(r.opts.part_size, c.index) << c.text;
    }
}

TEST(CmdLine, TimeScaleValues) {
    // Both ends of the range, 0 and 1000, are allowed. A plus sign, an exponent and a missing
    // leading zero are accepted too, and the result must equal the compiler's own reading of the
    // literal exactly.
    const struct {
        const char *text;
        double value;
    } good[] = {{"0", 0},        {"1", 1},    {"2.5", 2.5},   {"+3", 3},
                {"1e-3", 0.001}, {".5", 0.5}, {"1000", 1000}, {"1e3", 1000}};
    for (auto c : good) {
        CmdLineResult r = Args{{"--time-scale", c.text}}();
        ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
        EXPECT_EQ(r.opts.time_scale, c.value) << c.text;
    }
}

TEST(CmdLine, EnvironmentFillsInWhatTheOptionsLeaveOut) {
    Args run{{},
             {{"NCLNK_COM1", "/dev/ttyUSB1"},
              {"NCLNK_COM2", "/dev/ttyUSB2"},
              {"NCLNK_TIME_SCALE", "0"}}};
    CmdLineResult r = run();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.opts.com1, "/dev/ttyUSB1");
    EXPECT_EQ(r.opts.com2, "/dev/ttyUSB2");
    EXPECT_EQ(r.opts.time_scale, 0.0);

    // The variables stay set for the second run, so com1 now comes from the option while com2
    // still comes from the environment.
    run.args = {"--com1", "/dev/a", "--time-scale", "2"};
    run.vars["NCLNK_TIME_SCALE"] = "bad"; // not looked at: the option wins
    r = run();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.opts.com1, "/dev/a");
    EXPECT_EQ(r.opts.com2, "/dev/ttyUSB2");
    EXPECT_EQ(r.opts.time_scale, 2.0);

    // An option given an empty value, as in --com1=, is an error, whereas an empty variable falls
    // back to the default.
    r = Args{{}, {{"NCLNK_COM1", ""}}}(); // empty counts as unset
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.opts.com1, "/dev/ttyS0");
}

TEST(CmdLine, BadCommandLines) {
    // Rows about one bad value also give the options it depends on: 3K comes with --prepare and
    // --w, so the size is what gets reported. A bad time scale is blamed on its source, the option
    // or the variable. The nan rows matter because a NaN compares false with both bounds, so a
    // test for below 0 or above 1000 would let it through.
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> vars;
        const char *error;
    } cases[] = {
        {{"--bogus"}, {}, "nclnk: unknown option '--bogus'"},
        {{"-x"}, {}, "nclnk: unknown option '-x'"},
        {{"--bogus=1"}, {}, "nclnk: unknown option '--bogus'"},
        {{"stray"}, {}, "nclnk: unexpected argument 'stray'"},
        {{"--com1"}, {}, "nclnk: option '--com1' needs a value"},
        {{"--com1="}, {}, "nclnk: --com1: empty value"},
        {{"--trace", ""}, {}, "nclnk: --trace: empty value"},
        {{"--demo=yes"}, {}, "nclnk: option '--demo' takes no value"},
        {{"--help=1"}, {}, "nclnk: option '--help' takes no value"},
        {{"--time-scale", "fast"},
         {},
         "nclnk: --time-scale: 'fast' is not a number from 0 to 1000"},
        {{"--time-scale", "-1"}, {}, "nclnk: --time-scale: '-1' is not a number from 0 to 1000"},
        {{"--time-scale", "1x"}, {}, "nclnk: --time-scale: '1x' is not a number from 0 to 1000"},
        {{"--time-scale", "inf"}, {}, "nclnk: --time-scale: 'inf' is not a number from 0 to 1000"},
        {{"--time-scale", "nan"}, {}, "nclnk: --time-scale: 'nan' is not a number from 0 to 1000"},
        {{"--time-scale", ""}, {}, "nclnk: --time-scale: '' is not a number from 0 to 1000"},
        {{"--time-scale", "1000.5"},
         {},
         "nclnk: --time-scale: '1000.5' is not a number from 0 to 1000"},
        {{"--time-scale", "1e12"},
         {},
         "nclnk: --time-scale: '1e12' is not a number from 0 to 1000"},
        {{"--time-scale=-0.001"},
         {},
         "nclnk: --time-scale: '-0.001' is not a number from 0 to 1000"},
        {{"--time-scale", "-nan"},
         {},
         "nclnk: --time-scale: '-nan' is not a number from 0 to 1000"},
        {{"--time-scale", "infinity"},
         {},
         "nclnk: --time-scale: 'infinity' is not a number from 0 to 1000"},
        {{},
         {{"NCLNK_TIME_SCALE", "3e11"}},
         "nclnk: NCLNK_TIME_SCALE: '3e11' is not a number from 0 to 1000"},
        {{},
         {{"NCLNK_TIME_SCALE", "nan"}},
         "nclnk: NCLNK_TIME_SCALE: 'nan' is not a number from 0 to 1000"},
        {{},
         {{"NCLNK_TIME_SCALE", "slow"}},
         "nclnk: NCLNK_TIME_SCALE: 'slow' is not a number from 0 to 1000"},
        {{"--prepare", "p", "--w", "ten"}, {}, "nclnk: --w: 'ten' is not a number"},
        {{"--prepare", "p"}, {}, "nclnk: --prepare needs --w VALUE"},
        {{"--w", "1"}, {}, "nclnk: --w is for --prepare, --plot or --restart only"},
        {{"--part-size", "2K"}, {}, "nclnk: --part-size is for --prepare or --plot only"},
        {{"-o", "x.svg"}, {}, "nclnk: -o is for --plot only"},
        {{"--prepare", "p", "--w", "1", "--plot", "p"}, {}, "nclnk: --prepare and --plot go apart"},
        {{"--plot"}, {}, "nclnk: option '--plot' needs a value"},
        {{"--verbose"}, {}, "nclnk: --verbose is for --prepare only"},
        {{"--prepare", "p", "--w", "1", "--verbose=yes"},
         {},
         "nclnk: option '--verbose' takes no value"},
        {{"--prepare", "p", "--w", "0", "--part-size", "3K"},
         {},
         "nclnk: --part-size: '3K' is none of 2K, 4K, 8K, 16K, 32K, 64K"},
        {{"--prepare", "p", "--w", "0", "--part-size", "2"},
         {},
         "nclnk: --part-size: '2' is none of 2K, 4K, 8K, 16K, 32K, 64K"},
        {{"--restart", "N120"}, {}, "nclnk: --restart needs --w VALUE"},
        {{"--restart", "3", "--w", "1", "--approach", "yx"},
         {},
         "nclnk: --approach: 'yx' is none of XYZ, XY, XZ, YZ"},
        {{"--approach", "XY"}, {}, "nclnk: --approach is for --restart only"},
        {{"--zero"}, {}, "nclnk: --zero is for --restart only"},
        {{"--zero=1", "--restart", "3", "--w", "1"}, {}, "nclnk: option '--zero' takes no value"},
        {{"--restart", "3", "--w", "1", "--prepare", "p"},
         {},
         "nclnk: --restart goes apart from --prepare, --plot and --journal"},
        {{"--restart", "3", "--w", "1", "--part-size", "2K"},
         {},
         "nclnk: --part-size is for --prepare or --plot only"},
    };
    for (const auto &c : cases) {
        CmdLineResult r = Args{c.args, c.vars}();
        // The expected message labels the row in a failure, and EXPECT lets the remaining rows
        // run.
        EXPECT_FALSE(r.ok) << c.error;
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(CmdLine, RestartTakesItsAnswersAsTheQuestionsDo) {
    CmdLineResult r = Args{{"--restart", "L35", "--w=-2.5", "--approach", "XZ", "--zero"}}();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.opts.restart, "L35");
    EXPECT_EQ(r.opts.w, "-2.5");
    EXPECT_EQ(r.opts.approach, "XZ");
    EXPECT_TRUE(r.opts.zero);
    r = Args{{"--restart", "7", "--w", "10"}}();
    ASSERT_TRUE(r.ok) << r.error;
    // Both answers may be left out: an empty approach means none was given, which no valid choice
    // of axes can be confused with.
    EXPECT_EQ(r.opts.approach, "");
    EXPECT_FALSE(r.opts.zero);
}

TEST(CmdLine, HelpAndVersionEndTheParsingWhereTheyStand) {
    // Parsing stops at --help, so the unknown option after it is never reported; in the reverse
    // order below, the unknown option is met first and fails.
    CmdLineResult r = Args{{"--help", "--bogus"}}();
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.opts.help);
    r = Args{{"-V"}}();
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.opts.version);
    r = Args{{"--bogus", "--help"}}();
    EXPECT_FALSE(r.ok);
    // Help also comes before the environment is checked: this variable alone would make the
    // command line fail.
    r = Args{{"-h"}, {{"NCLNK_TIME_SCALE", "bad"}}}();
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.opts.help);
}

TEST(CmdLine, HelpListsEveryOptionAndVariableOnALineOfItsOwn) {
    std::string help = cmdline_help();
    const char *items[] = {
        "--com1 PATH",    "--com2 PATH",     "--time-scale F",   "--trace FILE", "--demo",
        "--prepare FILE", "--w VALUE",       "--part-size SIZE", "--verbose",    "--help",
        "--version",      "--restart WHERE", "--approach AXES",  "--zero",       "NCLNK_COM1",
        "NCLNK_COM2",     "NCLNK_TIME_SCALE"};
    std::istringstream in(help);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        // The size counts bytes, which equals columns as long as the help is plain ASCII.
        EXPECT_LE(l.size(), 80u) << l;
        lines.push_back(l);
    }
    for (const char *item : items) {
        int n = 0;
        // Only lines indented by two spaces count, so an option named in unindented text does not
        // disturb the total. A count of 0 means the item is missing, 2 that it is listed or
        // mentioned twice.
        for (const std::string &l : lines)
            if (l.rfind("  ", 0) == 0 && l.find(item) != std::string::npos) n++;
        EXPECT_EQ(n, 1) << item;
    }
    // Checked apart from the lines, since getline gives the same last line with or without its
    // newline.
    EXPECT_EQ(help.back(), '\n');
    EXPECT_EQ(cmdline_usage().rfind("usage: nclnk ", 0), 0u);
    // The literals are joined at compile time, so NCLNK_VERSION must be a string literal. An empty
    // one would still pass here, hence the check that follows.
    EXPECT_EQ(cmdline_version(), "nclnk " NCLNK_VERSION "\n");
    EXPECT_NE(std::string(NCLNK_VERSION), "");
}

} // namespace
