// Text output into windows like a small terminal: a text cursor per window,
// newline, tab stops every 4 columns, no wrapping, and scrolling of the
// interior. Every write goes through displ/dget, so hidden and covered
// windows take text the same way as visible ones.
#include <cstdarg>
#include <cstdio>

#include "console/ibmpc.h"
#include "platform/video.h"
#include "window/twindowl.h"

namespace {

// The register block of the scroll-window video request (function 06h up,
// 07h down): lines, fill attribute, upper-left and lower-right corners.
struct ScrollRequest {
    uint8_t ah, al, bh;
    uint8_t ch, cl, dh, dl; // top row, left column, bottom row, right column
} rg;

// The video service: scrolls the screen rectangle of rg directly in video
// memory by rg.al lines and fills the freed rows with blanks in rg.bh.
void video_scroll() {
    int top = rg.ch, left = rg.cl, bottom = rg.dh, right = rg.dl;
    if (top > bottom || left > right) return;
    int lines = rg.al;
    bool up = rg.ah == 0x06;
    uint16_t blank = static_cast<uint16_t>(rg.bh << 8 | ' ');
    int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = height;
    for (int i = 0; i < height; i++) {
        int row = up ? top + i : bottom - i; // destination, away from the freed side
        int from = up ? row + lines : row - lines;
        bool fill = up ? from > bottom : from < top;
        for (int col = left; col <= right; col++)
            video_put(col, row, fill ? blank : video_get(col, from));
    }
}

constexpr int FORMAT_SIZE = 100;

// Formats into the 100-character buffer (longer text is cut) and hands each
// character to put.
void put_formatted(WINDOW *wnd, void (*put)(WINDOW *, int), const char *fmt, va_list ap) {
    if (!verify_wnd(&wnd)) return;
    char buf[FORMAT_SIZE];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    for (const char *p = buf; *p; p++)
        put(wnd, static_cast<unsigned char>(*p));
}

// A line end: the next row, or a scroll when the cursor is on the last, last.
void next_line(WINDOW *wnd, int last) {
    if (wnd->_wsp == last)
        scroll(wnd, 200);
    else
        wnd->_wsp++;
    wnd->_cr = 0;
}

} // namespace

void wprintf(WINDOW *wnd, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    put_formatted(wnd, wputchar, fmt, ap);
    va_end(ap);
}

void wputchar(WINDOW *wnd, int c) {
    if (!verify_wnd(&wnd)) return;
    int right = wnd->_ww - 1; // the right frame column
    switch (c) {
    case '\n': next_line(wnd, wnd->_wh - 3); break;
    case '\t':
        do {
            if (wnd->_cr + 1 < right)
                displ(wnd, wnd->_cr + 1, wnd->_wsp + 1, 0, wnd->wcolor[NORMAL]);
            wnd->_cr++;
        } while (wnd->_cr % 4 != 0 && wnd->_cr + 1 < right);
        break;
    default:
        if (wnd->_cr + 1 < right) {
            displ(wnd, wnd->_cr + 1, wnd->_wsp + 1, c, wnd->wcolor[NORMAL]);
            wnd->_cr++;
        }
    }
}

void wcursor(WINDOW *wnd, int x, int y) {
    if (!verify_wnd(&wnd)) return;
    if (x < wnd->_ww - 1 && y < wnd->_wh - 1) {
        wnd->_cr = static_cast<int16_t>(x);
        wnd->_wsp = static_cast<int16_t>(y);
        cursor(wnd->_wx + x + 1, wnd->_wy + y + 1);
    }
}

void scroll(WINDOW *wnd, int dir) {
    if (!verify_wnd(&wnd)) return;
    int right = wnd->_ww - 2, bottom = wnd->_wh - 2;
    if (right < 1 || bottom < 1) return; // no interior
    int at = wnd->wcolor[NORMAL];
    if (!wnd->_nx && wnd->_wh > 3 && wnd->_wv) {
        // The top window's interior is wholly on the screen.
        rg.ah = dir == 200 ? 0x06 : 0x07;
        rg.al = 1;
        rg.bh = static_cast<uint8_t>(at & 0xFF);
        rg.ch = static_cast<uint8_t>(wnd->_wy + 1);
        rg.cl = static_cast<uint8_t>(wnd->_wx + 1);
        rg.dh = static_cast<uint8_t>(wnd->_wy + bottom);
        rg.dl = static_cast<uint8_t>(wnd->_wx + right);
        video_scroll();
        return;
    }
    if (dir == 200) {
        for (int r = 2; r <= bottom; r++)
            for (int x = 1; x <= right; x++) {
                int c = dget(wnd, x, r);
                displ(wnd, x, r - 1, c & 0xFF, c >> 8);
            }
        for (int x = 1; x <= right; x++)
            displ(wnd, x, bottom, ' ', at);
    } else {
        for (int r = bottom; r >= 2; r--)
            for (int x = 1; x <= right; x++) {
                int c = dget(wnd, x, r - 1);
                displ(wnd, x, r, c & 0xFF, c >> 8);
            }
        for (int x = 1; x <= right; x++)
            displ(wnd, x, 1, ' ', at);
    }
}

void acline(WINDOW *wnd, int set) {
    if (!verify_wnd(&wnd)) return;
    for (int x = 1; x < wnd->_ww - 1; x++)
        displ(wnd, x, wnd->_sp, dget(wnd, x, wnd->_sp), set);
}

void dg_line(WINDOW *wnd, int x, int y, int width, int attr) {
    if (!wnd) return;
    for (int c = x; c < x + width; c++)
        displ(wnd, c, y, dget(wnd, c, y), attr);
}

void wprintfb(WINDOW *wnd, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    put_formatted(wnd, wputcharb, fmt, ap);
    va_end(ap);
}

void wputcharb(WINDOW *wnd, int c) {
    if (!verify_wnd(&wnd)) return;
    switch (c) {
    case '\n': next_line(wnd, wnd->_wh); break;
    case '\t':
        do {
            displ(wnd, wnd->_cr, wnd->_wsp, 0, wnd->wcolor[NORMAL]);
            wnd->_cr++;
        } while (wnd->_cr % 4 != 0 && wnd->_cr < wnd->_ww);
        break;
    default:
        if (wnd->_cr < wnd->_ww) {
            displ(wnd, wnd->_cr + 1, wnd->_wsp, c, wnd->wcolor[NORMAL]);
            wnd->_cr++;
        }
    }
}

void wcursorb(WINDOW *wnd, int x, int y) {
    if (!verify_wnd(&wnd)) return;
    if (x < wnd->_ww && y < wnd->_wh) {
        wnd->_cr = static_cast<int16_t>(x);
        wnd->_wsp = static_cast<int16_t>(y);
        cursor(wnd->_wx + x, wnd->_wy + y);
    }
}

void clear_windowb(WINDOW *wnd) {
    if (!verify_wnd(&wnd)) return;
    for (int y = 0; y < wnd->_wh - 1; y++)
        for (int x = 0; x < wnd->_ww - 1; x++)
            displ(wnd, x, y, ' ', wnd->wcolor[NORMAL]);
}
