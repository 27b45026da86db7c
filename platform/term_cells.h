// The tables the terminal presenter draws cells with: for each character code
// its glyph, for each PC attribute its curses attributes and colour pair
// (from terminal_style and terminal_glyph, platform/terminal.h).
#pragma once

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

struct CellTables {
    int colors = 0; // 16, 8, or 0 (no colours)
    wchar_t glyph[256]{};
    attr_t attrs[256]{};
    short pairs[256]{};
};

// Fills t for the terminal curses has started on: sets up its colour pairs
// (start_color, init_pair) as a side effect.
void cell_tables(CellTables *t);
