// The terminal comes back on every way out. Each case runs the terminal
// machine in a child process on a pseudo-terminal, ends it one way, and
// looks at the terminal's modes, the last bytes sent and the signal hook.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/terminal.h"
#include "pty.h"
#include "support/fake.h"

namespace {

int hook_fd = -1;
void hook(int sig) {
    char c = static_cast<char>(sig);
    ssize_t n = write(hook_fd, &c, 1);
    (void)n;
}

[[noreturn]] void throw_it() {
    throw std::runtime_error("test failure");
}
// The test framework would catch an exception thrown in a test; this one
// leaves a noexcept function, so it ends in std::terminate.
void uncaught() noexcept {
    throw_it();
}

void spin_forever() {
    volatile unsigned long n = 0;
    for (;;)
        n = n + 1;
}

struct Outcome {
    int status = -1;    // from waitpid, -1: the child would not end
    std::string output; // everything sent to the terminal
    std::string hooked; // signal numbers the hook saw
    termios after{};
};

// Starts the terminal in a child, lets it run body, and once it is up does
// `then` (send a signal, hang up, or nothing). Waits at most 10 s.
// `before` runs in the child before the terminal starts.
Outcome run(const std::function<void()> &body, const std::function<void(pid_t, Pty &)> &then,
            const std::function<void()> &before = {}) {
    Outcome r;
    Pty pty(25, 80, false);
    int ready[2], hooked[2];
    if (pipe(ready) != 0 || pipe(hooked) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(hooked[0]);
        close(pty.master);
        hook_fd = hooked[1];
        rlimit no_core{0, 0}; // the signals that dump core leave no files behind
        setrlimit(RLIMIT_CORE, &no_core);
        if (before) before();
        terminal_on_signal(hook);
        if (!terminal_start_on(pty.slave, pty.slave, "xterm-256color")) _exit(99);
        env_install(terminal_env());
        env().flush();
        ssize_t n = write(ready[1], "r", 1);
        (void)n;
        body();
        _exit(0);
    }
    close(ready[1]);
    close(hooked[1]);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool up = false;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p[2] = {{pty.master, POLLIN, 0}, {ready[0], POLLIN, 0}};
        poll(p, up ? 1 : 2, 20);
        if (pty.master >= 0 && (p[0].revents & POLLIN)) {
            char buf[4096];
            ssize_t n = read(pty.master, buf, sizeof buf);
            if (n > 0) r.output.append(buf, static_cast<std::size_t>(n));
        }
        if (!up && (p[1].revents & POLLIN)) {
            up = true;
            then(pid, pty);
        }
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            r.status = st;
            break;
        }
    }
    if (r.status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    for (pollfd p{pty.master, POLLIN, 0}; pty.master >= 0 && poll(&p, 1, 50) > 0;) {
        char buf[4096];
        ssize_t n = read(pty.master, buf, sizeof buf);
        if (n <= 0) break;
        r.output.append(buf, static_cast<std::size_t>(n));
    }
    char c;
    while (read(hooked[0], &c, 1) == 1)
        r.hooked += std::to_string(c) + " ";
    close(hooked[0]);
    close(ready[0]);
    tcgetattr(pty.slave, &r.after);
    return r;
}

void send(int sig, pid_t pid, Pty &) {
    kill(pid, sig);
}

// The modes a fresh pseudo-terminal has: canonical input with echo.
void expect_restored(const Outcome &r) {
    EXPECT_TRUE(r.after.c_lflag & ICANON) << "line mode not restored";
    EXPECT_TRUE(r.after.c_lflag & ECHO) << "echo not restored";
    EXPECT_TRUE(r.after.c_lflag & ISIG) << "signal keys not restored";
    EXPECT_NE(std::string::npos, r.output.find("\x1b[?1049l")) << "normal screen not restored";
}

TEST(TerminalExit, SignalWhileWaitingForAKey) {
    // Every signal whose default action ends the process, whether or not it
    // dumps core.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM,
                    SIGPROF, SIGXCPU, SIGPOLL, SIGTRAP, SIGSYS, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX}) {
        Outcome r =
            run([] { env().wait(WAIT_KEY, -1); }, [sig](pid_t p, Pty &t) { send(sig, p, t); });
        SCOPED_TRACE(strsignal(sig));
        ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
        EXPECT_EQ(sig, WTERMSIG(r.status));
        EXPECT_EQ(std::to_string(sig) + " ", r.hooked);
        expect_restored(r);
    }
}

// A signal ignored when the program starts (SIGXFSZ by nclnk itself, any
// other by whoever started it) is left ignored.
TEST(TerminalExit, IgnoredSignalsStayIgnored) {
    for (int sig : {SIGXFSZ, SIGUSR1, SIGPIPE}) {
        SCOPED_TRACE(strsignal(sig));
        Outcome r = run(
            [] {
                env().pause(300);
                std::exit(7);
            },
            [sig](pid_t p, Pty &t) { send(sig, p, t); }, [sig] { signal(sig, SIG_IGN); });
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_EQ(7, WEXITSTATUS(r.status));
        EXPECT_EQ("", r.hooked);
    }
}

TEST(TerminalExit, SignalDuringAPause) {
    Outcome r = run([] { env().pause(30000); }, [](pid_t p, Pty &t) { send(SIGTERM, p, t); });
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
    EXPECT_EQ(SIGTERM, WTERMSIG(r.status));
    EXPECT_EQ(std::to_string(SIGTERM) + " ", r.hooked);
    expect_restored(r);
}

TEST(TerminalExit, SignalWhileComputingIsTakenAtTheNextFlush) {
    Outcome r = run(
        [] {
            for (;;) {
                auto t = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
                while (std::chrono::steady_clock::now() < t) {
                }
                env().flush();
            }
        },
        [](pid_t p, Pty &t) { send(SIGTERM, p, t); });
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
    EXPECT_EQ(SIGTERM, WTERMSIG(r.status));
    EXPECT_EQ(std::to_string(SIGTERM) + " ", r.hooked);
    expect_restored(r);
}

TEST(TerminalExit, SignalWhileComputingWithoutFlushEndsSoonAnyway) {
    Outcome r = run(spin_forever, [](pid_t p, Pty &t) { send(SIGTERM, p, t); });
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
    EXPECT_EQ(SIGTERM, WTERMSIG(r.status));
    EXPECT_EQ(std::to_string(SIGTERM) + " ", r.hooked);
    expect_restored(r);
}

TEST(TerminalExit, Failures) {
    struct {
        const char *name;
        std::function<void()> body;
    } cs[] = {
        {"abort", [] { std::abort(); }},
        {"uncaught exception", uncaught},
    };
    for (const auto &c : cs) {
        SCOPED_TRACE(c.name);
        Outcome r = run(c.body, [](pid_t, Pty &) {});
        ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
        EXPECT_EQ(SIGABRT, WTERMSIG(r.status));
        EXPECT_EQ("", r.hooked) << "no application cleanup after a failure";
        expect_restored(r);
    }
}

TEST(TerminalExit, ExitWithoutStop) {
    Outcome r = run([] { std::exit(3); }, [](pid_t, Pty &) {});
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(3, WEXITSTATUS(r.status));
    expect_restored(r);
}

TEST(TerminalExit, TerminalHangUpEndsAsSighup) {
    Outcome r = run([] { env().wait(WAIT_KEY, -1); },
                    [](pid_t, Pty &t) {
                        close(t.master);
                        t.master = -1;
                    });
    ASSERT_TRUE(WIFSIGNALED(r.status)) << "the child did not end: " << r.status;
    EXPECT_EQ(SIGHUP, WTERMSIG(r.status));
    EXPECT_EQ(std::to_string(SIGHUP) + " ", r.hooked);
}

} // namespace
