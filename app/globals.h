// State shared by the application's procedures: the windows that live for the
// whole run, the configuration values and the link state.
#pragma once

#include <cstdint>

#include "window/twindowl.h"

// Windows of the program start, created once, deleted by close_all at the end.
extern WINDOW *mosn, *scr, *help, *proc, *scrdir, *scrlist;
// Pull-down windows, created at their first opening (null until then).
extern WINDOW *rabchpu, *upprog;
// 1 while scrdir is shown; toggled by space in the main menu and both pull-downs.
extern int16_t scrd;

// Configuration: port index, speed index, part-size index, character-delay
// index, verification of placed parts 0/1 ("nclnk.cnf").
extern int16_t inte[5];

// Link state set by NPort: BIOS port number, data and line status register
// addresses, part size in characters.
extern int16_t port, nport, gdan;
extern int32_t razch;

// Puts the state of a run back as a run starts it (for tests): every window
// deleted, both ports closed and detached, and every module's variables at
// their start values. A module that keeps state across procedures defines a
// StateReset beside its variables that sets them back; this runs them all.
void app_state_reset();
struct StateReset {
    explicit StateReset(void (*reset)());
};
