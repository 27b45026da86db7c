// Start-up of nclnk to its first full screen on a pseudo-terminal, and its
// peak memory over a run that ends with ESC. Runs the built program:
//   bench_startup [PATH_TO_NCLNK]    (default: ../nclnk beside this binary)
// Best and median of ten starts.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Run {
    double ms = -1; // to the last byte of the first full screen
    long maxrss_kb = 0;
};

Run one(const std::string &nclnk, const char *dir) {
    Run run;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return run;
    if (pid == 0) {
        if (chdir(dir) != 0) _exit(127);
        setenv("TERM", "xterm-256color", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        execl(nclnk.c_str(), nclnk.c_str(), "--com1", "/dev/null", "--com2", "/dev/null",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    // The screen is complete when the key help (its last row) has arrived and
    // the program has gone quiet; the port message comes with it.
    std::string seen;
    const std::string last = "ESC - ВЫХОД";
    auto done_at = t0;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        int wait_ms = seen.find(last) == std::string::npos ? 5000 : 100;
        if (poll(&p, 1, wait_ms) <= 0) break;
        char buf[8192];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        done_at = std::chrono::steady_clock::now();
    }
    if (seen.find(last) != std::string::npos)
        run.ms = std::chrono::duration<double, std::milli>(done_at - t0).count();
    // Any key clears the port message, ESC then ends the program.
    ssize_t w = write(master, " ", 1);
    usleep(100000);
    w = write(master, "\x1b", 1);
    (void)w;
    int status;
    rusage ru{};
    for (int i = 0; i < 50 && wait4(pid, &status, WNOHANG, &ru) == 0; i++)
        usleep(100000);
    if (wait4(pid, &status, WNOHANG, &ru) == 0) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &ru);
    }
    run.maxrss_kb = ru.ru_maxrss;
    close(master);
    return run;
}

} // namespace

int main(int argc, char **argv) {
    std::string self = argv[0];
    std::string given = argc > 1 ? argv[1] : self.substr(0, self.rfind('/') + 1) + "../nclnk";
    char *abs = realpath(given.c_str(), nullptr); // the child runs in another folder
    if (!abs) {
        std::perror(given.c_str());
        return 2;
    }
    std::string nclnk = abs;
    free(abs);
    char dir[] = "/tmp/nclnk-startup-XXXXXX";
    if (!mkdtemp(dir)) return 2;
    std::vector<double> times;
    long rss = 0;
    for (int i = 0; i < 10; i++) {
        Run r = one(nclnk, dir);
        if (r.ms < 0) {
            std::fprintf(stderr, "startup: %s showed no full screen\n", nclnk.c_str());
            return 1;
        }
        times.push_back(r.ms);
        rss = std::max(rss, r.maxrss_kb);
    }
    std::string rm = std::string("rm -rf ") + dir;
    if (system(rm.c_str()) != 0) return 2;
    std::sort(times.begin(), times.end());
    std::printf("start-up to the first full screen: %.1f ms best, %.1f ms median (10 runs)\n",
                times.front(), times[times.size() / 2]);
    std::printf("peak memory (max RSS) of a run to ESC: %ld KiB\n", rss);
    return 0;
}
