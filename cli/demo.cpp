/*
 * Runs the controller emulator nclnk-sim as a child process and gives the caller the path of its
 * pseudo-terminal. demo_start fills the storage folder, finds the emulator, forks, and waits on a
 * pipe for the first line, which is either the path or a complaint. The pid and path are then
 * kept, so a further call returns the same path while a pid is stored. demo_stop takes the pid
 * back and ends the child, at exit or from a signal handler.
 */
#include "cli/demo.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "platform/cp866.h"
#include "sim/storage.h"

namespace {

// Relative to the working directory, which the child inherits, so the folder must not change
// between filling the storage and starting the emulator.
const char *const storage_dir = "./cnc-demo";

// Read from demo_stop, which may run in a signal handler.
std::atomic<pid_t> child{0};
// An atomic that used a lock could deadlock when a signal handler interrupts its holder.
static_assert(std::atomic<pid_t>::is_always_lock_free);
std::string child_path;

} // namespace

// Small programs so that the first listing of MP0 shows something.
const std::vector<DemoSample> &demo_samples() {
    static const std::vector<DemoSample> samples = {
        {"KONTUR",
         {"N10 G90 G21 G17", "N20 T1 M6", "N30 S1200 M3", "N40 G0 X-5 Y-5 Z5", "N50 G1 Z-2 F100",
          "N60 G1 X45 F300", "N70 Y45", "N80 X-5", "N90 Y-5", "N100 G0 Z5", "N110 M5", "N120 M30"}},
        {"SVERL",
         {"N10 G90 G21", "N20 T2 M6", "N30 S800 M3", "N40 G0 X10 Y10 Z5", "N50 G81 Z-12 R2 F80",
          "N60 X30", "N70 Y30", "N80 X10", "N90 G80 G0 Z20", "N100 M5", "N110 M30"}},
        {"PAZ",
         {"N10 G90 G21", "N20 T3 M6", "N30 S1500 M3", "N40 G0 X0 Y20 Z5", "N50 G1 Z-3 F60",
          "N60 X60 F250", "N70 G0 Z5", "N80 M5", "N90 M30"}},
    };
    return samples;
}

const char *demo_note() {
    return "Демо: устройства MP0..MP3, на MP0 примеры KONTUR, SVERL и PAZ"_866;
}

namespace {

Status prepare_storage() {
    if (Status st = storage_init(storage_dir); !st) return st;
    std::string mp0 = storage_device(storage_dir, "MP0");
    // Samples are written only when MP0 is empty, so files left from an earlier demo stay
    // untouched.
    if (!storage_list(mp0).empty()) return {};
    for (const DemoSample &s : demo_samples())
        if (Status st = storage_write(mp0 + "/" + s.name, s.lines); !st) return st;
    return {};
}

// The emulator of the same build, else the first one on PATH.
std::string find_sim() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string p(self, static_cast<size_t>(n));
        p = p.substr(0, p.rfind('/') + 1) + "nclnk-sim";
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "";
    // The <= visits an empty last entry too: "/usr/bin:" tries /usr/bin, then the current folder,
    // which is what an empty PATH entry means.
    for (size_t pos = 0; pos <= dirs.size();) {
        size_t end = dirs.find(':', pos);
        if (end == std::string::npos) end = dirs.size();
        std::string d = dirs.substr(pos, end - pos);
        std::string p = (d.empty() ? std::string(".") : d) + "/nclnk-sim";
        if (access(p.c_str(), X_OK) == 0) return p;
        pos = end + 1;
    }
    return "";
}

void reap(pid_t pid) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

pid_t demo_pid() {
    return child.load();
}

Result<std::string> demo_start() {
    if (child.load() > 0) return child_path;
    if (Status st = prepare_storage(); !st) return st.error();
    std::string sim = find_sim();
    if (sim.empty())
        return error_of("find", "nclnk-sim", 0,
                        "the controller emulator is neither beside this program nor on PATH");

    pid_t parent = getpid();
    // The strings and argv are built before the fork, because allocating memory in the child is
    // not async-signal-safe.
    std::string parent_s = std::to_string(parent);
    const char *argv[] = {sim.c_str(), "--pty",    "--storage",      storage_dir, "--cycle",
                          "10",        "--parent", parent_s.c_str(), nullptr};
    int p[2];
    if (pipe(p) != 0) return error_of("pipe", "", errno);
    // Exec closes both original ends, while the copies made by dup2 lack the flag and stay open as
    // the emulator's output.
    fcntl(p[0], F_SETFD, FD_CLOEXEC);
    fcntl(p[1], F_SETFD, FD_CLOEXEC);

    pid_t pid = fork();
    if (pid < 0) {
        Error e = error_of("fork", "", errno);
        close(p[0]);
        close(p[1]);
        return e;
    }
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
#ifdef __linux__
        prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        if (getppid() != parent) _exit(1); // we died before prctl took hold
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(p[1], 1); // the path, or the reason it could not start
        dup2(p[1], 2);
        // Keeps the emulator from holding open the terminal, ports or files inherited from this
        // process.
        for (int fd = 3; fd < 1024; fd++)
            close(fd);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
            sigaction(s, &dfl, nullptr);
        // A blocked signal stays blocked across exec, and the emulator could then miss the SIGTERM
        // from demo_stop.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(argv[0], const_cast<char *const *>(argv));
        static const char msg[] = "cannot run the controller emulator\n";
        ssize_t w = write(2, msg, sizeof msg - 1);
        (void)w;
        // _exit skips the atexit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    // With this copy open, the read below would never see end of file if the emulator died.
    close(p[1]);

    // Its first line: the slave path, or its complaint.
    std::string line;
    long deadline = 5000;
    bool done = false;
    while (!done && deadline > 0) {
        struct pollfd pf = {p[0], POLLIN, 0};
        int r = poll(&pf, 1, 100);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) {
            // Only polls that bring nothing count: 50 of them at 100 ms use up the 5 s.
            deadline -= 100;
            continue;
        }
        char c;
        ssize_t n = read(p[0], &c, 1);
        if (n <= 0) break;
        if (c == '\n')
            done = true;
        else if (line.size() < 512)
            line += c;
    }
    close(p[0]);
    if (!done || line.empty() || line[0] != '/') {
        reap(pid);
        if (line.empty()) line = done || deadline > 0 ? "it ended at once" : "no answer in 5 s";
        return error_of("start", sim, 0, "the controller emulator did not start: " + line);
    }

    child_path = line;
    child.store(pid);
    static bool at_exit = false;
    // Registered once, since each atexit call would add another run after a stop and a new start.
    if (!at_exit) {
        atexit(demo_stop);
        at_exit = true;
    }
    return line;
}

void demo_stop() {
    // The exchange lets only one caller have the pid, even if a signal handler interrupts another
    // demo_stop.
    pid_t pid = child.exchange(0);
    if (pid <= 0) return;
    int saved = errno;
    kill(pid, SIGTERM);
    // Allows 200 waits of 10 ms, about 2 s, for a normal end before SIGKILL. ECHILD means the
    // child has already been reaped.
    for (int i = 0; i < 200; i++) {
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            errno = saved;
            return;
        }
        poll(nullptr, 0, 10); // a sleep that is safe in a signal handler
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = saved;
}
