// The processing menu: the pull-down under "ОБРАБОТКА УП". Its window is made
// at the first opening and afterwards only shown and hidden; the highlighted
// item survives between openings.
#include "app/globals.h"
#include "app/process.h"
#include "app/shell.h"
#include "console/ibmpc.h"
#include "platform/cp866.h"

int16_t na;
const StateReset reset_na([] { na = 0; });

namespace {

const char *const menu1[4] = {"ПОДГОТОВКА УП"_866, "ПОДГОТОВКА ВВ"_866, "ЗАГРУЗКА     "_866,
                              "ПРОДОЛЖЕНИЕ  "_866};

void draw_item(int k, bool lit) {
    if (lit) upprog->wcolor[NORMAL] = upprog->wcolor[ACCENT];
    wcursor(upprog, 0, k);
    wprintf(upprog, "  %s  ", menu1[k]);
    if (lit) upprog->wcolor[NORMAL] = upprog->_pn;
}

void run_item(int k) {
    switch (k) {
    case 0: Podup(); break;
    case 1: Prodol(); break;
    case 2: Podkach(); break;
    case 3: Podcon(); break;
    }
}

} // namespace

int Upprog() {
    if (!upprog) {
        upprog = establish_window(17, 3, 6, 17);
        if (!upprog) return -1;
        set_border(upprog, 2);
        set_colors(upprog, ALL, 0, 1, 8);
        set_colors(upprog, BORDER, 0, 2, 0);
        set_colors(upprog, ACCENT, 7, 0, 0);
        set_colors(upprog, NORMAL, 1, 7, 0);
        wprintf(upprog, "  %s  \n  %s  \n  %s  \n  %s", menu1[0], menu1[1], menu1[2], menu1[3]);
    }
    draw_item(na, true);
    display_window(upprog);
    for (;;) {
        int c = con_getch();
        switch (c) {
        case 27:
            hide_window(upprog);
            if (rabchpu) hide_window(rabchpu);
            return 27;
        case 0:
            // An extended key: F2 empties the listing; any other scan code is
            // handled as an ordinary key, so arrows and H/P/K/M act alike.
            c = con_getch();
            if (c == 60) {
                clear_scrlist();
            } else {
                con_ungetch(c);
            }
            break;
        case 13:
            hide_window(upprog);
            run_item(na);
            display_window(upprog);
            break;
        case 32: toggle_scrdir(); break;
        case 72:
            draw_item(na, false);
            na = na == 0 ? 3 : na - 1;
            draw_item(na, true);
            break;
        case 80:
            draw_item(na, false);
            na = na == 3 ? 0 : na + 1;
            draw_item(na, true);
            break;
        case 75:
        case 77:
            draw_item(na, false);
            hide_window(upprog);
            return c;
        default: break;
        }
    }
}
