// Vertical selection menus: items one per interior row, a bar in the accent
// colour, arrows with wrap-around, Enter, Esc and hot keys.
#include <cstring>

#include "console/ibmpc.h"
#include "window/twindowl.h"

namespace {

enum { K_ENTER = 13, K_ESC = 27, K_UP = 200, K_LEFT = 203, K_RIGHT = 205, K_DOWN = 208 };

// Only a to z are folded; any other code passes through, so a hot key outside ASCII matches only
// its exact code.
int upper(int c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}
int lower(int c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

} // namespace

// Returns the bar's row from 1 on Enter, 0 on Esc or a bad window, the raw code on Left or Right,
// or a hot key's position in keys plus 1.
int get_selection(WINDOW *wnd, int s, const char *keys) {
    if (!verify_wnd(&wnd)) return 0;
    wnd->_sp = static_cast<int16_t>(s);
    int c;
    do {
        acline(wnd, wnd->wcolor[ACCENT]);
        c = get_char();
        // The bar comes off before _sp changes, since acline paints whatever row _sp names.
        acline(wnd, wnd->wcolor[NORMAL]);
        // Row of the last text line written: with _wsp at 2 it is 3, so Down from 3 wraps to 1 and
        // Up from 1 to 3.
        int last = wnd->_wsp + 1;
        switch (c) {
        case K_UP: wnd->_sp = static_cast<int16_t>(wnd->_sp > 1 ? wnd->_sp - 1 : last); break;
        case K_DOWN: wnd->_sp = static_cast<int16_t>(wnd->_sp < last ? wnd->_sp + 1 : 1); break;
        case K_ENTER:
        case K_ESC:
        case K_LEFT:
        case K_RIGHT: break;
        default:
            if (keys)
                for (int k = 0; keys[k]; k++) {
                    int h = static_cast<unsigned char>(keys[k]);
                    if (upper(c) == h || lower(c) == h) return k + 1;
                }
        }
    } while (c != K_ESC && c != K_ENTER && c != K_LEFT && c != K_RIGHT);
    if (c == K_ENTER) return wnd->_sp;
    if (c == K_ESC) return 0;
    return c;
}

int wmenu(WINDOW *mn, const char *name, const char *const *items, const int colours[4][3],
          int border, const char *keys) {
    set_title(mn, name);
    set_border(mn, border);
    set_colors(mn, ALL, colours[0][0], colours[0][1], colours[0][2]);
    set_colors(mn, BORDER, colours[1][0], colours[1][1], colours[1][2]);
    set_colors(mn, TITLE, colours[2][0], colours[2][1], colours[2][2]);
    set_colors(mn, ACCENT, colours[3][0], colours[3][1], colours[3][2]);
    display_window(mn);
    // The newline leads each item so that _wsp stays on the last one, where get_selection takes
    // its lower limit.
    for (const char *const *it = items; it && *it; it++)
        wprintf(mn, "\n%s", *it);
    int s = 0;
    for (;;) {
        s = get_selection(mn, s + 1, keys);
        if (s != K_LEFT && s != K_RIGHT) return s;
        // Left and Right restart the selection with the bar on row 1.
        s = 0;
    }
}

int ht(const char *const *items) {
    int n = 0;
    for (const char *const *it = items; it && *it; it++)
        n++;
    return n + 2;
}

int wd(const char *const *items) {
    int w = 0;
    for (const char *const *it = items; it && *it; it++) {
        int len = static_cast<int>(std::strlen(*it));
        if (len > w) w = len;
    }
    // Two frame columns: a longest item of 8 gives 10, and an empty or null list 2.
    return w + 2;
}
