// The console layer over the platform's video memory and key queue. The BIOS
// services it stands for become calls on platform/video.h (cursor, shape,
// cells) and platform/env.h (keys); the idle call of the key wait is the
// backend's blocking wait.
//
// The two key readers share one queue. The console reader keeps two small
// pieces of state of its own: the code pushed back by con_ungetch and the scan
// code still owed after it returned 0 for a key without a character. get_char
// takes either of them first, as the next key: a pushed-back code counts as
// that code, an owed scan code as its key (scan code + 128). Both pass through
// the help-key rule like any other code.
#include "console/ibmpc.h"

#include "platform/env.h"
#include "platform/video.h"

uint8_t attrid = 7;
int16_t helpkey = 0;
void (*helpfunc)() = nullptr;
int16_t helping = 0;

namespace {
int pushed = -1; // code given to con_ungetch, -1: none
int owed = -1;   // scan code of the last key con_getch returned 0 for, -1: none

// What one of the two holds, which is then empty.
int take(int &held) {
    int c = held;
    held = -1;
    return c;
}

// The next code of the shared reader state, or of the key queue (waiting).
int next_code() {
    if (pushed >= 0) return take(pushed);
    if (owed >= 0) return take(owed) | 0x80;
    KeyEvent k = key_read();
    return k.ch ? k.ch : (k.scan | 0x80);
}
} // namespace

// The BIOS takes the column and the row as one byte each.
void cursor(int column, int row) {
    video_set_cursor(column & 0xFF, row & 0xFF);
}

void curr_cursor(int *column, int *row) {
    video_get_cursor(column, row);
}

void set_cursor_type(int shape) {
    video_set_cursor_shape(static_cast<uint16_t>(shape));
}

void clear_screen() {
    cursor(0, 0);
    video_fill(static_cast<uint16_t>(attrid << 8 | ' '));
}

int vmode() {
    return 3;
}

int scroll_lock() {
    return 0;
}

int get_char() {
    for (;;) {
        int code = next_code();
        if (helpkey != 0 && code == helpkey && helpfunc && !helping) {
            helping = 1;
            helpfunc();
            helping = 0;
            continue;
        }
        return code;
    }
}

int con_getch() {
    if (pushed >= 0) return take(pushed);
    if (owed >= 0) return take(owed);
    KeyEvent k = key_read();
    if (k.ch) return k.ch;
    owed = k.scan;
    return 0;
}

// Like the DOS ungetch: room for one code; a second push-back before the
// next read is refused and the first one stays, and so is EOF (-1).
void con_ungetch(int code) {
    if (pushed < 0 && code >= 0) pushed = code & 0xFF;
}

bool con_kbhit() {
    return pushed >= 0 || owed >= 0 || key_waiting();
}
