// The text window library: a stack of overlapping framed windows on the 80 x 25
// screen. A window that is not visible keeps its content in its buffer; a
// visible window's buffer keeps what lies beneath it; every cell of a visible
// window is on the screen or, where higher visible windows cover it, in the
// buffer of the lowest of them. All cell access goes through waddr, so any
// window may be written at any time and every show or hide leaves the screen
// right. A null window argument means the top window.
#pragma once

#include <cstdint>

struct _wnd;
typedef struct _wnd WINDOW;

// Data-entry field record; declared for completeness, never linked.
typedef struct field {
    char *fmask;
    int fprot;
    char *fbuff;
    int ftype;
    int frow;
    int fcol;
    void (*fhelp)();
    char *fhwin;
    int flx;
    int fly;
    int (*fvalid)(char *);
    struct field *fnxt;
    struct field *fprv;
} FIELD;

struct _wnd {
    int16_t _wv;       // 1 while visible
    int16_t _hd;       // set by every hide_window
    uint16_t *_ws;     // _ww x _wh saved cells, row by row
    const char *_tl;   // title (the caller's pointer)
    int16_t _wx, _wy;  // screen column and row of the top-left frame cell
    int16_t _ww, _wh;  // width and height, frame included
    int16_t _wsp;      // text cursor row
    int16_t _sp;       // selection bar row
    int16_t _cr;       // text cursor column
    int16_t btype;     // border type 0..5
    int16_t wcolor[4]; // attributes: border, title, accent, normal
    int16_t _pn;       // normal attribute the interior was last painted with
    WINDOW *_nx;       // next window up the stack
    WINDOW *_pv;       // next window down the stack
    FIELD *_fh, *_ft;  // data-entry fields (unused)
};

// Colour areas.
enum { BORDER = 0, TITLE = 1, ACCENT = 2, NORMAL = 3, ALL = 4 };

extern WINDOW *listhead; // bottom of the stack
extern WINDOW *listtail; // top of the stack
extern int16_t VSG;      // video segment chosen by the video mode

// Tests: make the next allocations of establish_window fail. n < 0 never
// fails; n == 0 fails the next allocation; n > 0 lets n allocations succeed first.
void window_fail_after(int n);

// Window records and the list.
WINDOW *establish_window(int x, int y, int h, int w); // null when out of memory
void set_border(WINDOW *wnd, int type);
void set_colors(WINDOW *wnd, int area, int bg, int fg, int inten);
void set_intensity(WINDOW *wnd, int inten);
void set_title(WINDOW *wnd, const char *title);
void display_window(WINDOW *wnd);
void hide_window(WINDOW *wnd);
void delete_window(WINDOW *wnd);
void close_all();
void clear_window(WINDOW *wnd);
void displ(WINDOW *wnd, int x, int y, int ch, int attr);

// Module-private operations, offered to the other parts of the library and to tests.
void redraw(WINDOW *wnd);
void wframe(WINDOW *wnd);
void dtitle(WINDOW *wnd);
uint16_t *waddr(WINDOW *wnd, int x, int y);
int dget(WINDOW *wnd, int x, int y);
void vswap(WINDOW *wnd);
void add_list(WINDOW *wnd);
void beg_list(WINDOW *wnd);
void remove_list(WINDOW *wnd);
void insert_list(WINDOW *w1, WINDOW *w2);
int verify_wnd(WINDOW **w1);

// Text output, text cursor and scrolling. Formatted text past 99 characters is cut.
void wprintf(WINDOW *wnd, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void wputchar(WINDOW *wnd, int c);
void wcursor(WINDOW *wnd, int x, int y);
void scroll(WINDOW *wnd, int dir); // 200: up, anything else: down
void acline(WINDOW *wnd, int set);
void dg_line(WINDOW *wnd, int x, int y, int width, int attr);
void wprintfb(WINDOW *wnd, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void wputcharb(WINDOW *wnd, int c);
void wcursorb(WINDOW *wnd, int x, int y);
void clear_windowb(WINDOW *wnd);

// Message windows at the bottom right; the texts are shown literally.
void error_message(const char *text);
void clear_message();
void text_message(const char *text);
void clear_textmes();
extern WINDOW *ewnd;
extern WINDOW *textwnd;

// Line input: 13 after Enter, 0 after Esc; the buffer holds the edited field.
unsigned char wgetstr(WINDOW *wnd, char *s, int l, int x, int y);

// Selection menus.
int get_selection(WINDOW *wnd, int s, const char *keys);
int wmenu(WINDOW *mn, const char *name, const char *const *items, const int colours[4][3],
          int border, const char *keys);
int ht(const char *const *items);
int wd(const char *const *items);

// Moving and animated windows.
void repos_wnd(WINDOW *wnd, int x, int y, int z);
void display1_window(WINDOW *wnd);
void hide1_window(WINDOW *wnd);
void delete1_window(WINDOW *wnd);
