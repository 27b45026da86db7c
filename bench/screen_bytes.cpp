// Bytes the presenter sends to a terminal (a pseudo-terminal, TERM
// xterm-256color) for the program's real start screen and for highlight moves
// in its main menu, driven by arrow keys typed into the terminal.
// Goal: one highlight move under 200 bytes. Exits 1 when the goal is missed.
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/ibmpc.h"
#include "platform/env.h"
#include "platform/terminal.h"
#include "screen/windows.h"
#include "shell/shell.h"

namespace {

int master = -1, slave = -1;

// Bytes that arrive until the terminal has been quiet for quiet_ms.
std::size_t bytes_until_quiet(int quiet_ms) {
    std::size_t n = 0;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) return n;
        char buf[8192];
        ssize_t r = read(master, buf, sizeof buf);
        if (r <= 0) return n;
        n += static_cast<std::size_t>(r);
    }
}

void type(const char *keys) {
    ssize_t w = write(master, keys, std::string(keys).size());
    (void)w;
}

} // namespace

int main() {
    // The menu's ESC writes nclnk.cnf: keep it out of the caller's folder.
    char dir[] = "/tmp/nclnk-bench-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 2;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        std::perror("openpty");
        return 2;
    }
    if (Status st = terminal_start_on(slave, slave, "xterm-256color"); !st) {
        std::fprintf(stderr, "screen_bytes: %s\n", st.error().text().c_str());
        return 2;
    }
    env_install(terminal_env());

    std::size_t setup = 0, full = 0;
    std::vector<std::size_t> moves;
    // The program runs on this thread as it does in nclnk; the other one
    // plays the operator and counts what reaches the terminal.
    std::thread op([&] {
        setup = bytes_until_quiet(300);
        for (int i = 0; i < 8; i++) {
            type(i < 4 ? "\x1b[C" : "\x1b[D");
            moves.push_back(bytes_until_quiet(300));
        }
        type("\x1b");
        bytes_until_quiet(300);
    });
    clear_screen();
    if (!start_windows()) return 2;
    start_screen();
    env().flush();
    int status = main_menu();
    op.join();
    terminal_stop();
    close(slave);
    close(master);
    unlink("nclnk.cnf");
    rmdir(dir);
    full = setup;

    std::size_t worst = 0, total = 0;
    for (std::size_t b : moves) {
        worst = b > worst ? b : worst;
        total += b;
    }
    std::printf("start screen with the terminal's set-up: %zu bytes\n", full);
    std::printf("highlight move in the main menu: %zu bytes average, %zu worst, %zu moves\n",
                moves.empty() ? 0 : total / moves.size(), worst, moves.size());
    bool ok = status == 0 && !moves.empty() && worst < 200 && worst > 0;
    std::printf("goal (move < 200 bytes): %s\n", ok ? "met" : "MISSED");
    return ok ? 0 : 1;
}
