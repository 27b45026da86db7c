// The pull-downs of the menu bar ("РАБОТА С ЧПУ", "ОБРАБОТКА УП") share one
// key loop: ESC closes both pull-downs, Left and Right hand the key back to
// the bar, Up and Down move the highlight with wrap-around, Enter runs the
// item, space shows or hides the directory window, F2 empties the listing.
// The bar, the pull-downs and the configuration draw their items alike.
#pragma once

#include <cstdint>

#include "window/twindowl.h"

// The keys of the menus: an ordinary key gives its code, a key without a
// character its scan code + 256, so that the letters H, P, K and M stay
// letters and only the arrow keys move.
enum : int {
    KEY_UP = 256 + 72,
    KEY_LEFT = 256 + 75,
    KEY_RIGHT = 256 + 77,
    KEY_DOWN = 256 + 80,
    KEY_F2 = 256 + 0x3C
};
// The next menu key from the console reader, waiting for one.
int menu_key();

// "  text  " at column x, row y of wnd; in the accent colour when lit.
void draw_item(WINDOW *wnd, int x, int y, const char *text, bool lit);

// How a pull-down was left, as the bar reads it: the values are the
// program's own since DOS (the key codes of ESC, Left and Right).
enum PulldownEnd : int {
    PULL_NO_WINDOW = -1, // its window could not be made
    PULL_ESC = 27,
    PULL_LEFT = 75,
    PULL_RIGHT = 77,
};

struct Pulldown {
    WINDOW **wnd;      // made at the first opening, then shown and hidden
    int x, y, h, w;    // where and how large it is made
    WindowDress dress; // its border and colours
    const char *const *items;
    int count;
    int16_t *item;      // the highlighted item, 0..count-1, kept by the caller
    bool esc_stays_lit; // ESC leaves the highlight drawn (the item is kept to the next opening)
    WINDOW **other;     // the other pull-down, hidden with this one at ESC
    void (*run)(int k); // Enter: does item k, hiding the window when it needs the room
};

// Opens the pull-down (making its window at the first opening) and runs its
// loop until it is left, with the pull-down hidden.
PulldownEnd pulldown(const Pulldown &p);
