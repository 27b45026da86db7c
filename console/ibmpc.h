// The console layer: the PC's video and keyboard services the system uses
// (video mode, hardware cursor, screen clear, Scroll Lock, key codes), and the
// console key reader of the application's menus. Both key readers take from
// the one key queue of platform/env.h.
#pragma once

#include <cstdint>

// Public variables of the module.
extern uint8_t attrid;     // attribute used by clear_screen, 7 at start
extern int16_t helpkey;    // key code that calls helpfunc, 0: none
extern void (*helpfunc)(); // the help procedure, none at start
extern int16_t helping;    // 1 while helpfunc runs

// Hardware cursor of page 0: place at column, row / read it back.
void cursor(int column, int row);
void curr_cursor(int *column, int *row);
// Cursor shape: start line in the high byte, end line in the low; 0xFFFF hides it.
void set_cursor_type(int shape);
// Cursor to 0,0; all 2000 cells blank in attribute attrid.
void clear_screen();
// The video mode: 3 (colour text) on this platform.
int vmode();
// 16 while Scroll Lock is on, else 0 (always 0 on a terminal).
int scroll_lock();
// The next key code, waiting for a key: the character code, or for a key
// without a character its scan code + 128 (Up 200, Left 203, Right 205,
// Down 208, Del 211). The help key runs helpfunc instead of being returned.
// A code pushed back with con_ungetch comes first, as that code; a scan code
// con_getch still owes comes next, as its key (scan code + 128).
int get_char();

// The console reader (the DOS getch family): one byte per call, a key without
// a character arriving as 0 followed by its scan code; one code can be
// pushed back (a second push-back before the next read is refused);
// con_kbhit tells whether a read would return at once.
int con_getch();
void con_ungetch(int code);
bool con_kbhit();
