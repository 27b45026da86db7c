// The four settings: their file "nclnk.cnf" and the dialog that changes them.
#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/globals.h"
#include "app/line.h"
#include "app/pulldown.h"
#include "app/shell.h"
#include "console/ibmpc.h"
#include "platform/cp866.h"
#include "platform/files.h"

namespace {

constexpr int ROWS = 4;
const char *const menu3[ROWS] = {"ПОРТ             "_866, "СКОРОСТЬ ПЕРЕДАЧИ"_866,
                                 "РАЗМЕР ЧАСТИ     "_866, "ЗАДЕРЖКА СИМВОЛА "_866};
const char *const ports[] = {"СОМ1 "_866, "СОМ2 "_866};
const char *const speeds[] = {"110    бод "_866, "150    бод "_866, "300    бод "_866,
                              "600    бод "_866, "1200   бод "_866, "2400   бод "_866,
                              "4800   бод "_866, "9600   бод "_866};
const char *const sizes[] = {"2К "_866, "4К "_866, "8К "_866, "16К"_866, "32К"_866, "64К"_866};
// In the order of CharDelay's table.
const char *const delays[] = {"30 мс"_866, "20 мс"_866, "10 мс"_866,
                              "5 мс "_866, "2 мс "_866, "0 мс "_866};
const char *const *const menu3_a[ROWS] = {ports, speeds, sizes, delays};
const int16_t largest[ROWS] = {1, 7, 5, 5};

Error save_error;
const StateReset reset_save_error([] { save_error = {}; });

// One decimal integer as fscanf's %d reads it: white space skipped, an
// optional sign, digits. Without digits nothing is taken and false returned.
bool read_int(FILE *f, long *value) {
    int c;
    do
        c = fgetc(f);
    while (c != EOF && isspace(c));
    if (c == EOF) return false;
    bool neg = false;
    if (c == '-' || c == '+') {
        neg = c == '-';
        c = fgetc(f);
    }
    if (c == EOF || !isdigit(c)) {
        if (c != EOF) ungetc(c, f);
        return false;
    }
    long v = 0;
    for (; c != EOF && isdigit(c); c = fgetc(f))
        if (v < 100000) v = v * 10 + (c - '0'); // large enough to be out of every range
    if (c != EOF) ungetc(c, f);
    *value = neg ? -v : v;
    return true;
}

// A setting's row: its name and its value, as the pull-downs draw an item.
void write_row(WINDOW *w, int in, bool accent) {
    assert(inte[in] >= 0 && inte[in] <= largest[in]); // ReadConf lets no other value in
    std::string text = std::string(menu3[in]) + "    " + menu3_a[in][inte[in]];
    draw_item(w, 0, in, text.c_str(), accent);
}

} // namespace

Settings ReadConf(Settings values) {
    if (!dos_exists("nclnk.cnf")) return values;
    FILE *f = dos_open("nclnk.cnf", "r");
    if (!f) return values;
    for (int i = 0; i < ROWS; i++) {
        long v;
        if (!read_int(f, &v)) break;
        // A value outside its table would index the dialog's and the link's
        // tables out of bounds: it falls back to its initial value.
        values[i] = v >= 0 && v <= largest[i] ? static_cast<int16_t>(v) : conf_initial[i];
    }
    fclose(f);
    return values;
}

void LoadConf() {
    Settings s;
    std::copy(std::begin(inte), std::end(inte), s.begin());
    s = ReadConf(s);
    std::copy(s.begin(), s.end(), std::begin(inte));
}

void SaveConf() {
    char text[32];
    snprintf(text, sizeof text, "%d %d %d %d ", inte[0], inte[1], inte[2], inte[3]);
    save_error = {};
    dos_replace("nclnk.cnf", text, &save_error);
}

const Error &conf_error() {
    return save_error;
}

int Config() {
    int in = 0;
    WINDOW *w = establish_window(34, 3, 6, 36);
    if (!w) return -1;
    static constexpr WindowDress dress = {.border = 2,
                                          .colours = {{0, 3, 0}, {0, 5, 0}, {6, 0, 8}, {1, 7, 0}}};
    dress_window(w, dress);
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
            inte[in] = inte[in] + 1 > largest[in] ? 0 : inte[in] + 1;
            draw_item(w, 21, in, menu3_a[in][inte[in]], true); // the value alone
            break;
        default: break;
        }
    }
    delete_window(w);
    main_key_help();
    NPort();
    return 1;
}
