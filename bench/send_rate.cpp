// Characters per second of a part program sent with "ЗАГРУЗКА УЧПУ" (OUTPUT)
// to nclnk-sim on a pseudo-terminal with --baud-limit 9600, at each
// character-delay setting, against the 960 characters a second that the line
// carries. The program runs as in nclnk: its echo goes to a terminal (a
// pseudo-terminal, xterm-256color) through the presenter, its line is the
// pseudo-terminal opened as a serial port. The rate counts the file's
// characters from the first to the last of them written to the line. Prints
// the time to place a 64К part (58000 characters) at each setting.
// Goals: the 0 ms setting at >= 95 % of 960; the 30 ms setting 30 to 35 a
// second. Exits 1 when a goal is missed.
//
//   bench_send_rate [KB] [SIM]   (default 20 KB; SIM: ../nclnk-sim beside this binary)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/ibmpc.h"
#include "link/line.h"
#include "ops/ctrl.h"
#include "platform/env.h"
#include "platform/terminal.h"
#include "port/serial.h"
#include "port/uart.h"
#include "screen/windows.h"
#include "settings/settings.h"
#include "shell/shell.h"

using namespace ctrl;

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// The serial line, noting when each byte was written.
struct TimedLine : Line {
    std::unique_ptr<SerialLine> real;
    std::vector<Clock::time_point> at;
    bool ready() override { return real->ready(); }
    int get() override { return real->get(); }
    void put(uint8_t b) override {
        at.push_back(Clock::now());
        real->put(b);
    }
    void drain() override { real->drain(); }
    int fd() const override { return real->fd(); }
};

// Starts the emulator; returns its pid and the slave path it prints.
pid_t start_sim(const std::string &sim, const std::string &storage, std::string *path) {
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> args = {sim, "--pty", "--baud-limit", "9600", "--storage", storage};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int r = posix_spawn(&pid, sim.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (r != 0) {
        close(out[0]);
        return -1;
    }
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        *path += c;
    close(out[0]);
    return pid;
}

} // namespace

int main(int argc, char **argv) {
    long kb = argc > 1 ? std::atol(argv[1]) : 20;
    if (kb <= 0) kb = 20;
    char *self = realpath("/proc/self/exe", nullptr);
    std::string sim = argc > 2 ? argv[2] : self ? std::string(self) : std::string();
    if (argc <= 2) sim = sim.substr(0, sim.rfind('/') + 1) + "../nclnk-sim";
    std::free(self);
    if (char *abs = realpath(sim.c_str(), nullptr)) {
        sim = abs;
        std::free(abs);
    }

    char dir[] = "/tmp/nclnk-bench-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 2;
    std::string text;
    for (int n = 1; text.size() < static_cast<std::size_t>(kb) * 1024; n++) {
        char l[64];
        std::snprintf(l, sizeof l, "N%dG1X%d.125Y-%d.5Z-1F%d\n", n, n % 400, n % 333, 100 + n % 7);
        text += l;
    }
    FILE *f = std::fopen("PROG", "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
        return 2;

    std::string path;
    pid_t pid = start_sim(sim, std::string(dir) + "/cnc", &path);
    if (pid < 0 || path.empty()) {
        std::fprintf(stderr, "send_rate: cannot start %s\n", sim.c_str());
        return 2;
    }

    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return 2;
    if (Status st = terminal_start_on(slave, slave, "xterm-256color"); !st) {
        std::fprintf(stderr, "send_rate: %s\n", st.error().text().c_str());
        return 2;
    }
    env_install(terminal_env());
    std::atomic<bool> done{false};
    std::atomic<long> screen_bytes{0};
    std::thread term([&] { // the terminal: takes what the presenter sends
        while (!done) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[8192];
            ssize_t r = read(master, buf, sizeof buf);
            if (r > 0) screen_bytes += r;
        }
    });

    clear_screen();
    if (!start_windows()) return 2;
    start_screen();
    TimedLine line;
    Result<std::unique_ptr<SerialLine>> opened = serial_open(path, 9600);
    if (!opened) {
        std::fprintf(stderr, "send_rate: %s\n", opened.error().text().c_str());
        return 2;
    }
    line.real = std::move(*opened);
    uart_attach(0, &line);
    inte[0] = 0, inte[1] = 7, inte[2] = 5;
    NPort();

    const int ms[6] = {30, 20, 10, 5, 2, 0};
    const std::size_t head = cmd_output("PROG", "MP0").size() + 2 + 1; // command, CR LF, '%'
    double cps[6] = {};
    long screen[6] = {};
    for (int k = 0; k < 6; k++) {
        inte[3] = static_cast<int16_t>(k);
        line.at.clear();
        long before = screen_bytes;
        OUTPUT("PROG", "MP0", "PROG", 0);
        screen[k] = screen_bytes - before;
        if (line.at.size() < head + text.size()) {
            std::fprintf(stderr, "send_rate: the file did not go out whole at %d ms\n", ms[k]);
            break;
        }
        double s =
            std::chrono::duration<double>(line.at[head + text.size() - 1] - line.at[head]).count();
        cps[k] = s > 0 ? static_cast<double>(text.size() - 1) / s : 0;
    }
    uart_attach(0, nullptr);
    close_all();
    done = true;
    term.join();
    terminal_stop();
    close(slave);
    close(master);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (std::system((std::string("rm -rf ") + dir).c_str()) != 0) return 2;

    std::printf("%ld KB sent to nclnk-sim --baud-limit 9600 (the line carries 960 a second)\n", kb);
    std::printf(
        "| delay | chars/s | of the line | a 64К part (58000 chars) | screen bytes/char |\n");
    std::printf("|---|---|---|---|---|\n");
    for (int k = 0; k < 6; k++) {
        double t = cps[k] > 0 ? 58000 / cps[k] : 0;
        std::printf("| %d ms | %.1f | %.1f %% | %d min %02d s | %.1f |\n", ms[k], cps[k],
                    cps[k] / 9.6, static_cast<int>(t) / 60, static_cast<int>(t) % 60,
                    static_cast<double>(screen[k]) / static_cast<double>(text.size()));
    }
    bool fast = cps[5] >= 0.95 * 960, slow = cps[0] >= 30 && cps[0] <= 35;
    std::printf("goal (0 ms >= 95 %% of 960/s): %s\n", fast ? "met" : "MISSED");
    std::printf("goal (30 ms: 30 to 35/s): %s\n", slow ? "met" : "MISSED");
    return fast && slow ? 0 : 1;
}
