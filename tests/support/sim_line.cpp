/*
 * Each look at the line and each byte sent hands the emulator the current virtual time and moves
 * its output into rx. EmuEnv::wait then jumps now_ms to the nearest of the emulator's deadline,
 * the UART watch, the line's return and the timeout. A drop empties rx and ends lazily, at the
 * first ready() or put() once up_at is reached.
 */
#include "sim_line.h"

#include "app_fixture.h"
#include "port/uart.h"

void EmuLine::drop(long up) {
    down = true;
    up_at = up;
    rx.clear();
    sim.line_dropped();
}

bool EmuLine::hung_up() const {
    return down && (up_at < 0 || env.now_ms < up_at);
}

bool EmuLine::ready() {
    if (on_poll) on_poll(*this);
    if (down && !hung_up()) down = false;
    if (down) return false;
    sim.tick(env.now_ms);
    rx += sim.take();
    return !rx.empty();
}

int EmuLine::get() {
    if (!ready()) return -1;
    int b = static_cast<uint8_t>(rx[0]);
    rx.erase(0, 1);
    return b;
}

void EmuLine::put(uint8_t b) {
    if (down && !hung_up()) down = false;
    if (down) return;
    sim.feed(&b, 1, env.now_ms);
    rx += sim.take();
    if (on_put) on_put(*this);
}

int EmuEnv::wait(int what, int timeout_ms) {
    waits++;
    long until = timeout_ms >= 0 ? now_ms + timeout_ms : -1;
    // idle counts rounds in which time stood still, so a deadline already reached that brings no
    // byte ends in ScriptEnded.
    for (int idle = 0; idle < 1000; idle++) {
        if (uart_watch(now_ms)) return 0;
        if (what & WAIT_KEY) {
            poll_keys();
            if (key_queued()) return WAIT_KEY;
        }
        if ((what & WAIT_LINE) && line->ready()) return WAIT_LINE;
        long d = line->down ? -1 : line->sim.deadline();
        long due = uart_watch_due(now_ms);
        // due is relative and d absolute: at now_ms 100, due 20 beats a deadline of 150 and d
        // becomes 120.
        if (due >= 0 && (d < 0 || now_ms + due < d)) d = now_ms + due;
        if (line->down && line->up_at >= 0 && (d < 0 || line->up_at < d)) d = line->up_at;
        if (until >= 0 && (d < 0 || d > until)) {
            now_ms = until;
            return 0;
        }
        if (d < 0) throw ScriptEnded("neither the emulator nor a key will end this wait");
        if (d > now_ms) {
            now_ms = d;
            idle = 0;
        }
    }
    throw ScriptEnded("the emulator's deadline does not move");
}

std::unique_ptr<EmuLine> emu_com1(Sim &sim, EmuEnv &env) {
    auto line = std::make_unique<EmuLine>(sim, env);
    env.line = line.get();
    app_com1(line.get());
    return line;
}
