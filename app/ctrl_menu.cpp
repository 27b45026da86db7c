// The controller work menu: a pull-down of six items under "РАБОТА С ЧПУ".
// Names are asked for in proc; the entry buffers live for one opening, so a
// name typed once is offered again in the next field of its kind. Operations
// that change the controller's storage are followed by a directory refresh.
#include <cstring>

#include "app/ctrl.h"
#include "app/globals.h"
#include "app/shell.h"
#include "console/ibmpc.h"
#include "platform/cp866.h"
#include "platform/env.h"

namespace {

const char *const menu2[6] = {"КАТАЛОГ       "_866, "ВЫВОД ИЗ УЧПУ  "_866, "ЗАГРУЗКА УЧПУ  "_866,
                              "УДАЛЕНИЕ      "_866, "ПЕРЕИМЕНОВАНИЕ"_866,  "СОЗДАНИЕ ФАЙЛА"_866};

// Entry buffers; no terminator until a field has been entered (wgetstr
// writes one after the field).
char name[9], nameu[5], nname[9], fname[9], rstr[5], rfile[5];
int ra;

void draw_item(int k, bool accent) {
    if (accent) rabchpu->wcolor[NORMAL] = rabchpu->wcolor[ACCENT];
    wcursor(rabchpu, 0, k);
    wprintf(rabchpu, "  %s  ", menu2[k]);
    rabchpu->wcolor[NORMAL] = rabchpu->_pn;
}

// Prompt in proc and a field right after it. With cut, the entry ends at its
// first space, so that names carry no padding into the commands.
void enter(const char *prompt, char *buf, int len, int x, bool cut = true) {
    clear_window(proc);
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", prompt);
    wgetstr(proc, buf, len, x, 1); // ESC ends the entry like Enter
    if (!cut) return;
    for (int i = 0; i < len; i++)
        if (buf[i] == ' ') {
            buf[i] = 0;
            break;
        }
}

void enter_device() {
    enter("Имя устройства: "_866, nameu, 4, 17);
}
void enter_file() {
    enter("Имя файла: "_866, name, 8, 12);
}

// The listing after an operation that changed the device's storage; it goes
// into scrdir whether or not that window is on screen.
void refresh() {
    delay(3000);
    DIR(nameu, 0);
}

void run_item(int item) {
    switch (item) {
    case 0:
        enter("Имя устройства: "_866, nameu, 4, 17, false);
        clear_window(proc);
        clear_window(scrlist);
        hide_window(rabchpu);
        if (scrd == 0) {
            display_window(scrdir);
            scrd = 1;
        }
        DIR(nameu, 1);
        break;
    case 1:
        clear_window(scrlist);
        enter_file();
        enter_device();
        hide_window(rabchpu);
        INPUT(name, nameu, 1);
        break;
    case 2:
        clear_window(scrlist);
        enter_file();
        std::memcpy(fname, name, sizeof fname); // the same name on both sides
        enter_device();
        hide_window(rabchpu);
        OUTPUT(name, nameu, fname, 1);
        refresh();
        break;
    case 3:
        clear_window(scrlist);
        enter_file();
        enter_device();
        hide_window(rabchpu);
        DELET(name, nameu, 1);
        refresh();
        break;
    case 4:
        clear_window(scrlist);
        enter_file();
        enter("Имя нового файла: "_866, nname, 8, 19);
        enter_device();
        hide_window(rabchpu);
        REMOV(name, nameu, nname, 1);
        refresh();
        break;
    case 5:
        clear_window(scrlist);
        enter_file();
        enter_device();
        enter("Размер строки: "_866, rstr, 4, 15);
        enter("Количество строк: "_866, rfile, 4, 18);
        hide_window(rabchpu);
        CREAT(name, nameu, rstr, rfile, 1);
        refresh();
        break;
    }
}

} // namespace

int Rabchpu() {
    for (char *b : {name, nname, fname})
        std::memset(b, ' ', 9);
    for (char *b : {nameu, rstr, rfile})
        std::memset(b, ' ', 5);
    ra = 0;
    if (!rabchpu) {
        rabchpu = establish_window(1, 3, 8, 20);
        if (!rabchpu) return -1;
        set_border(rabchpu, 2);
        set_colors(rabchpu, ALL, 0, 1, 8);
        set_colors(rabchpu, BORDER, 0, 2, 0);
        set_colors(rabchpu, ACCENT, 7, 0, 0);
        set_colors(rabchpu, NORMAL, 1, 7, 0);
        // Two calls: the formatted text of one call is limited to 99 characters.
        wprintf(rabchpu, "  %s  \n  %s  \n  %s  \n  %s  \n  %s", menu2[0], menu2[1], menu2[2],
                menu2[3], menu2[4]);
        wprintf(rabchpu, "  \n  %s", menu2[5]);
    }
    draw_item(ra, true);
    display_window(rabchpu);
    for (;;) {
        int c = con_getch();
        switch (c) {
        case 27:
            draw_item(ra, false);
            hide_window(rabchpu);
            if (upprog) hide_window(upprog); // a null window would mean the top one
            return 27;
        case 0:
            c = con_getch();
            if (c == 0x3C) { // F2
                clear_scrlist();
            } else {
                con_ungetch(c); // arrows come back as 72, 80, 75, 77
            }
            break;
        case 13:
            run_item(ra);
            display_window(rabchpu);
            break;
        case 32: toggle_scrdir(); break;
        case 72:
            draw_item(ra, false);
            ra = ra == 0 ? 5 : ra - 1;
            draw_item(ra, true);
            break;
        case 80:
            draw_item(ra, false);
            ra = ra == 5 ? 0 : ra + 1;
            draw_item(ra, true);
            break;
        case 75:
        case 77:
            draw_item(ra, false);
            hide_window(rabchpu);
            return c;
        default: break;
        }
    }
}
