// The machine as the procedures see it: the key queue that both key readers
// take from, the one wait primitive (a key, a byte from the line, or a
// deadline), the fixed pauses, the bell. The terminal backend
// (platform/terminal.h) and the test backend (tests/support/fake.h) implement
// Env; everything above this layer runs unchanged on either.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock.h"

// A key as the PC's keyboard service gives it: character code (code page 866)
// and scan code. A key without a character has ch 0.
struct KeyEvent {
    uint8_t ch;
    uint8_t scan;
};

enum : int { WAIT_KEY = 1, WAIT_LINE = 2 };

struct Env {
    virtual ~Env() = default;
    // Moves keys typed so far into the key queue (key_push); never blocks.
    virtual void poll_keys() = 0;
    // Shows the screen, then blocks until a key is queued (WAIT_KEY), a byte is
    // ready on the active line (WAIT_LINE) or timeout_ms has passed (< 0: no
    // limit). Returns the set that is ready, 0 after the timeout.
    virtual int wait(int what, int timeout_ms) = 0;
    // One fixed pause of the system, in milliseconds before any time scale.
    virtual void pause(int ms) = 0;
    // The same pause, during which tick(left) runs about every every_ms of
    // the machine's time (left: the milliseconds of the pause still to go,
    // before any time scale), the screen shown after each: a pause that
    // shows itself running. It is one pause, as pause(ms) is. Default:
    // pause(ms), without ticks.
    virtual void pause_ticking(int ms, int every_ms, const std::function<void(int)> &tick);
    // The PC's bell (character 7 on standard output).
    virtual void bell() = 0;
    // Shows what changed on the screen now.
    virtual void flush() = 0;
    // The machine's clock in microseconds (monotonic, any origin); the line's
    // own time is kept on it. Default: the process's monotonic clock.
    virtual int64_t clock_us();
    // Blocks until clock_us() has reached t, looking at nothing else: the
    // wait for the transmitter, never longer than one byte's time on the
    // line. Default: sleeps.
    virtual void sleep_until_us(int64_t t);
    // Milliseconds until keyboard input that has arrived but is not a key yet
    // (a lone Esc told from the start of an escape sequence) is decided, 0
    // when due now; -1 when nothing is pending. A wait for WAIT_KEY returns
    // by then at the latest.
    virtual int key_pending_ms() { return -1; }
};

// The serial line as the one wait sees it. The line's layer gives it
// (port/uart.h installs its own), so that a wait wakes on the active line and
// looks after lost ones; without one the wait watches the keyboard alone.
struct WaitLine {
    bool (*watch)(long now_ms);     // looks after lost lines: true when one was lost or came back
    const void *(*active)();        // the active line, null when none (compared, never entered)
    bool (*ready)();                // a received byte waits on the active line
    int (*fd)();                    // the active line's descriptor for poll(); -1 when none
    int (*watch_fd)();              // a descriptor to poll for watch_events only; -1 when none
    short watch_events;             // what watch_fd is polled for
    long (*watch_due)(long now_ms); // ms until watch has a retry to make; -1 when none
};
void wait_line_install(const WaitLine *line);
// The one installed; null when none.
const WaitLine *wait_line();

// The backend in use; install one before any procedure runs.
void env_install(Env *env);
Env &env();

// The key queue.
void key_push(KeyEvent k);
bool key_queued();   // a key is in the queue (no polling)
bool key_waiting();  // polls the keyboard, then tells whether a key is queued
KeyEvent key_read(); // the next key, blocking in Env::wait
void key_clear();    // drops every queued key

// Shorthand for env().pause(ms); while a hook is set, delay(ms) calls it
// instead, and the hook makes the pause (the application shows some pauses
// as they run). Null removes it.
void delay(int ms);
void delay_hook(void (*hook)(int ms));
