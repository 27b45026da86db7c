// The application shell: the program start and its start screen, the main
// menu bar that opens the pull-downs, and the configuration dialog.
#pragma once

#include <string>

// Colours and borders, key help, title, logo and contact line; shows the
// windows and the menu bar and hides the hardware cursor.
void start_screen();
// The main menu's key loop; ends with every window deleted and the
// configuration written. Returns the exit status: 0 after ESC, 1 after "ВЫХОД".
int main_menu();
// The whole run of the program on the installed machine: start, main menu,
// end. Returns the exit status.
int run_program();

// The port in use (its device or address) on the last row of the title
// screen, written again after the configuration dialog.
void show_port();

// The dialog of "КОНФИГУРАЦИЯ": 1 after Enter, -1 when its window cannot be created.
int Config();

// Reports in proc why the active port could not be opened, if it could not.
void report_port_error();
// A line (code page 866, at most 77 characters) that run_program shows in
// proc at the start when the port opened; empty (the default): none.
void set_start_note(const std::string &text);

// Puts the state of a run back as a run starts it (for tests): every window
// deleted, both ports closed and detached, and every module's variables at
// their start values (each module's StateReset, platform/state.h).
void app_state_reset();
