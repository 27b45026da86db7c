// How the PC's cells show on a terminal: glyphs, colours and attributes.
#include "platform/term_cells.h"

#include <cwchar>

#include "platform/cp866.h"
#include "platform/terminal.h"

static_assert(COLOR_BLACK == TC_BLACK && COLOR_RED == TC_RED && COLOR_GREEN == TC_GREEN &&
              COLOR_YELLOW == TC_YELLOW && COLOR_BLUE == TC_BLUE && COLOR_MAGENTA == TC_MAGENTA &&
              COLOR_CYAN == TC_CYAN && COLOR_WHITE == TC_WHITE);

TermStyle terminal_style(uint8_t attr, int colors) {
    // PC order: black, blue, green, cyan, red, magenta, brown, light grey.
    static constexpr int pc[8] = {TC_BLACK, TC_BLUE,    TC_GREEN,  TC_CYAN,
                                  TC_RED,   TC_MAGENTA, TC_YELLOW, TC_WHITE};
    int fg = attr & 7, bg = (attr >> 4) & 7;
    bool bright = attr & 0x08;
    TermStyle s{pc[fg], pc[bg], false, (attr & 0x80) != 0, false};
    if (colors >= 16) {
        if (bright) s.fg += 8;
    } else if (colors >= 8) {
        s.bold = bright;
    } else {
        s.fg = s.bg = -1;
        s.bold = bright;
        s.reverse = bg > fg;
    }
    return s;
}

char32_t terminal_glyph(uint8_t code) {
    return code == 0 ? U' ' : cp866::to_unicode[code];
}

namespace {

// ASCII stand-ins for a terminal whose character set lacks a glyph.
wchar_t fallback(uint8_t code) {
    if (code >= 0x20 && code < 0x7F) return code;
    if (code == 0xB3 || code == 0xBA) return L'|';
    if (code == 0xC4 || code == 0xCD) return L'-';
    if ((code >= 0xB0 && code <= 0xB2) || (code >= 0xDB && code <= 0xDF)) return L'#';
    if (code >= 0xB4 && code <= 0xDA) return L'+';
    return code == 0 || code == 0xFF ? L' ' : L'?';
}

} // namespace

void cell_tables(CellTables *t) {
    for (int c = 0; c < 256; c++) {
        wchar_t g = static_cast<wchar_t>(terminal_glyph(static_cast<uint8_t>(c)));
        t->glyph[c] = wcwidth(g) == 1 ? g : fallback(static_cast<uint8_t>(c));
    }
    t->colors = 0;
    // Pair numbers: 1 + fg + fgs * bg while the terminal has a pair for every
    // one of them beside pair 0, which then stays the terminal's own colours
    // (the reset after each update is shorter). With exactly 8 x 8 pairs (the
    // Linux console, screen, xterm, tmux, rxvt) pair 0 must serve too: it is
    // light grey on black, and black on black takes its number.
    bool pair0 = false;
    if (has_colors() && start_color() == OK) {
        if (COLORS >= 16 && COLOR_PAIRS > 16 * 8) {
            t->colors = 16;
        } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
            t->colors = 8;
            pair0 = COLOR_PAIRS == 8 * 8;
        }
        if (t->colors && !pair0)
            use_default_colors();
        else if (pair0)
            assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    }
    int fgs = t->colors;
    auto pair_of = [&](int fg, int bg) {
        if (!pair0) return 1 + fg + fgs * bg;
        int p = fg + 8 * bg;
        return p == TC_WHITE ? 0 : p == 0 ? TC_WHITE : p;
    };
    if (t->colors)
        for (int bg = 0; bg < 8; bg++)
            for (int fg = 0; fg < fgs; fg++)
                if (int p = pair_of(fg, bg); p != 0)
                    init_pair(static_cast<short>(p), static_cast<short>(fg),
                              static_cast<short>(bg));
    for (int a = 0; a < 256; a++) {
        TermStyle s = terminal_style(static_cast<uint8_t>(a), t->colors);
        t->attrs[a] = (s.bold ? A_BOLD : 0) | (s.blink ? A_BLINK : 0) | (s.reverse ? A_REVERSE : 0);
        t->pairs[a] = t->colors ? static_cast<short>(pair_of(s.fg, s.bg)) : 0;
    }
}
