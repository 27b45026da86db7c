// The checked bytes of a part program: line ends of every kind, the bytes
// refused, and reads that end anywhere, a CR at a read's end included.
#include <gtest/gtest.h>

#include <string>

#include "prepare/text_check.h"

using namespace std::string_literals;

namespace {

struct Case {
    const char *what;
    std::string in;
    std::string out; // what the reader gets
    LineEnds ends;
    uint64_t line_ends;
    uint64_t bad_line = 0;
    unsigned char bad_byte = 0;
};

std::string times(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

std::string drain(CheckedSource &c, std::size_t n) {
    std::string got;
    std::string buf(n, '\0');
    for (std::size_t r; (r = c.read(buf.data(), n).value_or(0)) > 0;)
        got.append(buf, 0, r);
    return got;
}

TEST(CheckedSource, LineEndsAndRefusedBytesAtEveryReadSize) {
    const Case cases[] = {
        {"CR LF", "N1\r\nN2\r\n", "N1\r\nN2\r\n", {true, false, false}, 2},
        {"LF", "N1\nN2\n", "N1\nN2\n", {false, true, false}, 2},
        {"CR alone ends a line as LF",
         "N1G0X0Y0\rN2G1X1Y1\rN3G1X2Y2\r",
         "N1G0X0Y0\nN2G1X1Y1\nN3G1X2Y2\n",
         {false, false, true},
         3},
        {"mixed", "A\r\nB\nC\rD", "A\r\nB\nC\nD", {true, true, true}, 3},
        {"CR CR LF: a lone CR, then a pair", "A\r\r\nB", "A\n\r\nB", {true, false, true}, 2},
        {"a CR at the very end", "A\r", "A\n", {false, false, true}, 1},
        {"TAB VT FF and code page 866 letters pass",
         "N1\tX1\v\f\x8D\xE0\r\n",
         "N1\tX1\v\f\x8D\xE0\r\n",
         {true, false, false},
         1},
        {"0x1A ends the program: what follows is not looked at",
         "N1\r\n\x1A\x00\x01rest"s,
         "N1\r\n\x1A",
         {true, false, false},
         1},
        {"NUL inside a line", "N1\r\nN2X\0Y\r\n"s, "N1\r\nN2X", {true, false, false}, 1, 2, 0x00},
        {"a control byte on a CR-only line",
         "A\rB\rC\x01"s,
         "A\nB\nC",
         {false, false, true},
         2,
         3,
         0x01},
        {"DEL", "\x7F", "", {}, 0, 1, 0x7F},
        {"ESC", "N1\n\x1B[2J", "N1\n", {false, true, false}, 1, 2, 0x1B},
        // Texts long enough to be checked 64 bytes at a time, with what the
        // steps must not miss at and across their edges.
        {"CR LF pairs across the 64-byte steps",
         times(std::string(63, 'A') + "\r\n", 5),
         times(std::string(63, 'A') + "\r\n", 5),
         {true, false, false},
         5},
        {"an LF alone among long CR LF lines",
         times(std::string(70, 'B') + "\r\n", 3) + std::string(70, 'C') + "\n" +
             times(std::string(70, 'B') + "\r\n", 2),
         times(std::string(70, 'B') + "\r\n", 3) + std::string(70, 'C') + "\n" +
             times(std::string(70, 'B') + "\r\n", 2),
         {true, true, false},
         6},
        {"a CR alone as the 64th byte",
         std::string(63, 'A') + "\r" + std::string(100, 'B') + "\r\n",
         std::string(63, 'A') + "\n" + std::string(100, 'B') + "\r\n",
         {true, false, true},
         2},
        {"a refused byte after long lines",
         times(std::string(40, 'A') + "\r\n", 5) + "X\x01Y\r\n",
         times(std::string(40, 'A') + "\r\n", 5) + "X",
         {true, false, false},
         5,
         6,
         0x01},
        {"0x1A after long lines",
         times(std::string(40, 'A') + "\n", 4) + "\x1A\x00" + std::string(100, 'Z'),
         times(std::string(40, 'A') + "\n", 4) + "\x1A",
         {false, true, false},
         4},
    };
    for (const Case &c : cases)
        for (std::size_t most : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64},
                                 std::size_t{100}, std::size_t{4096}})
            for (std::size_t n : {std::size_t{2}, std::size_t{5}, std::size_t{4096}}) {
                SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(most) + " into " +
                             std::to_string(n));
                MemorySource m(c.in, most);
                CheckedSource s(m);
                EXPECT_EQ(drain(s, n), c.out);
                EXPECT_EQ(s.ends.crlf, c.ends.crlf);
                EXPECT_EQ(s.ends.lf, c.ends.lf);
                EXPECT_EQ(s.ends.cr, c.ends.cr);
                EXPECT_EQ(s.line_ends, c.line_ends);
                EXPECT_EQ(s.bad_line, c.bad_line);
                EXPECT_EQ(s.bad_byte, c.bad_byte);
            }
}

TEST(CheckedSource, TheListingNamesTheKindsFound) {
    EXPECT_EQ(line_ends_text({true, false, false}, " и "), "CR LF");
    EXPECT_EQ(line_ends_text({false, false, true}, " и "), "CR");
    EXPECT_EQ(line_ends_text({true, false, true}, " и "), "CR LF и CR");
    EXPECT_EQ(line_ends_text({true, true, true}, " and "), "CR LF, LF and CR");
    EXPECT_FALSE((LineEnds{true, false, false}.notable()));
    EXPECT_FALSE((LineEnds{false, true, false}.notable()));
    EXPECT_TRUE((LineEnds{true, true, false}.notable()));
    EXPECT_TRUE((LineEnds{false, false, true}.notable()));
}

} // namespace
