/*
 * Draws menu items and runs a pull-down from its opening to the key that leaves it. The window
 * pointer and the highlighted item stay with the caller and are changed through Pulldown's
 * pointers, so a later opening finds the rows already printed and just lights the kept item again.
 * Keys come in through menu_key, and highlight changes go out through draw_item.
 */
#include "screen/pulldown.h"

#include <cassert>

#include "console/ibmpc.h"
#include "screen/windows.h"

int menu_key() {
    // Up arrives as 0 and then 72, giving 328; a lone 72 stays the letter H.
    int c = con_getch();
    return c == 0 ? 256 + con_getch() : c;
}

void draw_item(WINDOW *wnd, int x, int y, const char *text, bool lit) {
    if (lit) wnd->wcolor[NORMAL] = wnd->wcolor[ACCENT];
    wcursor(wnd, x, y);
    wprintf(wnd, "  %s  ", text);
    // NORMAL goes back to _pn, so the accent does not colour later text.
    wnd->wcolor[NORMAL] = wnd->_pn;
}

PulldownEnd pulldown(const Pulldown &p) {
    assert(p.count > 0 && *p.item >= 0 && *p.item < p.count);
    WINDOW *&wnd = *p.wnd;
    if (!wnd) {
        wnd = establish_window(p.x, p.y, p.h, p.w);
        if (!wnd) return PULL_NO_WINDOW;
        dress_window(wnd, p.dress);
        // One row per item; the last without the trailing blanks, which would
        // carry the cursor past the window's last cell.
        for (int k = 0; k < p.count; k++)
            wprintf(wnd, k ? "  \n  %s" : "  %s", p.items[k]);
    }
    int16_t &item = *p.item;
    auto move = [&](int to) {
        // The old row is unlit before item changes, since item picks both the row and its text.
        draw_item(wnd, 0, item, p.items[item], false);
        item = static_cast<int16_t>(to);
        draw_item(wnd, 0, item, p.items[item], true);
    };
    draw_item(wnd, 0, item, p.items[item], true);
    display_window(wnd);
    for (;;) {
        int c = menu_key();
        switch (c) {
        case 27:
            if (!p.esc_stays_lit) draw_item(wnd, 0, item, p.items[item], false);
            hide_window(wnd);
            if (*p.other) hide_window(*p.other); // a null window would mean the top one
            return PULL_ESC;
        case KEY_F2: clear_scrlist(); break;
        case 13:
            p.run(item);
            display_window(wnd);
            break;
        case 32: toggle_scrdir(); break;
        case KEY_UP: move(item == 0 ? p.count - 1 : item - 1); break;
        case KEY_DOWN: move(item == p.count - 1 ? 0 : item + 1); break;
        case KEY_LEFT:
        case KEY_RIGHT:
            draw_item(wnd, 0, item, p.items[item], false);
            hide_window(wnd);
            // The caller gets 75 or 77 here, not the menu codes 331 and 333.
            return c == KEY_LEFT ? PULL_LEFT : PULL_RIGHT;
        default: break;
        }
    }
}
