// Line input: a fixed-length field edited in place in the caller's buffer.
// The edit starts after the text the field holds, so that Backspace takes
// back its last character; the first character typed replaces the whole old
// value; after that characters are inserted, and a character that would push
// the field's last one out is refused (getstr_refused says why) unless Ins
// has turned on overwriting.
#include "console/ibmpc.h"
#include "platform/env.h"
#include "window/twindowl.h"

void (*getstr_refused)(WINDOW *wnd, int l, int x, int y, bool on) = nullptr;

namespace {

enum {
    K_BACKSPACE = 8,
    K_ENTER = 13,
    K_ESC = 27,
    K_HOME = 199,
    K_LEFT = 203,
    K_RIGHT = 205,
    K_END = 207,
    K_INS = 210,
    K_DEL = 211
};

struct Field {
    WINDOW *wnd;
    char *s;
    int l, x, y;

    // Character k drawn at window column x + 1 + k, row y.
    void redraw(int k) const {
        wcursorb(wnd, x + k, y);
        wputcharb(wnd, static_cast<unsigned char>(s[k]));
    }
    // Characters from i on move one left; a space comes in at the end.
    void close_up(int i) const {
        for (int k = i; k <= l - 2; k++) {
            s[k] = s[k + 1];
            redraw(k);
        }
        s[l - 1] = ' ';
        redraw(l - 1);
    }
    // Characters from i on move one right over the blank at the end.
    void open_up(int i) const {
        for (int k = l - 2; k >= i; k--) {
            s[k + 1] = s[k];
            redraw(k + 1);
        }
    }
    // Where the text ends: after its last character that is not a blank or
    // a zero (the field's end when it is full).
    int text_end() const {
        int end = 0;
        for (int k = 0; k < l && s[k]; k++)
            if (s[k] != ' ') end = k + 1;
        return end;
    }
};

} // namespace

unsigned char wgetstr(WINDOW *wnd, char *s, int l, int x, int y) {
    if (l < 1) {
        // No field to edit: only the ending key counts.
        if (l == 0) s[0] = 0;
        for (;;) {
            int c = get_char();
            if (c == K_ESC) return 0;
            if (c == K_ENTER) return 13;
        }
    }
    Field f{wnd, s, l, x, y};
    s[l] = 0;
    wcursorb(wnd, x, y);
    wprintfb(wnd, "%s", s);
    // What is edited is what shows: a zero ending the text early (a name
    // cut at its first space) and whatever follows it become blanks.
    for (int k = 0, z = 0; k < l; k++)
        if (z || !s[k]) z = 1, s[k] = ' ';
    int i = f.text_end();
    wcursorb(wnd, x + i, y);
    bool first = true, overwrite = false, refused = false;
    int c;
    do {
        c = get_char();
        if (refused && getstr_refused) getstr_refused(wnd, l, x, y, false);
        refused = false;
        switch (c) {
        case K_RIGHT:
            if (i < l - 1) i++;
            break;
        case K_LEFT:
            if (i > 0) i--;
            break;
        case K_HOME: i = 0; break;
        case K_END: i = f.text_end(); break;
        case K_INS: overwrite = !overwrite; break;
        case K_DEL:
            if (i < l - 1) f.close_up(i);
            break;
        case K_BACKSPACE:
            if (i > 0) f.close_up(--i);
            break;
        case K_ENTER:
        case K_ESC: break;
        default:
            if (first) {
                for (int k = 0; k < l; k++) {
                    s[k] = ' ';
                    f.redraw(k);
                }
                i = 0;
            } else if (i >= l || (!overwrite && s[l - 1] != ' ')) {
                // The field is full: nothing typed pushes a character out.
                refused = true;
                env().bell();
                if (getstr_refused) getstr_refused(wnd, l, x, y, true);
                break;
            } else if (!overwrite) {
                f.open_up(i);
            }
            s[i] = static_cast<char>(c);
            f.redraw(i);
            i++;
        }
        first = false;
        wcursorb(wnd, x + i, y);
    } while (c != K_ESC && c != K_ENTER);
    return c == K_ESC ? 0 : 13;
}
