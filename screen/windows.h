// The screen's windows that the procedures share: the six that live for the
// whole run and the two pull-downs, with the keys every menu gives them.
#pragma once

#include <cstdint>

#include "window/twindowl.h"

// Windows of the program start, created once, deleted by close_all at the end.
extern WINDOW *mosn, *scr, *help, *proc, *scrdir, *scrlist;
// Pull-down windows, created at their first opening (null until then).
extern WINDOW *rabchpu, *upprog;
// 1 while scrdir is shown; toggled by space in the main menu and both pull-downs.
extern int16_t scrd;

// Creates mosn, scr, help, proc, scrdir and scrlist in that order. When one
// of the first four cannot be created, deletes every window and returns false.
bool start_windows();
// The keys the main menu and both pull-downs share: space shows or hides the
// directory window (scrd follows), F2 empties the listing window.
void toggle_scrdir();
void clear_scrlist();
// The main menu's key help in the help window.
void main_key_help();
