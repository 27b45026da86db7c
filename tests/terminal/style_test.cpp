// The presenter's pure mappings: PC attributes to terminal colours, cell codes
// to glyphs.
#include <gtest/gtest.h>

#include "platform/terminal.h"

namespace {

// Each PC colour number is tried in both halves of the attribute byte: c = 1 gives 0x01 and 0x10,
// and TC_BLUE is expected as the foreground of the first and the background of the second. The
// numbers differ because the PC keeps blue in bit 0 and red in bit 2.
TEST(TerminalStyle, PcColourOrderToTerminalColours) {
    // PC: black, blue, green, cyan, red, magenta, brown, light grey.
    const int expect[8] = {TC_BLACK, TC_BLUE,    TC_GREEN,  TC_CYAN,
                           TC_RED,   TC_MAGENTA, TC_YELLOW, TC_WHITE};
    for (int c = 0; c < 8; c++) {
        // Dark colours must come out the same at every colour count; only bright ones depend on
        // it.
        for (int colors : {8, 16, 256}) {
            TermStyle fg = terminal_style(static_cast<uint8_t>(c), colors);
            TermStyle bg = terminal_style(static_cast<uint8_t>(c << 4), colors);
            EXPECT_EQ(expect[c], fg.fg) << "pc " << c << ", " << colors << " colours";
            EXPECT_EQ(expect[c], bg.bg) << "pc " << c << ", " << colors << " colours";
        }
    }
}

// The values in want are foreground, background, bold, blink, reverse. Attribute 0x1E splits into
// background 1 (blue) and foreground 0xE, which is brown (6) plus the bright bit (8). With 16 or
// more colours that bit adds 8 to the colour; with 8 it turns into bold.
TEST(TerminalStyle, AttributeTable) {
    struct {
        uint8_t attr;
        int colors;
        TermStyle want;
    } cs[] = {
        {0x07, 256, {TC_WHITE, TC_BLACK, false, false, false}},
        {0x1E, 256, {TC_YELLOW + 8, TC_BLUE, false, false, false}}, // yellow on blue
        {0x1E, 16, {TC_YELLOW + 8, TC_BLUE, false, false, false}},
        {0x1E, 8, {TC_YELLOW, TC_BLUE, true, false, false}}, // bold stands for bright
        {0x0F, 8, {TC_WHITE, TC_BLACK, true, false, false}},
        {0x70, 256, {TC_BLACK, TC_WHITE, false, false, false}},
        {0xCF, 256, {TC_WHITE + 8, TC_RED, false, true, false}}, // bit 7 blinks, bg stays dark
        {0xCF, 8, {TC_WHITE, TC_RED, true, true, false}},
        {0x4E, 256, {TC_YELLOW + 8, TC_RED, false, false, false}},
        // Without colours: lighter background than foreground is reverse video.
        {0x70, 2, {-1, -1, false, false, true}},
        {0x07, 2, {-1, -1, false, false, false}},
        {0x1F, 2, {-1, -1, true, false, false}},
        {0x8F, 0, {-1, -1, true, true, false}},
    };
    for (const auto &c : cs) {
        TermStyle s = terminal_style(c.attr, c.colors);
        // The cast to int makes the attribute print as a number, since a uint8_t streams as a
        // character. std::dec resets the base for the colour count.
        SCOPED_TRACE(testing::Message() << "attr " << std::hex << int(c.attr) << std::dec << ", "
                                        << c.colors << " colours");
        EXPECT_EQ(c.want.fg, s.fg);
        EXPECT_EQ(c.want.bg, s.bg);
        EXPECT_EQ(c.want.bold, s.bold);
        EXPECT_EQ(c.want.blink, s.blink);
        EXPECT_EQ(c.want.reverse, s.reverse);
    }
}

// Codes below a space and from 0x7F to 0x9F are controls that a terminal obeys instead of drawing,
// so one of them in a cell could upset the whole screen.
TEST(TerminalGlyph, NoCodeShowsAsAControlCharacter) {
    for (int c = 0; c < 256; c++) {
        char32_t g = terminal_glyph(static_cast<uint8_t>(c));
        EXPECT_GE(g, U' ') << "code " << c;
        EXPECT_FALSE(g >= 0x7F && g <= 0x9F) << "code " << c;
    }
}

TEST(TerminalGlyph, PcGlyphs) {
    struct {
        uint8_t code;
        char32_t glyph;
    } cs[] = {
        {0, U' '},       {1, U'\u263A'},  {7, U'\u2022'},  {13, U'\u266A'}, {17, U'\u25C4'},
        {24, U'\u2191'}, {25, U'\u2193'}, {26, U'\u2192'}, {27, U'\u2190'}, {127, U'\u2302'},
        {'A', U'A'},     {0x80, U'А'},    {0xAF, U'п'},    {0xE0, U'р'},    {0xF1, U'ё'},
        {0xC9, U'╔'},    {0xCD, U'═'},    {0xB3, U'│'},    {0xDB, U'█'},    {0xFF, U'\u00A0'},
    };
    // Both sides are compared as integers, so a mismatch is reported as code point numbers.
    for (const auto &c : cs)
        EXPECT_EQ(static_cast<uint32_t>(c.glyph), static_cast<uint32_t>(terminal_glyph(c.code)))
            << "code " << int(c.code);
}

} // namespace
