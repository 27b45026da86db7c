// The dialog of "КОНФИГУРАЦИЯ" that changes the settings.
#include <algorithm>
#include <cassert>
#include <string>

#include "console/ibmpc.h"
#include "link/line.h"
#include "platform/cp866.h"
#include "port/uart.h"
#include "screen/pulldown.h"
#include "screen/windows.h"
#include "settings/settings.h"
#include "shell/shell.h"

namespace {

constexpr int ROWS = SETTING_COUNT;

// The title names the device or address of the port the row shows, so that
// "СОМ1" is never all the operator sees of it.
void port_title(WINDOW *w) {
    static std::string title;
    title = " " + uart_port_label(setting_means(SET_PORT, inte[SET_PORT]), 32) + " ";
    set_title(w, title.c_str());
}

// A setting's row: its name and its value, as the pull-downs draw an item.
void write_row(WINDOW *w, int in, bool accent) {
    assert(inte[in] >= 0 && inte[in] <= conf_largest[in]); // ReadConf lets no other value in
    const SettingRow row = static_cast<SettingRow>(in);
    std::string text =
        std::string(settings_table[row].label) + "    " + setting_text(row, inte[in]);
    draw_item(w, 0, in, text.c_str(), accent);
}

} // namespace

int Config() {
    int in = 0;
    WINDOW *w = establish_window(34, 3, 2 + ROWS, 36);
    if (!w) return -1;
    static constexpr WindowDress dress = {.border = 2,
                                          .colours = {{0, 3, 0}, {0, 5, 0}, {6, 0, 8}, {1, 7, 0}}};
    dress_window(w, dress);
    port_title(w);
    wcursor(help, 0, 0);
    wprintf(help, "   %c %c %c%c%c - ВЫБОР, ПРОБЕЛ - ИЗМЕНЕНИЕ, ENTER - ВЫХОД         "_866, 24, 25,
            17, 196, 217);
    // Each row placed on its own: a line break after the last one would
    // scroll the interior, which has exactly one row per setting.
    for (int r = 0; r < ROWS; r++)
        write_row(w, r, r == 0);
    display_window(w);
    for (;;) {
        int c = menu_key();
        if (c == 13) break;
        switch (c) {
        case KEY_UP:
        case KEY_DOWN:
            write_row(w, in, false);
            in = c == KEY_UP ? (in == 0 ? ROWS - 1 : in - 1) : (in == ROWS - 1 ? 0 : in + 1);
            write_row(w, in, true);
            break;
        case 32:
            inte[in] = inte[in] + 1 > conf_largest[in] ? 0 : inte[in] + 1;
            // The value alone.
            draw_item(w, 21, in, setting_text(static_cast<SettingRow>(in), inte[in]), true);
            if (in == SET_PORT) port_title(w);
            break;
        default: break;
        }
    }
    delete_window(w);
    main_key_help();
    NPort();
    return 1;
}
