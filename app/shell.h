// The application shell: the program start with its six windows and start
// screen, the main menu bar with its pull-down convention, and the
// configuration (the file "nclnk.cnf" and its dialog).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/error.h"

// Creates mosn, scr, help, proc, scrdir and scrlist in that order. When one
// of the first four cannot be created, deletes every window and returns false.
bool start_windows();
// Colours and borders, key help, title, logo and contact line; shows the
// windows and the menu bar and hides the hardware cursor.
void start_screen();
// The keys the main menu and both pull-downs share: space shows or hides the
// directory window (scrd follows), F2 empties the listing window.
void toggle_scrdir();
void clear_scrlist();

// The port in use (its device or address) on the last row of the title
// screen, written again after the configuration dialog.
void show_port();
// The main menu's key help in the help window.
void main_key_help();
// The main menu's key loop; ends with every window deleted and the
// configuration written. Returns the exit status: 0 after ESC, 1 after "ВЫХОД".
int main_menu();
// The whole run of the program on the installed machine: start, main menu,
// end. Returns the exit status.
int run_program();

// The four settings in index order: port, speed, part size, character delay.
using Settings = std::array<int16_t, 4>;
// COM1, 9600 baud, 64К parts, 30 ms after each character.
constexpr Settings conf_initial{0, 7, 5, 0};
// The one reading of "nclnk.cnf", for the program start and the batch
// preparation: up to four decimal integers (white space skipped, an optional
// sign) replace the entries of values in index order; a value outside its
// table takes the initial one; the reading stops at the end of the file or at
// the first text that is not a number, the later entries staying as they were.
// Without a readable file values come back unchanged. Files of three values,
// written before the delay was a setting, read as before.
Settings ReadConf(Settings values = conf_initial);
// "nclnk.cnf": read into inte at start (ReadConf), written atomically at the
// end as "%d %d %d %d ".
void LoadConf();
void SaveConf();
// Why the last SaveConf could not write the file (what is empty when it could).
const Error &conf_error();
// The dialog of "КОНФИГУРАЦИЯ": 1 after Enter, -1 when its window cannot be created.
int Config();

// Reports in proc why the active port could not be opened, if it could not.
void report_port_error();
// A line (code page 866, at most 77 characters) that run_program shows in
// proc at the start when the port opened; empty (the default): none.
void set_start_note(const std::string &text);
