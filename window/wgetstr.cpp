// Line input: a fixed-length field edited in place in the caller's buffer.
// The first character typed replaces the old value; after that characters are
// inserted and the last one of the field falls off.
#include "console/ibmpc.h"
#include "window/twindowl.h"

namespace {

enum { K_BACKSPACE = 8, K_ENTER = 13, K_ESC = 27, K_LEFT = 203, K_RIGHT = 205, K_DEL = 211 };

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
    wcursorb(wnd, x, y);
    int i = 0;
    bool first = true;
    int c;
    do {
        c = get_char();
        switch (c) {
        case K_RIGHT:
            if (i < l - 1) i++;
            break;
        case K_LEFT:
            if (i > 0) i--;
            break;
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
                s[i] = static_cast<char>(c);
                f.redraw(i);
                i++;
            } else if (i < l) {
                for (int k = l - 2; k >= i; k--) {
                    s[k + 1] = s[k];
                    f.redraw(k + 1);
                }
                s[i] = static_cast<char>(c);
                f.redraw(i);
                i++;
            }
        }
        first = false;
        wcursorb(wnd, x + i, y);
    } while (c != K_ESC && c != K_ENTER);
    return c == K_ESC ? 0 : 13;
}
