// Processor time of a wait for an acknowledgement that never comes: the
// program's end of a pseudo-terminal waits in WaitAck for 5 s while the far
// end stays silent, then ESC arrives. The wait must block in poll(), not
// spin: under 1 % of one core. Prints the figure; exit status 1 when over.
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app/globals.h"
#include "app/line.h"
#include "platform/env.h"
#include "platform/uart.h"

namespace {

using Clock = std::chrono::steady_clock;

// A machine without a terminal: no keys but one ESC at the deadline; the wait
// blocks in poll() on the active line and the deadline.
struct IdleEnv : Env {
    Clock::time_point deadline;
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

} // namespace

int main() {
    int master, slave;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 2;
    }
    IdleEnv env;
    env_install(&env);
    uart_set_path(0, name);
    inte[0] = 0, inte[1] = 7, inte[2] = 5;
    if (NPort() != 0x6000) {
        std::fprintf(stderr, "idle_wait: %s does not open\n", name);
        return 2;
    }
    SendCom("DIR,/MP0,/TY1"); // the far end never answers

    const double seconds = 5.0;
    env.deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    double cpu0 = cpu_seconds();
    Clock::time_point t0 = Clock::now();
    Xchg x;
    bool acked = WaitAck(x);
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = cpu_seconds() - cpu0;
    uart_close_all();
    env_install(nullptr);
    close(master);
    close(slave);

    double percent = 100.0 * cpu / wall;
    std::printf("idle_wait: WaitAck %.2f s wall, %.4f s processor = %.3f %% of one core, %ld "
                "waits%s\n",
                wall, cpu, percent, env.waits, acked ? " (unexpected ACK)" : "");
    bool ok = !acked && x.s == 27 && wall >= seconds * 0.99 && percent < 1.0;
    if (!ok) std::printf("idle_wait: FAILED (limit 1 %% of one core)\n");
    return ok ? 0 : 1;
}
