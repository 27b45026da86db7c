// Window records, the stacking list and the one cell lookup that keeps
// overlapping windows consistent. Screen cells live in the platform's video
// memory; every other cell lives in some window's buffer.
#include "window/twindowl.h"

#include <cassert>
#include <cstring>
#include <new>

#include "console/ibmpc.h"
#include "platform/video.h"

// Keeps the windows in a doubly linked stack and routes cell reads and writes to wherever a cell
// is stored at that moment. displ and dget ask waddr for the place, so the painting code works the
// same for hidden, visible and partly covered windows. Showing and hiding are the same exchange,
// vswap, which relies on _wv being 1 while it runs. The setters resolve their argument with
// verify_wnd, change the record and then repaint through redraw.
WINDOW *listhead = nullptr;
WINDOW *listtail = nullptr;
int16_t VSG = static_cast<int16_t>(0xB800);
void (*establish_observer)(const WINDOW *wnd) = nullptr;

namespace {

// Frame characters per border type: nw, ne, se, sw, side, line.
enum { NW, NE, SE, SW, SIDE, LINE };
// Row 0 holds character code 0, which wframe still writes with the border attribute, so going back
// to type 0 overwrites an earlier frame.
const int16_t wcs[6][6] = {
    {0, 0, 0, 0, 0, 0},
    {0xDA, 0xBF, 0xD9, 0xC0, 0xB3, 0xC4},
    {0xC9, 0xBB, 0xBC, 0xC8, 0xBA, 0xCD},
    {0xD6, 0xB7, 0xBD, 0xD3, 0xBA, 0xC4},
    {0xD5, 0xB8, 0xBE, 0xD4, 0xB3, 0xCD},
    {0xC2, 0xC2, 0xD9, 0xC0, 0xB3, 0xC4},
};

// An out-of-range border type draws nothing rather than reading past the table.
const int16_t *border_set(const WINDOW *wnd) {
    return wnd->btype >= 0 && wnd->btype < 6 ? wcs[wnd->btype] : wcs[0];
}

// Simulated out-of-memory: countdown of establish_window calls, -1 when off.
int fail_countdown = -1;
// Selects which allocation fails; both hooks share fail_countdown, so setting one replaces the
// other.
bool fail_buffer = false;

// True when this establish_window call is the one chosen to fail.
bool take_failure() {
    if (fail_countdown < 0) return false;
    // With a countdown of 2, two calls see 2 and 1 and succeed; the third sees 0, leaves -1 behind
    // and fails.
    if (fail_countdown-- > 0) return false;
    return true; // the countdown is now -1: later calls succeed
}

uint16_t cell_of(int ch, int attr) {
    // Masking ch keeps a negative character out of the attribute byte: 'A' with 0x0F gives 0x0F41.
    return static_cast<uint16_t>((static_cast<unsigned>(attr) << 8) + (ch & 0xFF));
}

bool inside(const WINDOW *wnd, int x, int y) {
    return x >= 0 && x < wnd->_ww && y >= 0 && y < wnd->_wh;
}

} // namespace

void window_fail_after(int n) {
    fail_countdown = n < 0 ? -1 : n;
    fail_buffer = false;
}

void window_fail_buffer_after(int n) {
    fail_countdown = n < 0 ? -1 : n;
    fail_buffer = true;
}

// ---- the list ----------------------------------------------------------------

void add_list(WINDOW *wnd) {
    if (listtail) {
        wnd->_pv = listtail;
        listtail->_nx = wnd;
    }
    listtail = wnd;
    if (!listhead) listhead = wnd;
}

void beg_list(WINDOW *wnd) {
    if (listhead) {
        wnd->_nx = listhead;
        listhead->_pv = wnd;
    }
    listhead = wnd;
    if (!listtail) listtail = wnd;
}

void remove_list(WINDOW *wnd) {
    // The neighbours are joined and the list ends moved while wnd's own links still hold; only
    // then are they cleared.
    if (wnd->_nx) wnd->_nx->_pv = wnd->_pv;
    if (wnd->_pv) wnd->_pv->_nx = wnd->_nx;
    if (listhead == wnd) listhead = wnd->_nx;
    if (listtail == wnd) listtail = wnd->_pv;
    wnd->_nx = nullptr;
    wnd->_pv = nullptr;
}

// w2 must be in the list and w1 must not be, because w1's old links are overwritten without
// repairing its neighbours.
void insert_list(WINDOW *w1, WINDOW *w2) {
    w1->_pv = w2;
    w1->_nx = w2->_nx;
    w2->_nx = w1;
    if (!w1->_nx)
        listtail = w1;
    else
        w1->_nx->_pv = w1;
}

int verify_wnd(WINDOW **w1) {
    if (!*w1) {
        *w1 = listtail;
        return *w1 != nullptr;
    }
    // Only addresses are compared, so a pointer outside the list is rejected without being
    // dereferenced.
    for (WINDOW *e = listhead; e; e = e->_nx)
        if (e == *w1) return 1;
    return 0;
}

// ---- cells -------------------------------------------------------------------

uint16_t *waddr(WINDOW *wnd, int x, int y) {
    assert(wnd && inside(wnd, x, y));
    if (!wnd->_wv) return &wnd->_ws[y * wnd->_ww + x];
    int X = wnd->_wx + x, Y = wnd->_wy + y;
    // The first visible window found going up is the lowest one covering the cell, and its buffer
    // holds what it covers. For example, screen cell (13, 7) under a window at (12, 6) of width 20
    // is stored at index 1 * 20 + 1 = 21.
    for (WINDOW *nxt = wnd->_nx; nxt; nxt = nxt->_nx) {
        if (!nxt->_wv) continue;
        if (X >= nxt->_wx && X < nxt->_wx + nxt->_ww && Y >= nxt->_wy && Y < nxt->_wy + nxt->_wh)
            return &nxt->_ws[(Y - nxt->_wy) * nxt->_ww + (X - nxt->_wx)];
    }
    return nullptr;
}

void displ(WINDOW *wnd, int x, int y, int ch, int attr) {
    if (!wnd || !inside(wnd, x, y)) return;
    uint16_t v = cell_of(ch, attr);
    if (uint16_t *p = waddr(wnd, x, y))
        *p = v;
    else
        video_put(wnd->_wx + x, wnd->_wy + y, v);
}

int dget(WINDOW *wnd, int x, int y) {
    if (!wnd || !inside(wnd, x, y)) return 0;
    if (uint16_t *p = waddr(wnd, x, y)) return *p;
    return video_get(wnd->_wx + x, wnd->_wy + y);
}

void vswap(WINDOW *wnd) {
    for (int y = 0; y < wnd->_wh; y++)
        for (int x = 0; x < wnd->_ww; x++) {
            // While _wv is 1, dget and displ reach the cell outside this buffer. With _wv at 0
            // they would return to the buffer itself and nothing would be exchanged.
            uint16_t &own = wnd->_ws[y * wnd->_ww + x];
            uint16_t t = own;
            own = static_cast<uint16_t>(dget(wnd, x, y));
            displ(wnd, x, y, t & 0xFF, t >> 8);
        }
}

// ---- records -----------------------------------------------------------------

WINDOW *establish_window(int x, int y, int h, int w) {
    VSG = static_cast<int16_t>(vmode() == 7 ? 0xB000 : 0xB800);
    if (h < 1 || w < 1) return nullptr;
    // Taken after the size check, so a call with h or w below 1 does not use up the countdown.
    bool fail = take_failure();
    if (fail && !fail_buffer) return nullptr;
    WINDOW *wnd = new (std::nothrow) WINDOW{};
    if (!wnd) return nullptr;
    wnd->_tl = "";
    wnd->_wh = static_cast<int16_t>(h > 25 ? 25 : h);
    wnd->_ww = static_cast<int16_t>(w > 80 ? 80 : w);
    // The limit uses the capped width: x = 75 with width 10 becomes 70. Negative positions are
    // raised to 0 afterwards.
    int cx = x > 80 - wnd->_ww ? 80 - wnd->_ww : x;
    int cy = y > 25 - wnd->_wh ? 25 - wnd->_wh : y;
    wnd->_wx = static_cast<int16_t>(cx < 0 ? 0 : cx);
    wnd->_wy = static_cast<int16_t>(cy < 0 ? 0 : cy);
    wnd->_cr = 0;
    wnd->_wsp = 0;
    wnd->_sp = 1;
    wnd->btype = 0;
    wnd->_hd = 0;
    wnd->_wv = 0;
    wnd->_nx = wnd->_pv = nullptr;
    wnd->_fh = wnd->_ft = nullptr;
    wnd->wcolor[BORDER] = wnd->wcolor[TITLE] = wnd->wcolor[NORMAL] = 0x0F;
    // Matches the normal colour, so the first redraw recognises the cleared interior as normal
    // text.
    wnd->_pn = 0x0F;
    wnd->wcolor[ACCENT] = 0x70;
    wnd->_ws = fail ? nullptr : new (std::nothrow) uint16_t[wnd->_ww * wnd->_wh]();
    if (!wnd->_ws) {
        delete wnd;
        return nullptr;
    }
    // Must come before the painting calls: clear_window and wframe do nothing for a window that
    // verify_wnd cannot find.
    add_list(wnd);
    clear_window(wnd);
    wframe(wnd);
    if (establish_observer) establish_observer(wnd);
    return wnd;
}

void set_border(WINDOW *wnd, int type) {
    if (!verify_wnd(&wnd)) return;
    wnd->btype = static_cast<int16_t>(type);
    redraw(wnd);
}

void set_colors(WINDOW *wnd, int area, int bg, int fg, int inten) {
    if (vmode() == 7 && ((bg != 0 && bg != 7) || (fg != 0 && fg != 7))) return;
    if (!verify_wnd(&wnd)) return;
    // bg 4, fg 6 and inten 8 give 0x4E.
    int16_t attr = static_cast<int16_t>((static_cast<unsigned>(bg) << 4) |
                                        static_cast<unsigned>(fg) | static_cast<unsigned>(inten));
    if (area == ALL) {
        for (int a = NORMAL; a >= BORDER; a--)
            wnd->wcolor[a] = attr;
    } else if (area >= BORDER && area <= NORMAL) {
        wnd->wcolor[area] = attr;
    }
    redraw(wnd);
}

void dress_window(WINDOW *wnd, const WindowDress &d) {
    if (d.border >= 0) set_border(wnd, d.border);
    // ALL goes first so that the specific areas after it override the common colour.
    const int areas[4] = {ALL, BORDER, ACCENT, NORMAL};
    for (int i = 0; i < 4; i++)
        if (d.colours[i][0] >= 0)
            set_colors(wnd, areas[i], d.colours[i][0], d.colours[i][1], d.colours[i][2]);
}

void set_intensity(WINDOW *wnd, int inten) {
    if (!verify_wnd(&wnd)) return;
    for (int a = NORMAL; a >= BORDER; a--)
        wnd->wcolor[a] = static_cast<int16_t>((wnd->wcolor[a] & ~8) | inten);
    redraw(wnd);
}

void set_title(WINDOW *wnd, const char *title) {
    if (!verify_wnd(&wnd)) return;
    // Each later repaint of the frame reads this text again, so it must stay valid as long as the
    // window uses it.
    wnd->_tl = title;
    redraw(wnd);
}

void redraw(WINDOW *wnd) {
    for (int y = 1; y < wnd->_wh - 1; y++)
        for (int x = 1; x < wnd->_ww - 1; x++) {
            int c = dget(wnd, x, y);
            // _pn still holds the old normal attribute here, which tells normal text from accented
            // text after wcolor has changed. If the new normal and accent colours are equal, the
            // distinction is lost and later redraws treat the whole interior as normal.
            int at = (c >> 8) == wnd->_pn ? wnd->wcolor[NORMAL] : wnd->wcolor[ACCENT];
            displ(wnd, x, y, c & 0xFF, at);
        }
    wframe(wnd);
    wnd->_pn = wnd->wcolor[NORMAL];
}

void wframe(WINDOW *wnd) {
    if (!verify_wnd(&wnd)) return;
    const int16_t *b = border_set(wnd);
    int at = wnd->wcolor[BORDER];
    // In a window of height 1, bot is 0 and the bottom line is drawn over the title row.
    int r = wnd->_ww - 1, bot = wnd->_wh - 1;
    displ(wnd, 0, 0, b[NW], at);
    dtitle(wnd);
    displ(wnd, r, 0, b[NE], at);
    for (int y = 1; y < bot; y++) {
        displ(wnd, 0, y, b[SIDE], at);
        displ(wnd, r, y, b[SIDE], at);
    }
    displ(wnd, 0, bot, b[SW], at);
    for (int x = 1; x < r; x++)
        displ(wnd, x, bot, b[LINE], at);
    displ(wnd, r, bot, b[SE], at);
}

void dtitle(WINDOW *wnd) {
    const int16_t line = border_set(wnd)[LINE];
    int at = wnd->wcolor[BORDER];
    int last = wnd->_ww - 2; // rightmost column of the run
    int x = 1;
    if (wnd->_tl) {
        int n = static_cast<int>(std::strlen(wnd->_tl));
        // Width 20 and an 8-character title give last = 18 and p = 5: line in columns 1 to 5,
        // title in 6 to 13, line in 14 to 18. A title longer than last starts at column 1.
        int p = n > last ? 0 : (last - n) / 2;
        for (; x <= p; x++)
            displ(wnd, x, 0, line, at);
        for (const char *t = wnd->_tl; *t && x < wnd->_ww - 1; t++, x++)
            displ(wnd, x, 0, static_cast<unsigned char>(*t), wnd->wcolor[TITLE]);
    }
    for (; x <= last; x++)
        displ(wnd, x, 0, line, at);
}

void display_window(WINDOW *wnd) {
    if (!verify_wnd(&wnd) || wnd->_wv) return;
    // Set before the exchange, so that waddr looks past this window's own buffer.
    wnd->_wv = 1;
    vswap(wnd);
}

void hide_window(WINDOW *wnd) {
    if (!verify_wnd(&wnd) || !wnd->_wv) return;
    // Runs while _wv is still 1; clearing the flag first would leave the window's cells on the
    // screen.
    vswap(wnd);
    wnd->_hd = 1;
    wnd->_wv = 0;
}

// The open message boxes (wmessage.cpp), kept here so that deleting a window
// can forget a box's pointer without the list calling up into the boxes.
WINDOW *ewnd = nullptr;
WINDOW *textwnd = nullptr;

void delete_window(WINDOW *wnd) {
    if (!verify_wnd(&wnd)) return;
    // Hiding needs both the buffer and the place in the list, so it comes before either is given
    // up.
    hide_window(wnd);
    delete[] wnd->_ws;
    wnd->_ws = nullptr;
    remove_list(wnd);
    // A deleted message box is no longer open: its closing call must not find
    // a stale pointer that a later window might reuse.
    if (wnd == ewnd) ewnd = nullptr;
    if (wnd == textwnd) textwnd = nullptr;
    delete wnd;
}

void close_all() {
    WINDOW *wnd = listtail;
    while (wnd) {
        // Read before the deletion, which frees the record holding the link.
        WINDOW *below = wnd->_pv;
        delete_window(wnd);
        wnd = below;
    }
}

void window_reset() {
    close_all();
    window_fail_after(-1);
    window_fail_buffer_after(-1);
    establish_observer = nullptr;
}

void clear_window(WINDOW *wnd) {
    if (!verify_wnd(&wnd)) return;
    // The outer ring belongs to the frame, so a window less than 3 cells wide or high has no
    // interior to clear.
    for (int y = 1; y < wnd->_wh - 1; y++)
        for (int x = 1; x < wnd->_ww - 1; x++)
            displ(wnd, x, y, ' ', wnd->wcolor[NORMAL]);
}
