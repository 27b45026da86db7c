// The dialog of "КОНФИГУРАЦИЯ" that changes the five settings.
#include <algorithm>
#include <cassert>
#include <iterator>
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

constexpr int ROWS = 5;
const char *const menu3[ROWS] = {"ПОРТ             "_866, "СКОРОСТЬ ПЕРЕДАЧИ"_866,
                                 "РАЗМЕР ЧАСТИ     "_866, "ЗАДЕРЖКА СИМВОЛА "_866,
                                 "ПАУЗЫ            "_866};
const char *const ports[] = {"СОМ1 "_866, "СОМ2 "_866};
// After 9600 the speeds of the controllers and device servers that have them.
const char *const speeds[] = {"110    бод "_866, "150    бод "_866, "300    бод "_866,
                              "600    бод "_866, "1200   бод "_866, "2400   бод "_866,
                              "4800   бод "_866, "9600   бод "_866, "19200  бод "_866,
                              "38400  бод "_866, "57600  бод "_866, "115200 бод "_866};
const char *const sizes[] = {"2К "_866, "4К "_866, "8К "_866, "16К"_866, "32К"_866, "64К"_866};
// In the order of CharDelay's table.
const char *const delays[] = {"30 мс"_866, "20 мс"_866, "10 мс"_866,
                              "5 мс "_866, "2 мс "_866, "0 мс "_866};
// The loading's pause between its steps and after the signal, in the order of
// StepPause's table: shorter ones for controllers that answer at once.
const char *const pause_texts[] = {"5 с/30 с  "_866, "1 с/5 с   "_866, "0,2 с/1 с "_866};
const char *const *const menu3_a[ROWS] = {ports, speeds, sizes, delays, pause_texts};
static_assert(std::size(speeds) == conf_largest[1] + 1 &&
              std::size(pause_texts) == conf_largest[SET_PAUSES] + 1);

// The title names the device or address of the port the row shows, so that
// "СОМ1" is never all the operator sees of it.
void port_title(WINDOW *w) {
    static std::string title;
    title = " " + uart_port_label(inte[0] == 1 ? 1 : 0, 32) + " ";
    set_title(w, title.c_str());
}

// A setting's row: its name and its value, as the pull-downs draw an item.
void write_row(WINDOW *w, int in, bool accent) {
    assert(inte[in] >= 0 && inte[in] <= conf_largest[in]); // ReadConf lets no other value in
    std::string text = std::string(menu3[in]) + "    " + menu3_a[in][inte[in]];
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
            draw_item(w, 21, in, menu3_a[in][inte[in]], true); // the value alone
            if (in == 0) port_title(w);
            break;
        default: break;
        }
    }
    delete_window(w);
    main_key_help();
    NPort();
    return 1;
}
