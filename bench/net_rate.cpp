// The network path against the direct one: bytes per second sent with
// SendCh (no fixed pauses) at 9600 baud to a pseudo-terminal directly, and to
// one behind ser2net's tcp accepter, each counted until the far end has read
// them all. At the line's own time the network may cost at most 10 % of the
// direct rate; with the line time off too (time scale 0) the rates only show
// what each path costs the processor, without a goal. Then ser2net is
// stopped while the program waits for an acknowledgement: the wait on the
// closed connection must block, not spin (under 1 % of one core), and end
// with ESC. Prints the figures; exit status 1 when a goal is missed.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "link/line.h"
#include "platform/env.h"
#include "port/uart.h"
#include "screen/windows.h"
#include "settings/settings.h"
#include "support/ser2net.h"

#include "idle_env.h"

namespace {

struct Pty {
    int master = -1, slave = -1;
    std::string path;
    Pty() {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        path.assign(name, strnlen(name, sizeof name));
        termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    ~Pty() {
        close(master);
        close(slave);
    }
};

// Bytes per second of n bytes sent through COM1 at path, until the far end
// (master) has read them; 0 when the port does not open or bytes are lost.
double rate(const std::string &path, int master, long n) {
    uart_set_path(0, path);
    inte[0] = 0, inte[1] = 7, inte[2] = 5;
    if (NPort() != 0x6000) return 0;
    std::atomic<long> got{0};
    std::thread reader([&] {
        char buf[4096];
        while (got < n) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            ssize_t r = read(master, buf, sizeof buf);
            if (r <= 0) break;
            got += r;
        }
    });
    Clock::time_point t0 = Clock::now();
    for (long i = 0; i < n; i++)
        SendCh(static_cast<uint8_t>('0' + i % 10));
    reader.join();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    uart_close_all();
    return got == n ? n / s : 0;
}

} // namespace

int main() {
    IdleEnv env;
    env_install(&env);
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("nclnk-bench-net-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Pty direct, behind;
    s2n::Ser2net server;
    server.conns.push_back({false, behind.path});
    if (direct.path.empty() || behind.path.empty() || !server.start(dir.string())) {
        std::fprintf(stderr, "net_rate: cannot set up: %s\n", server.why.c_str());
        return 2;
    }
    bool ok = true;
    for (double scale : {1.0, 0.0}) {
        uart_set_time_scale(scale);
        const long n = scale > 0 ? 3000 : 100000;
        double d = rate(direct.path, direct.master, n);
        double t = rate(server.url(0), behind.master, n);
        double ratio = d > 0 ? t / d : 0;
        std::printf("net_rate: %ld bytes, line time %s: pseudo-terminal %.0f bytes/s, ser2net tcp "
                    "%.0f bytes/s (%.1f %% of the direct rate)\n",
                    n, scale > 0 ? "9600 baud" : "off", d, t, 100 * ratio);
        if (scale > 0)
            ok = d > 0 && ratio >= 0.9;
        else
            ok = ok && d > 0 && t > 0;
    }
    uart_set_time_scale(1);

    // ser2net goes away while the program waits for an acknowledgement.
    uart_set_path(0, server.url(0));
    NPort();
    SendCom("DIR,/MP0,/TY1");
    server.stop();
    const double seconds = 3.0;
    IdleWait w = idle_ack_wait(env, seconds);
    uart_close_all();
    std::printf("net_rate: wait on the closed connection %.2f s wall, %.3f %% of one core%s\n",
                w.wall, w.percent, w.acked ? " (unexpected ACK)" : "");
    ok = ok && !w.acked && w.key == 27 && w.wall >= seconds * 0.99 && w.percent < 1.0;
    env_install(nullptr);
    std::filesystem::remove_all(dir);
    if (!ok) std::printf("net_rate: FAILED (limits: 90 %% of the direct rate, 1 %% of one core)\n");
    return ok ? 0 : 1;
}
