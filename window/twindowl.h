// The text window library: a stack of overlapping framed windows on the 80 x 25
// screen. A window that is not visible keeps its content in its buffer; a
// visible window's buffer keeps what lies beneath it; every cell of a visible
// window is on the screen or, where higher visible windows cover it, in the
// buffer of the lowest of them. All cell access goes through waddr, so any
// window may be written at any time and every show or hide leaves the screen
// right. A null window argument means the top window; a pointer that is not in
// the list makes an operation do nothing (and give 0 or null where it has a
// result). Screen cells are reached only through platform/video.h.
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

extern WINDOW *listhead; // bottom of the stack, null when there are no windows
extern WINDOW *listtail; // top of the stack, null when there are no windows
extern int16_t VSG;      // video segment chosen by the video mode (0xB000 in mode 7)

// --- Test hooks -------------------------------------------------------------
// Out-of-memory simulation, counted in establish_window calls: n < 0 never
// fails; n == 0 makes the next establish_window fail; n > 0 lets n calls
// succeed first. Exactly one call fails (at its record allocation, so nothing
// is allocated); later calls succeed again. Each call replaces the last setting.
void window_fail_after(int n);
// The same, but the chosen call fails at its cell buffer allocation, after its
// record was allocated: the record is released and null returned.
void window_fail_buffer_after(int n);
// Called with every window establish_window creates, after it joined the list
// (clamped rectangle, not visible yet). Null: no observer.
extern void (*establish_observer)(const WINDOW *wnd);

// --- Window records and the list ---------------------------------------------
// New window at the top of the stack, not visible, cleared interior and frame
// (border type 0) in its buffer. h and w are capped at 25 and 80, the position
// clamped so the window stays on the screen. Null when memory runs out (or
// h or w is below 1); then nothing stays allocated and the list is unchanged.
WINDOW *establish_window(int x, int y, int h, int w);
// Border type 0..5, then the window is repainted (redraw).
void set_border(WINDOW *wnd, int type);
// Attribute bg*16 | fg | inten for one area 0..3, or all four for area 4, then
// redraw. In video mode 7 a bg or fg other than 0 and 7 makes it do nothing.
void set_colors(WINDOW *wnd, int area, int bg, int fg, int inten);
// How a window is dressed, as data: its border type and the bg, fg and
// intensity of its areas in the order ALL, BORDER, ACCENT, NORMAL. A border
// of -1, or an area whose bg is -1, is left as it is.
struct WindowDress {
    int border;
    int colours[4][3];
};
// set_border, then set_colors for each area given, in that order.
void dress_window(WINDOW *wnd, const WindowDress &d);
// Bit 3 of every area replaced by inten (0 or 8), then redraw.
void set_intensity(WINDOW *wnd, int inten);
// Keeps the caller's pointer (no copy; null gives an unbroken top line), then redraw.
void set_title(WINDOW *wnd, const char *title);
// Shows a hidden window at its level of the stack; a visible one is left alone.
void display_window(WINDOW *wnd);
// Hides a visible window (its content goes back to its buffer), sets _hd.
void hide_window(WINDOW *wnd);
// Hides, unlinks and releases the window; the pointer is invalid afterwards.
void delete_window(WINDOW *wnd);
// Deletes every window from the top down: the screen is as before the first
// show, listhead and listtail are null.
void close_all();
// The library as a run starts it: close_all, and the failure simulation and
// the observer off.
void window_reset();
// Every interior cell becomes a blank in the normal attribute; cursor unchanged.
void clear_window(WINDOW *wnd);
// Writes one cell (window-relative x, y; attribute's low 8 bits) wherever the
// cell lives; outside the window's rectangle ignored. Does not resolve wnd.
void displ(WINDOW *wnd, int x, int y, int ch, int attr);

// --- Module-private operations, offered to the rest of the library and tests --
// Repaints the interior (cells in the old normal attribute take the normal
// colour, all others the accent colour), the frame, and records _pn. Resolved wnd.
void redraw(WINDOW *wnd);
// The frame in the border attribute with the characters of btype; title by dtitle.
void wframe(WINDOW *wnd);
// Top row between the corners: the title centred, cut at the right corner.
void dtitle(WINDOW *wnd);
// Where cell (x, y) of wnd is stored: its own buffer while hidden, else the
// buffer of the lowest visible window above covering it; null: the screen
// cell. x, y must lie inside the window.
uint16_t *waddr(WINDOW *wnd, int x, int y);
// The cell displ would write; 0 outside the window's rectangle.
int dget(WINDOW *wnd, int x, int y);
// Exchanges the buffer with the cells the window occupies; only while _wv is 1.
void vswap(WINDOW *wnd);
void add_list(WINDOW *wnd);               // join at the top
void beg_list(WINDOW *wnd);               // join at the bottom
void remove_list(WINDOW *wnd);            // unlink; _nx and _pv become null
void insert_list(WINDOW *w1, WINDOW *w2); // w1 directly above w2
// Null becomes listtail; 1 when *w1 then names a window of the list, else 0.
int verify_wnd(WINDOW **w1);

// --- Text output, text cursor and scrolling -------------------------------------
// Plain operations address the interior: column 0, row 0 is the first interior
// cell. Text goes in the normal attribute; there is no wrapping.
// Formats into a 100-character buffer (text past 99 characters is cut), then
// hands every character to wputchar.
void wprintf(WINDOW *wnd, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// One character at the text cursor: newline (scrolls on the last interior
// row), tab (stops every 4 columns, blanks code 0), anything else written and
// the cursor advanced, or dropped at the right edge.
void wputchar(WINDOW *wnd, int c);
// Text cursor and hardware cursor to interior (x, y) if x < _ww-1 and
// y < _wh-1; otherwise nothing changes.
void wcursor(WINDOW *wnd, int x, int y);
// Scrolls the interior one line: 200 up, anything else down; the freed row is
// blank in the normal attribute. The text cursor does not move.
void scroll(WINDOW *wnd, int dir);
// Row _sp, interior columns, repainted in attribute set (the selection bar).
void acline(WINDOW *wnd, int set);
// Row y, columns x..x+width-1 repainted in attr. Does not resolve wnd (null: nothing).
void dg_line(WINDOW *wnd, int x, int y, int width, int attr);
// The b family: cursor (x, y) counts from the top-left frame cell; the next
// character goes to window column _cr + 1, row _wsp.
void wprintfb(WINDOW *wnd, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void wputcharb(WINDOW *wnd, int c);
// Takes effect if x < _ww and y < _wh; hardware cursor at _wx + x, _wy + y.
void wcursorb(WINDOW *wnd, int x, int y);
// Blanks rows 0.._wh-2, columns 0.._ww-2 (top frame row and left column included).
void clear_windowb(WINDOW *wnd);

// --- Message windows at the bottom right ------------------------------------------
// Opens a new one-line box (column 50 or further left, rows 22..24), shows the
// text literally (no format), rings the bell. When the box cannot be created,
// no window is touched, no bell rings and the variable becomes null.
void error_message(const char *text); // yellow on red, " ERROR! "
void text_message(const char *text);  // white on brown, " СООБЩЕНИЕ "
// Deletes the open box of its kind and nulls the variable; none open: nothing.
void clear_message();
void clear_textmes();
extern WINDOW *ewnd;    // the open error box or null
extern WINDOW *textwnd; // the open information box or null

// --- Line input -----------------------------------------------------------------
// Edits the field s[0..l-1] (s holds l+1 chars; s[l] becomes 0) drawn at window
// column x+1+k, row y, until Enter (13) or Esc (0). A zero inside the field
// ends the value shown; it and what follows it become blanks. The edit position starts
// after the text (its last character that is not a blank); Home and End go
// to the field's start and the text's end. The first key, if
// a character, replaces the whole value; later characters are inserted, or
// written over the one under the cursor after Ins (Ins again: inserted). A
// character that does not fit (the field full, or the end reached) is
// refused with the bell and getstr_refused. The buffer keeps the edit either
// way. l < 1: an empty field (keys read, nothing edited).
unsigned char wgetstr(WINDOW *wnd, char *s, int l, int x, int y);
// Called with on true when wgetstr refuses a character of the field (l, x, y
// as given to it), with on false at the next key, so that a word said beside
// the field is taken back; null: only the bell.
extern void (*getstr_refused)(WINDOW *wnd, int l, int x, int y, bool on);

// --- Selection menus --------------------------------------------------------------
// Runs the bar over items on window rows 1.._wsp+1 starting on row s: the
// chosen row (Enter or hot key, any case of Latin letters), 0 for Esc or when
// wnd cannot be resolved, 203/205 for Left/Right. The bar is removed on return.
int get_selection(WINDOW *wnd, int s, const char *keys);
// Titles, frames and colours mn (colour rows: all, border, title, accent; each
// bg, fg, intensity), shows it, writes the items, runs get_selection (Left and
// Right put the bar back on item 1). The item chosen, 0 for Esc; mn stays shown.
int wmenu(WINDOW *mn, const char *name, const char *const *items, const int colours[4][3],
          int border, const char *keys);
int ht(const char *const *items); // number of items + 2
int wd(const char *const *items); // longest item + 2

// --- Moving and animated windows -----------------------------------------------------
// Moves the window by (x, y) (clamped to the screen) and, z == 1, to the top of
// the stack; z == 0 keeps its level; other z, the bottom. Content kept, shown
// afterwards, the caller's pointer stays valid; _sp 1, _pn 0x0F, field list
// empty. No memory for the moved copy: nothing changes.
void repos_wnd(WINDOW *wnd, int x, int y, int z);
// Show / hide with an empty frame growing out of the centre / shrinking to it,
// built from short-lived windows on top of the stack. Windows narrower than 10
// and lower than 10 pause once, after the first step (delay(10)). Wider than
// 60 or taller than 20, narrower than 3 or lower than 2 (3 for hiding): shown
// or hidden at once. No memory for a frame: the rest is done at once. Null or
// a pointer not in the list: nothing.
void display1_window(WINDOW *wnd);
void hide1_window(WINDOW *wnd);
// hide1_window, then delete_window.
void delete1_window(WINDOW *wnd);
