// Program start and the main menu bar. The bar and its two pull-downs act as
// one menu system: a pull-down left with Left or Right hands its key back, the
// bar moves on and, in pull-down mode, opens the neighbour at once.
#include <algorithm>
#include <string>

#include "console/ibmpc.h"
#include "journal/journal.h"
#include "link/line.h"
#include "ops/ctrl.h"
#include "platform/cp866.h"
#include "platform/state.h"
#include "port/uart.h"
#include "process/process.h"
#include "screen/pulldown.h"
#include "screen/report.h"
#include "screen/windows.h"
#include "settings/settings.h"
#include "shell/shell.h"

namespace {

const char *const menu[4] = {"РАБОТА С ЧПУ"_866, "ОБРАБОТКА УП"_866, "КОНФИГУРАЦИЯ"_866,
                             "ВЫХОД"_866};
const int item_col[4] = {0, 16, 32, 48};

// Drawn with '#' for the full block.
const char *const logo[6] = {
    "               ##    ##   ######   ##        ##    ##  ##    ##",
    "               ###   ##  ##    ##  ##        ###   ##  ##   ##",
    "               ####  ##  ##        ##        ####  ##  ##  ##",
    "               ## ## ##  ##        ##        ## ## ##  #####",
    "               ##  ####  ##    ##  ##        ##  ####  ##  ##",
    "               ##    ##   ######   ########  ##    ##  ##    ##",
};

void draw_bar_item(int i, bool lit) {
    draw_item(mosn, item_col[i], 0, menu[i], lit);
}

std::string start_note;
const StateReset reset_start_note([] { start_note.clear(); });
// Border and colours (all, border, accent, normal) of the start windows.
constexpr WindowDress help_dress = {.border = -1, .colours = {{-1}, {-1}, {-1}, {5, 7, 8}}};
constexpr WindowDress scr_dress = {.border = 1,
                                   .colours = {{7, 1, 0}, {0, 6, 0}, {6, 0, 0}, {7, 1, 0}}};
constexpr WindowDress mosn_dress = {.border = 3,
                                    .colours = {{0, 7, 0}, {1, 6, 0}, {7, 0, 0}, {0, 7, 0}}};
constexpr WindowDress proc_dress = {.border = 2,
                                    .colours = {{6, 7, 0}, {0, 3, 0}, {0, 134, 8}, {1, 7, 0}}};
constexpr WindowDress scrdir_dress = {.border = 2,
                                      .colours = {{1, 7, 0}, {0, 6, 0}, {6, 0, 0}, {1, 7, 0}}};
constexpr WindowDress scrlist_dress = {.border = 1,
                                       .colours = {{1, 7, 0}, {7, 4, 0}, {6, 0, 0}, {1, 7, 0}}};

void memory_message() {
    proc->wcolor[NORMAL] = proc->wcolor[ACCENT];
    wcursor(proc, 0, 0);
    wprintf(proc, "%s", "                             Не хватает памяти"_866);
    proc->wcolor[NORMAL] = proc->_pn;
    get_char();
    wcursor(proc, 0, 0);
    wprintf(proc, "%46s", "");
}

} // namespace

void start_screen() {
    getstr_refused = field_refused; // every field of the program says why a character is refused
    dress_window(help, help_dress);
    dress_window(scr, scr_dress);
    dress_window(mosn, mosn_dress);
    dress_window(proc, proc_dress);
    dress_window(scrdir, scrdir_dress);
    dress_window(scrlist, scrlist_dress);

    main_key_help();
    display_window(scr);
    display_window(help);
    display_window(proc);
    set_cursor_type(0xFFFF);

    draw_bar_item(0, true);
    for (int i = 1; i < 4; i++)
        draw_bar_item(i, false);
    wcursor(mosn, 16, 0);
    display_window(mosn);

    wcursor(scr, 25, 2);
    wprintf(scr, "%s", " Программа связи с УЧПУ M7420 "_866);
    for (int r = 0; r < 6; r++) {
        std::string line = logo[r];
        std::replace(line.begin(), line.end(), '#', '\xDB');
        wcursor(scr, 0, 5 + r);
        wprintf(scr, "%s", line.c_str());
    }
    wcursor(scr, 0, 13);
    // What works in a checkout first; the manual page only once installed.
    wprintf(scr, "%s",
            "   nclnk " NCLNK_VERSION
            ". Справка: nclnk --help (после установки также man nclnk)"_866);
    show_port();
}

void show_port() {
    // Row 14, the last of the title screen; the old text is blanked first.
    std::string t = "   Порт: "_866 + uart_port_label(port, 78 - 9);
    wcursor(scr, 0, 14);
    wprintf(scr, "%-78s", t.c_str());
}

void set_start_note(const std::string &text) {
    start_note = text;
}

void report_port_error() {
    std::string why = uart_error(port);
    if (why.empty()) return;
    why += ' ';
    clear_window(proc);
    report_failure(why.c_str(), 1);
}

int main_menu() {
    int mo = 0, l = 0;
    int k = 0; // how the last pull-down was left, 0 once handled
    auto result = [&](PulldownEnd r) {
        k = r;
        if (r == PULL_NO_WINDOW)
            memory_message();
        else
            l = r == PULL_ESC ? 0 : 1;
    };
    int pending = 0; // the arrow a pull-down was left with, handled here next
    for (;;) {
        int c = pending ? pending : menu_key();
        pending = 0;
        switch (c) {
        case 27:
            close_all();
            (void)SaveConf(); // its failure is told once the screen is gone
            return 0;
        case 13:
        case KEY_DOWN:
            if (mo == 0) result(Rabchpu());
            if (mo == 1) result(Upprog());
            if (mo == 2) {
                Config();
                show_port();
                report_port_error();
            }
            if (mo == 3) {
                close_all();
                (void)SaveConf();
                return 1;
            }
            break;
        case 32: toggle_scrdir(); break;
        case KEY_LEFT:
        case KEY_RIGHT:
            draw_bar_item(mo, false);
            mo = c == KEY_LEFT ? (mo == 0 ? 3 : mo - 1) : (mo == 3 ? 0 : mo + 1);
            draw_bar_item(mo, true);
            if (l == 1) {
                if (mo == 0)
                    result(Rabchpu());
                else if (mo == 1)
                    result(Upprog());
            }
            break;
        default: break;
        }
        if (k == PULL_LEFT || k == PULL_RIGHT) pending = k == PULL_LEFT ? KEY_LEFT : KEY_RIGHT;
        k = 0;
    }
}

int run_program() {
    clear_screen();
    if (!start_windows()) return 1;
    LoadConf();
    NPort();
    start_screen();
    link_watch_start(journal_link);
    if (!uart_error(port).empty()) {
        report_port_error();
    } else if (!start_note.empty()) {
        wcursor(proc, 1, 0);
        wprintf(proc, "%s", start_note.c_str());
    }
    journal_program_start();
    scrd = 0;
    return main_menu();
}

void app_state_reset() {
    window_reset();
    uart_close_all();
    state_reset_all();
}
