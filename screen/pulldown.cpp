#include "screen/pulldown.h"

#include <cassert>

#include "console/ibmpc.h"
#include "screen/windows.h"

void draw_item(WINDOW *wnd, int x, int y, const char *text, bool lit) {
    if (lit) wnd->wcolor[NORMAL] = wnd->wcolor[ACCENT];
    wcursor(wnd, x, y);
    wprintf(wnd, "  %s  ", text);
    wnd->wcolor[NORMAL] = wnd->_pn;
}

int pulldown(const Pulldown &p) {
    assert(p.count > 0 && *p.item >= 0 && *p.item < p.count);
    WINDOW *&wnd = *p.wnd;
    if (!wnd) {
        wnd = establish_window(p.x, p.y, p.h, p.w);
        if (!wnd) return -1;
        dress_window(wnd, p.dress);
        // One row per item; the last without the trailing blanks, which would
        // carry the cursor past the window's last cell.
        for (int k = 0; k < p.count; k++)
            wprintf(wnd, k ? "  \n  %s" : "  %s", p.items[k]);
    }
    int16_t &item = *p.item;
    auto move = [&](int to) {
        draw_item(wnd, 0, item, p.items[item], false);
        item = static_cast<int16_t>(to);
        draw_item(wnd, 0, item, p.items[item], true);
    };
    draw_item(wnd, 0, item, p.items[item], true);
    display_window(wnd);
    for (;;) {
        int c = con_getch();
        switch (c) {
        case 27:
            if (!p.esc_stays_lit) draw_item(wnd, 0, item, p.items[item], false);
            hide_window(wnd);
            if (*p.other) hide_window(*p.other); // a null window would mean the top one
            return 27;
        case 0:
            // An extended key: F2 empties the listing; any other scan code is
            // handled as an ordinary key, so arrows and H/P/K/M act alike.
            c = con_getch();
            if (c == 0x3C)
                clear_scrlist();
            else
                con_ungetch(c);
            break;
        case 13:
            p.run(item);
            display_window(wnd);
            break;
        case 32: toggle_scrdir(); break;
        case 72: move(item == 0 ? p.count - 1 : item - 1); break;
        case 80: move(item == p.count - 1 ? 0 : item + 1); break;
        case 75:
        case 77:
            draw_item(wnd, 0, item, p.items[item], false);
            hide_window(wnd);
            return c;
        default: break;
        }
    }
}
