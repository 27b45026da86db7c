// The real machine on a terminal: the presenter that shows the 80 x 25 cell
// array of platform/video.h through ncursesw, the keyboard read from the
// terminal's bytes through platform/keydecode.h, and the Env backend whose
// one wait blocks in poll() on the terminal and the active serial line.
//
// The presenter sends only what changed: it visits the dirty rows, compares
// each cell with what it last sent, and flushes before every wait and pause.
// Cells show as code page 866 glyphs (code 0 blank, codes 1..31 and 127 the
// PC's pictures), so no cell ever reaches the terminal as a control byte. A
// terminal smaller than 80 x 25 shows a one-line notice until it is resized;
// a larger one shows the screen at its top left.
//
// The terminal is restored on every way out: terminal_stop (also run at
// exit()), SIGTERM, SIGHUP, SIGINT, SIGQUIT and every other signal whose
// default ends the process (SIGUSR1, SIGPIPE, SIGALRM, the real-time ones,
// ...; those ignored at the start stay ignored): restore, the hook of
// terminal_on_signal, then death by that signal; and failures (std::terminate,
// abort and fatal faults: restore, then the signal's earlier action). A signal
// that arrives while the program computes is acted on at its next wait, pause
// or flush, or two seconds later at the latest.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"
#include "platform/error.h"

// Takes over the process's terminal (standard input and output): UTF-8
// output, raw keys without echo, colours, the alternate screen. Fails
// (nothing changed) when standard input or output is not a terminal or
// $TERM names no known terminal. Done at once when started.
Status terminal_start();

// The same on another terminal (a pseudo-terminal in tests and benchmarks):
// keys are read from in_fd, output goes to out_fd (the fds stay the caller's),
// term is the terminfo name (null: $TERM).
Status terminal_start_on(int in_fd, int out_fd, const char *term);

// Gives the terminal back as it was found: normal screen, visible cursor,
// original modes; undoes the signal handlers. Idempotent; a no-op when not
// started. Keys typed after this are not read.
void terminal_stop();

bool terminal_running();

// The Env of this machine; install it with env_install. wait() shows the
// screen, then blocks in poll() on the terminal (WAIT_KEY) and on the active
// line's fd (WAIT_LINE); a line fd that hangs up is left out and looked at
// again once a second. Timeouts are real milliseconds. pause() shows the
// screen, then sleeps ms times the time scale; pause_ticking() ticks every
// every_ms of real time, whatever the scale, and shows the screen after each
// tick. Keys typed during any wait or pause are read as they arrive, so the
// Esc delay counts from their arrival. bell() beeps at the next flush. A terminal that hangs up
// ends the process as SIGHUP does.
Env *terminal_env();

// Every pause is multiplied by f (1 at start; 0: no pauses). Negative: 0.
void terminal_set_time_scale(double f);

// fn(sig) runs when one of those signals (or a hang-up of the terminal, as
// SIGHUP) ends the process, after the terminal is restored and
// before the process dies. Null: none. Failures (abort, faults) do not call it.
void terminal_on_signal(void (*fn)(int sig));

// Terminal colour numbers in the curses order.
enum : int {
    TC_BLACK = 0,
    TC_RED = 1,
    TC_GREEN = 2,
    TC_YELLOW = 3,
    TC_BLUE = 4,
    TC_MAGENTA = 5,
    TC_CYAN = 6,
    TC_WHITE = 7,
};

// How one PC attribute shows on a terminal with `colors` colours (>= 16:
// intensity gives colours 8..15; 8: intensity is bold, and 64 colour pairs
// are enough, pair 0 being one of them; < 8: no colours,
// fg = bg = -1, a background lighter than the foreground is reverse video).
// Bit 7 blinks.
struct TermStyle {
    int fg, bg;
    bool bold, blink, reverse;
};
TermStyle terminal_style(uint8_t attr, int colors);

// The character a cell code shows as: its code page 866 glyph, a blank for 0.
// Never a control character.
char32_t terminal_glyph(uint8_t code);
