// The terminal machine: presenter, keyboard, waits, pauses and the ways out.
//
// Signals. A signal that ends the process is acted on where that is safe:
// at once when the program is parked in poll() or nanosleep() (it holds no
// lock there), otherwise at the next wait, pause or flush, with an alarm two
// seconds later as the last resort and a second signal acting at once.
#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <exception>
#include <vector>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/keydecode.h"
#include "platform/term_cells.h"
#include "platform/video.h"

namespace {

// ---- state ----

struct State {
    bool started = false;
    SCREEN *screen = nullptr;
    FILE *out = nullptr, *in = nullptr;
    bool own_files = false;
    int in_fd = -1, out_fd = -1;
    termios saved{};
    bool have_saved = false;
    KeyDecoder dec;
    uint16_t shown[SCREEN_ROWS][SCREEN_COLS]{}; // what the terminal shows
    bool valid = false;                         // shown[] holds for every cell
    bool notice = false;                        // the small-terminal notice is up
    int cursor_on = -1;                         // the last curs_set, -1: unknown
    bool bell = false;
    CellTables cells;
    // A line fd that reported a hang-up is left out of poll() until retry_at.
    const void *dropped = nullptr;
    int dropped_fd = -1;
    long retry_at = 0;
};
State S;

double time_scale = 1;
void (*signal_hook)(int) = nullptr;
int wake_r = -1, wake_w = -1;
volatile sig_atomic_t in_wait = 0, pending_sig = 0, finishing = 0, resized = 0, continued = 0;

constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// The other signals whose default action ends the process (SIGALRM has a
// handler of its own). Those ignored when we start stay ignored, as SIGXFSZ
// is, so that a write past a size limit is a failed write.
std::vector<int> other_ending_signals() {
    std::vector<int> v = {SIGUSR1, SIGUSR2, SIGPIPE, SIGVTALRM, SIGPROF,
                          SIGXCPU, SIGXFSZ, SIGTRAP, SIGSYS};
#ifdef SIGPOLL
    v.push_back(SIGPOLL);
#endif
#ifdef SIGSTKFLT
    v.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    v.push_back(SIGPWR);
#endif
#ifdef SIGEMT
    v.push_back(SIGEMT);
#endif
#ifdef SIGLOST
    v.push_back(SIGLOST);
#endif
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        v.push_back(sig);
#endif
    return v;
}
constexpr int failure_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct Saved {
    int sig;
    struct sigaction act;
};
std::vector<Saved> saved_actions;
std::terminate_handler old_terminate = nullptr;

// Whether terminfo knows the terminal type (null: $TERM); leaves no terminal set up.
bool known_terminal(const char *term, int fd);

// ---- restoring ----

// Puts back the signal actions and the terminate handler found at start and
// closes the wake-up pipe.
void undo_handlers() {
    for (const Saved &s : saved_actions)
        sigaction(s.sig, &s.act, nullptr);
    saved_actions.clear();
    alarm(0);
    pending_sig = 0;
    std::set_terminate(old_terminate);
    if (wake_r >= 0) {
        close(wake_r);
        close(wake_w);
    }
    wake_r = wake_w = -1;
}

// Ends curses mode. From a signal handler only the restoring part runs; the
// memory and the handlers are left to the process's end.
void stop(bool in_signal) {
    if (!S.started) return;
    S.started = false;
    // The modes first: should endwin fail in a damaged process, they are back.
    if (S.have_saved) tcsetattr(S.in_fd, TCSANOW, &S.saved);
    endwin(); // normal screen, visible cursor
    if (in_signal) return;
    delscreen(S.screen);
    S.screen = nullptr;
    if (S.own_files) {
        std::fclose(S.out);
        std::fclose(S.in);
    }
    S.out = S.in = nullptr;
    undo_handlers();
    S.in_fd = S.out_fd = -1;
    S.dropped = nullptr;
}

// Restores the terminal, runs the hook and dies by sig. Never returns.
[[noreturn]] void finish(int sig) {
    bool first = !finishing;
    finishing = 1;
    stop(true);
    if (first && signal_hook) signal_hook(sig);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void wake() {
    if (wake_w < 0) return;
    int e = errno;
    char c = 1;
    ssize_t r = write(wake_w, &c, 1);
    (void)r;
    errno = e;
}

void on_ending(int sig) {
    if (finishing) return;
    if (in_wait || pending_sig) finish(sig);
    pending_sig = sig;
    wake();
    alarm(2);
}

// Our own alarm is the last resort for a signal not yet acted on; anyone
// else's ends the program as its default would.
void on_alarm(int sig) {
    if (finishing) return;
    if (pending_sig) finish(pending_sig);
    on_ending(sig);
}

void on_failure(int sig, siginfo_t *info, void *) {
    stop(true);
    for (const Saved &s : saved_actions)
        if (s.sig == sig) sigaction(sig, &s.act, nullptr);
    // A fault returns to the faulting instruction, which meets the earlier
    // action; a sent signal is sent again.
    if (info->si_code <= 0) raise(sig);
}

void on_winch(int) {
    resized = 1;
    wake();
}

void on_cont(int) {
    continued = 1;
    wake();
}

[[noreturn]] void on_terminate() {
    stop(true);
    if (old_terminate) old_terminate();
    std::abort();
}

void install(int sig, void (*fn)(int), void (*action)(int, siginfo_t *, void *)) {
    struct sigaction a {
    }, old{};
    sigemptyset(&a.sa_mask);
    if (action) {
        a.sa_sigaction = action;
        a.sa_flags = SA_SIGINFO;
    } else {
        a.sa_handler = fn;
    }
    sigaction(sig, &a, &old);
    saved_actions.push_back({sig, old});
}

// install() for a signal that still has its default action.
void install_if_default(int sig, void (*fn)(int)) {
    struct sigaction cur {};
    if (sigaction(sig, nullptr, &cur) != 0) return;
    if (!(cur.sa_flags & SA_SIGINFO) && cur.sa_handler == SIG_DFL) install(sig, fn, nullptr);
}

void check_pending() {
    if (pending_sig && !finishing) {
        alarm(0);
        finish(pending_sig);
    }
}

// ---- presenter ----

void apply_size() {
    winsize ws{};
    if (ioctl(S.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row != LINES || ws.ws_col != COLS))
        resize_term(ws.ws_row, ws.ws_col);
}

// Everything on the terminal is drawn again at the next present.
void invalidate() {
    werase(stdscr);
    clearok(curscr, TRUE);
    S.valid = false;
    S.notice = false;
    S.cursor_on = -1;
    video_invalidate();
}

void handle_events() {
    if (resized) {
        resized = 0;
        apply_size();
        invalidate();
    }
    if (continued) {
        continued = 0;
        reset_prog_mode();
        invalidate();
    }
}

void draw_cell(int col, int row, uint16_t cell) {
    uint8_t a = cell >> 8;
    wchar_t w[2] = {S.cells.glyph[cell & 0xFF], 0};
    cchar_t cc;
    setcchar(&cc, w, S.cells.attrs[a], S.cells.pairs[a], nullptr);
    mvwadd_wch(stdscr, row, col, &cc);
}

void show_notice() {
    std::string text = "Нужно окно 80x25, сейчас "_866;
    text += std::to_string(COLS) + "x" + std::to_string(LINES);
    std::wstring w;
    for (unsigned char c : text)
        w += static_cast<wchar_t>(cp866::to_unicode[c]);
    werase(stdscr);
    wattrset(stdscr, A_NORMAL);
    mvwaddnwstr(stdscr, 0, 0, w.c_str(), static_cast<int>(w.size()) < COLS ? -1 : COLS);
    leaveok(stdscr, TRUE);
    curs_set(0);
    S.cursor_on = 0;
    S.notice = true;
}

void present() {
    if (!S.started) return;
    handle_events();
    if (LINES < SCREEN_ROWS || COLS < SCREEN_COLS) {
        if (!S.notice) show_notice();
        S.valid = false;
        video_clean();
    } else {
        if (S.notice) invalidate();
        for (int r = 0; r < SCREEN_ROWS; r++) {
            if (S.valid && !video_row_dirty(r)) continue;
            for (int c = 0; c < SCREEN_COLS; c++) {
                uint16_t cell = video_get(c, r);
                if (S.valid && cell == S.shown[r][c]) continue;
                draw_cell(c, r, cell);
                S.shown[r][c] = cell;
            }
        }
        S.valid = true;
        video_clean();
        int col, row;
        video_get_cursor(&col, &row);
        bool on = video_cursor_visible() && col >= 0 && col < SCREEN_COLS && row >= 0 &&
                  row < SCREEN_ROWS;
        leaveok(stdscr, on ? FALSE : TRUE);
        if (on) wmove(stdscr, row, col);
        if (S.cursor_on != static_cast<int>(on)) {
            curs_set(on ? 1 : 0);
            S.cursor_on = on;
        }
    }
    wnoutrefresh(stdscr);
    doupdate();
    if (S.bell) {
        S.bell = false;
        beep();
    }
}

// UTF-8 output: the user's character set, or UTF-8 where none is set (the
// C locale). Only LC_CTYPE: numbers keep their decimal point.
void choose_locale() {
    setlocale(LC_CTYPE, "");
    const char *cs = nl_langinfo(CODESET);
    if (std::strcmp(cs, "UTF-8") == 0) return;
    if (std::strcmp(cs, "ANSI_X3.4-1968") == 0 || std::strcmp(cs, "US-ASCII") == 0)
        if (!setlocale(LC_CTYPE, "C.UTF-8")) setlocale(LC_CTYPE, "en_US.UTF-8");
}

// ---- keyboard ----

// The terminal is gone: end as a hang-up does.
[[noreturn]] void hung_up() {
    finish(SIGHUP);
}

void read_keys() {
    if (S.in_fd < 0) return;
    std::vector<KeyEvent> keys;
    for (;;) {
        pollfd p{S.in_fd, POLLIN, 0};
        int r = poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        if (p.revents & POLLIN) {
            char buf[256];
            in_wait = 1;
            ssize_t n = read(S.in_fd, buf, sizeof buf);
            in_wait = 0;
            if (n > 0) {
                keydecode_feed(S.dec, std::string_view(buf, static_cast<std::size_t>(n)),
                               monotonic_ms(), keys);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) break;
        }
        hung_up();
    }
    keydecode_expire(S.dec, monotonic_ms(), keys);
    for (KeyEvent k : keys)
        key_push(k);
}

void drain_wake() {
    char buf[64];
    while (read(wake_r, buf, sizeof buf) > 0) {
    }
}

// The fd reports something at once (readable, hung up or failed).
bool still_reports(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) != 0;
}

int min_timeout(int a, long b) {
    if (b < 0) return a;
    int bi = b > 1 << 30 ? 1 << 30 : static_cast<int>(b);
    return a < 0 || bi < a ? bi : a;
}

struct TerminalEnv final : Env {
    void poll_keys() override {
        check_pending();
        read_keys();
    }

    // Keys are read whenever the program waits, asked for or not, so that
    // each byte is decoded at the time it arrived: an Esc that came during a
    // pause or a byte's time on the line is decided by the time it is looked at.
    int wait(int what, int timeout_ms) override {
        present();
        long deadline = timeout_ms >= 0 ? monotonic_ms() + timeout_ms : -1;
        for (;;) {
            check_pending();
            if (resized || continued) present();
            // A lost or returned line ends the wait: the caller looks again.
            const WaitLine *wl = wait_line();
            if (wl && wl->watch(monotonic_ms())) {
                present();
                return 0;
            }
            int ready = 0;
            read_keys();
            if ((what & WAIT_KEY) && key_queued()) ready |= WAIT_KEY;
            const void *line = wl && (what & WAIT_LINE) ? wl->active() : nullptr;
            if (line && wl->ready()) ready |= WAIT_LINE;
            if (ready) return ready;

            long now = monotonic_ms();
            if (deadline >= 0 && now >= deadline) return 0;
            int t = deadline >= 0 ? min_timeout(-1, deadline - now) : -1;
            if (what & WAIT_KEY) t = min_timeout(t, keydecode_wait_ms(S.dec, now));

            pollfd fds[4];
            int n = 0, iline = -1;
            if (S.in_fd >= 0) fds[n++] = {S.in_fd, POLLIN, 0};
            if (wake_r >= 0) fds[n++] = {wake_r, POLLIN, 0};
            int lfd = line ? wl->fd() : -1;
            if (lfd >= 0) {
                if (S.dropped != line || S.dropped_fd != lfd) S.dropped = nullptr;
                if (S.dropped && now >= S.retry_at) S.dropped = nullptr;
                if (S.dropped) {
                    t = min_timeout(t, S.retry_at - now);
                } else {
                    iline = n;
                    fds[n++] = {lfd, POLLIN, 0};
                }
            }
            // A hang-up of the line is noticed while nothing but a key is
            // awaited; a lost line is tried again when its retry is due.
            int wfd = wl ? wl->watch_fd() : -1;
            if (wfd >= 0 && wfd != (iline >= 0 ? fds[iline].fd : -1))
                fds[n++] = {wfd, wl->watch_events, 0};
            long due = wl ? wl->watch_due(now) : -1;
            if (due >= 0) t = min_timeout(t, due);
            // Nothing at all could end an endless wait: look again each second.
            if (n == 0 && t < 0) t = 1000;

            in_wait = 1;
            int r = poll(fds, static_cast<nfds_t>(n), t);
            in_wait = 0;
            if (r < 0) continue; // EINTR: signals and resizes are seen above
            if (wake_r >= 0) drain_wake();
            // A line fd that reports something yet has no byte (hung up,
            // failed, closed) would make poll() return at once forever.
            // A network line that took only protocol bytes has nothing left
            // to report and is not dropped.
            if (iline >= 0 && fds[iline].revents && !wl->ready() && wl->fd() == lfd &&
                still_reports(lfd)) {
                S.dropped = line;
                S.dropped_fd = lfd;
                S.retry_at = monotonic_ms() + 1000;
            }
        }
    }

    void pause(int ms) override { pause_ticking(ms, 0, nullptr); }

    // The ticks come every every_ms of real time whatever the time scale:
    // they are for the eye.
    void pause_ticking(int ms, int every_ms, const std::function<void(int)> &tick) override {
        present();
        check_pending();
        double f = time_scale;
        if (ms <= 0 || f <= 0) return;
        const int64_t start = monotonic_us();
        const int64_t end = start + std::llround(ms * f * 1e3);
        const bool ticking = tick && every_ms > 0;
        const int64_t every_us = int64_t{every_ms} * 1000;
        int64_t next_tick = start + every_us;
        for (;;) {
            int64_t now = monotonic_us();
            if (now >= end) break;
            if (ticking && now >= next_tick) {
                double gone_ms = static_cast<double>(now - start) / (f * 1e3);
                tick(std::max(0, ms - static_cast<int>(gone_ms)));
                present();
                while (next_tick <= now)
                    next_tick += every_us;
            }
            int64_t wake = ticking && next_tick < end ? next_tick : end;
            int64_t left = wake - now;
            if (left <= 0) continue;
            // The one wait, for nothing but the time: keys typed meanwhile are
            // read as they come, the screen follows resizes, and the line is
            // looked after (a hang-up wakes it, a lost line is retried when due).
            wait(0, static_cast<int>((left + 999) / 1000));
        }
    }

    int key_pending_ms() override { return keydecode_wait_ms(S.dec, monotonic_ms()); }

    void bell() override { S.bell = true; }
    void flush() override {
        check_pending();
        present();
    }
};

TerminalEnv the_env;

Status start(int in_fd, int out_fd, const char *term, bool own) {
    if (S.started) return {};
    auto fail = [&](const char *step, int e, std::string why = {}) {
        return error_of(step, "", e, std::move(why));
    };
    if (!isatty(in_fd) || !isatty(out_fd))
        return fail("terminal", 0,
                    own ? "not a terminal" : "standard input and output must be a terminal");
    if (!term && !std::getenv("TERM")) return fail("terminal", 0, "TERM is not set");
    // A failed newterm leaks inside ncurses: ask terminfo first.
    if (!known_terminal(term, out_fd))
        return fail("terminal", 0,
                    std::string("unknown terminal type \"") + (term ? term : std::getenv("TERM")) +
                        "\"");

    S.have_saved = tcgetattr(in_fd, &S.saved) == 0;
    int erase = -1;
    if (S.have_saved && S.saved.c_cc[VERASE] != _POSIX_VDISABLE) erase = S.saved.c_cc[VERASE];

    int p[2];
    if (pipe(p) != 0) return fail("create a pipe", errno);
    FILE *out = stdout, *in = stdin;
    if (own) {
        int o = dup(out_fd), i = dup(in_fd);
        out = o >= 0 ? fdopen(o, "w") : nullptr;
        in = i >= 0 ? fdopen(i, "r") : nullptr;
        if (!out || !in) {
            int e = errno;
            if (out)
                std::fclose(out);
            else if (o >= 0)
                close(o);
            if (in)
                std::fclose(in);
            else if (i >= 0)
                close(i);
            close(p[0]);
            close(p[1]);
            return fail("open the terminal", e);
        }
    }
    for (int fd : p) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    wake_r = p[0];
    wake_w = p[1];

    // Our handlers go in before newterm, so ncurses installs none of its own.
    for (int s : ending_signals)
        install(s, on_ending, nullptr);
    for (int s : other_ending_signals())
        if (std::find_if(saved_actions.begin(), saved_actions.end(),
                         [s](const Saved &x) { return x.sig == s; }) == saved_actions.end())
            install_if_default(s, on_ending);
    for (int s : failure_signals)
        install(s, nullptr, on_failure);
    install(SIGWINCH, on_winch, nullptr);
    install(SIGCONT, on_cont, nullptr);
    install(SIGALRM, on_alarm, nullptr);
    old_terminate = std::set_terminate(on_terminate);

    choose_locale(); // before newterm, which takes its character set from it
    SCREEN *scr = newterm(term, out, in);
    if (!scr) {
        int e = errno;
        undo_handlers();
        if (own) {
            std::fclose(out);
            std::fclose(in);
        }
        return fail("set up the terminal", e);
    }
    set_term(scr);
    S.screen = scr;
    S.out = out;
    S.in = in;
    S.own_files = own;
    S.in_fd = in_fd;
    S.out_fd = out_fd;
    raw();
    noecho();
    nonl();
    meta(stdscr, TRUE);
    keypad(stdscr, FALSE);
    intrflush(stdscr, FALSE);
    typeahead(-1); // keys waiting must not cut an update short
    cell_tables(&S.cells);
    S.dec = keydecoder_make(keydecode_terminfo(), erase);
    apply_size();
    S.started = true;
    S.dropped = nullptr;
    S.bell = false;
    finishing = 0;
    pending_sig = 0;
    invalidate();
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(terminal_stop);
    }
    return {};
}

} // namespace

Status terminal_start() {
    return start(0, 1, nullptr, false);
}

Status terminal_start_on(int in_fd, int out_fd, const char *term) {
    return start(in_fd, out_fd, term, true);
}

void terminal_stop() {
    stop(false);
}

bool terminal_running() {
    return S.started;
}

Env *terminal_env() {
    return &the_env;
}

void terminal_set_time_scale(double f) {
    time_scale = f > 0 ? f : 0;
}

void terminal_on_signal(void (*fn)(int sig)) {
    signal_hook = fn;
}

// term.h comes last: its capability macros (bell, lines, ...) would clash
// with the names above.
#include <term.h>

namespace {
bool known_terminal(const char *term, int fd) {
    TERMINAL *before = cur_term;
    int err = 0;
    if (setupterm(term, fd, &err) != OK) return false;
    del_curterm(cur_term);
    set_curterm(before);
    return true;
}
} // namespace
