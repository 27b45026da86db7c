// The machine of the idle benchmarks: no terminal, no keys but one ESC once
// the deadline has passed; waits block in poll() on the active line and the
// deadline, so that the processor time they take is the program's own.
// Header only, one per benchmark program.
#pragma once

#include <chrono>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include "link/line.h"
#include "platform/env.h"
#include "port/uart.h"

namespace {

using Clock = std::chrono::steady_clock;

struct IdleEnv : Env {
    Clock::time_point deadline = Clock::time_point::max(); // of the one ESC
    bool fed = false;
    long waits = 0;

    void poll_keys() override {
        if (!fed && Clock::now() >= deadline) {
            key_push(KeyEvent{27, 1});
            fed = true;
        }
    }
    int wait(int what, int timeout_ms) override {
        waits++;
        Clock::time_point until = timeout_ms < 0
                                      ? Clock::time_point::max()
                                      : Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int ready = 0;
            poll_keys();
            if ((what & WAIT_KEY) && key_queued()) ready |= WAIT_KEY;
            Line *l = uart_active();
            if ((what & WAIT_LINE) && l && l->ready()) ready |= WAIT_LINE;
            if (ready) return ready;
            Clock::time_point now = Clock::now();
            Clock::time_point end = until;
            if ((what & WAIT_KEY) && !fed && deadline < end) end = deadline;
            if (now >= until) return 0;
            long ms =
                end == Clock::time_point::max()
                    ? -1
                    : std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1;
            pollfd p{(what & WAIT_LINE) && l ? l->fd() : -1, POLLIN, 0};
            poll(&p, 1, static_cast<int>(ms));
        }
    }
    void pause(int ms) override { usleep(static_cast<useconds_t>(ms) * 1000); }
    void bell() override {}
    void flush() override {}
};

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A wait for an acknowledgement that never comes, ended by the machine's ESC
// after seconds: its wall and processor time, and how it ended.
struct IdleWait {
    double wall = 0, cpu = 0, percent = 0; // percent: of one core
    bool acked = false;
    int key = 0; // the key that ended it: 27
};
IdleWait idle_ack_wait(IdleEnv &env, double seconds) {
    env.deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    double cpu0 = cpu_seconds();
    Clock::time_point t0 = Clock::now();
    Xchg x;
    IdleWait r;
    r.acked = WaitAck(x);
    r.key = x.s;
    r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cpu = cpu_seconds() - cpu0;
    r.percent = 100.0 * r.cpu / r.wall;
    return r;
}

} // namespace
