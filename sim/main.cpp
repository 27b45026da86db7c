// nclnk-sim: the CNC controller's side of nclnk's serial line, on a
// pseudo-terminal or a real serial device. See sim/sim.h for what it speaks.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/address.h"
#include "sim/serve.h"
#include "sim/sim.h"

#ifndef NCLNK_VERSION
// Used when the build defines no version itself, so that --version has something to print.
#define NCLNK_VERSION "0"
#endif

namespace {

// The defaults named here for --speed and --storage are set separately at the top of main, so a
// change there has to be made in this text too.
const char *const usage_text =
    "Usage: nclnk-sim [OPTION]... --pty\n"
    "       nclnk-sim [OPTION]... DEVICE\n"
    "       nclnk-sim [OPTION]... --listen HOST:PORT\n"
    "The controller's side of nclnk's serial line: try nclnk without a machine tool.\n"
    "\n"
    "  --pty              open a pseudo-terminal, print its path for nclnk --com1\n"
    "  DEVICE             serve this serial device instead (a null-modem cable)\n"
    "  --listen HOST:PORT serve raw TCP instead, one connection at a time (a new\n"
    "                     one replaces the old); port 0: any free one; prints\n"
    "                     HOST:PORT for nclnk --com1 tcp://HOST:PORT\n"
    "  --speed BAUD       line speed (default 9600)\n"
    "  --baud-limit BAUD  take bytes no faster than 10 bits a byte at BAUD (a\n"
    "                     pseudo-terminal has no speed of its own)\n"
    "  --storage DIR      the storage, a folder per device (default ./cnc)\n"
    "  --cycle SECONDS    run the cycle program; a placed part runs this long\n"
    "  --quiet-ms MS      silence before a part starts or \"%\" goes out (1000)\n"
    "  --close-ms MS      least silence after \"%\" that ends a text from the PC (150)\n"
    "  --log FILE         append the bytes on the line and what was done to FILE\n"
    "  --no-ack           never acknowledge a command\n"
    "  --noise N          send N stray bytes wherever the PC drops them\n"
    "  --refuse NAME[:N]  refuse the N-th sending of the file NAME (every one\n"
    "                     without N) with the code 3  07 after its \"%\"\n"
    "  --corrupt NAME[:N] store the N-th sending of NAME (every one without N)\n"
    "                     with one byte changed, as a line fault would\n"
    "  --hold-file FILE   FILE, read at each sending, holds \"NAME N\": the N-th\n"
    "                     sending of NAME is stored and never acknowledged\n"
    "  --hangup-after N   close the line after N bytes, received and sent together\n"
    "  --parent PID       end when process PID is no longer our parent\n"
    "  --link PATH        with --pty: keep the symbolic link PATH to the pseudo-\n"
    "                     terminal, as /dev/serial/by-id keeps one to an adapter\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "With --pty, SIGUSR1 unplugs the line (the pseudo-terminal closes: a hang-up\n"
    "for the program, and the link goes) and SIGUSR2 plugs in a new one (its path\n"
    "printed, the link pointed at it); the storage and the cycle program go on.\n"
    "\n"
    "Exit status: 0 when ended by a signal, --hangup-after or --parent; 1 when the\n"
    "storage, the log or the line fails; 2 for a bad command line.\n";

// Read end first, write end second. main fills it before it installs on_signal, since the handler
// writes to it without a check; the read end becomes ServeOptions::stop_fd, which the poll loops
// watch.
int sig_pipe[2] = {-1, -1};

// The signal's number goes through the pipe: the loops tell a stop from an
// unplug or a plug.
void on_signal(int sig) {
    // The handler can run between a failed call and the test of its errno in the interrupted code,
    // so the value is put back before returning.
    int e = errno;
    char c = static_cast<char>(sig);
    // write may be called from a signal handler, which printf or the log may not. The pipe is
    // non-blocking: when it is full the byte is dropped instead of the handler hanging.
    ssize_t r = write(sig_pipe[1], &c, 1);
    (void)r;
    errno = e;
}

// Ends the process with status 2, so callers such as number need no path for a bad value after the
// call.
[[noreturn]] void usage_error(const std::string &msg) {
    fprintf(stderr, "nclnk-sim: %s\nTry 'nclnk-sim --help' for more information.\n", msg.c_str());
    exit(2);
}

// Reads a whole decimal number between lo and hi, both included; a bad one ends the program
// through usage_error. An empty value, trailing text as in "12x" and a number out of range are
// refused alike: --noise takes 1000 but not 1001.
long number(const std::string &opt, const char *v, long lo, long hi) {
    char *end = nullptr;
    // strtol reports an overflow through errno and does not clear it on success, so an older error
    // would otherwise spoil a good number.
    errno = 0;
    long n = strtol(v, &end, 10);
    if (!*v || *end || errno || n < lo || n > hi)
        usage_error("invalid value '" + std::string(v) + "' for " + opt);
    return n;
}

// What ended the serving, in the log (a failure on standard error too);
// returns the exit status.
int told_end(const Result<ServeEnd> &end, FILE *log, long hangup_after) {
    if (!end) {
        sim_log_text(log, end.error().text());
        fprintf(stderr, "nclnk-sim: %s\n", end.error().text().c_str());
        return 1;
    }
    // Each planned end gives status 0; the failure above is the one case that gives 1.
    switch (*end) {
    case ServeEnd::Stopped: sim_log_text(log, "stopped by a signal"); break;
    case ServeEnd::HungUp:
        sim_log_text(log, "hanging up after " + std::to_string(hangup_after) + " bytes");
        break;
    case ServeEnd::ParentGone: sim_log_text(log, "the parent process is gone"); break;
    case ServeEnd::Replaced: break; // only a listening socket has connections to replace
    }
    return 0;
}

// The emulator on a TCP port: one connection at a time, a new one replaces
// the old, a closed one waits for the next. The storage and the cycle
// program go on across connections, as a controller does across cables.
int serve_network(Sim &sim, const std::string &host, int port, ServeOptions o) {
    // Each turn waits for a connection or a stop, accepts what is there and hands the connection
    // to sim_serve. A Replaced result leads back to the poll, which finds the listening socket
    // ready and accepts the newcomer. The ServeOptions are a copy, so setting accept_fd below does
    // not reach the caller's.
    std::string bound, peer;
    Result<int> listening = sim_listen(host, port, &bound);
    if (!listening) {
        fprintf(stderr, "nclnk-sim: %s\n", listening.error().text().c_str());
        return 1;
    }
    int lfd = *listening;
    sim_log_text(o.log, "listening on " + bound + ", storage " + sim.cfg.storage);
    // With port 0 this line is how a caller learns the real port. The flush matters when standard
    // output is a pipe, which is buffered in full and would hold the line back.
    printf("%s\n", bound.c_str());
    fflush(stdout);
    // Makes sim_serve watch the listening socket as well, and return Replaced when a connection
    // waits there.
    o.accept_fd = lfd;
    int conn = -1, status = 0;
    for (;;) {
        pollfd p[2] = {{lfd, POLLIN, 0}, {o.stop_fd, POLLIN, 0}};
        // The half-second limit is there for the getppid test below; without a parent to watch,
        // the wait has no end of its own.
        int r = poll(p, 2, o.parent ? 500 : -1);
        // EINTR is no failure: the handler has already put its byte in the pipe, and the next poll
        // sees it.
        if (r < 0 && errno != EINTR) {
            fprintf(stderr, "nclnk-sim: poll: %s\n", strerror(errno));
            status = 1;
            break;
        }
        // The SIGUSR handlers are installed for --pty alone, so a byte here means a stop and need
        // not be read.
        if (p[1].revents) {
            sim_log_text(o.log, "stopped by a signal");
            break;
        }
        if (o.parent && getppid() != o.parent) {
            sim_log_text(o.log, "the parent process is gone");
            break;
        }
        if (p[0].revents & POLLIN) {
            // The old connection is closed after the new one has been accepted. If the accept
            // fails, say because the caller has already gone, the old one is served on.
            int c = sim_accept(lfd, &peer);
            if (c >= 0) {
                if (conn >= 0) {
                    close(conn);
                    sim_log_text(o.log, "the connection is replaced by a new one");
                }
                conn = c;
                sim.take(); // what was meant for the old connection
                sim_log_text(o.log, "connection from " + peer);
            }
        }
        if (conn < 0) continue;
        // sim_serve counts its bytes from zero at each call, so --hangup-after applies to each
        // connection separately.
        Result<ServeEnd> end = sim_serve(sim, conn, o);
        if (end && *end == ServeEnd::Replaced) continue;
        // A failed read or write means the peer has gone, and the loop waits for the next one.
        // Other errors, such as a failed poll, fall through to told_end and end the program with
        // status 1.
        if (!end && sim_line_closed(end.error())) {
            sim_log_text(o.log, "connection closed: " + end.error().text());
            close(conn);
            conn = -1;
            continue;
        }
        status = told_end(end, o.log, o.hangup_after);
        break;
    }
    if (conn >= 0) close(conn);
    close(lfd);
    return status;
}

// The signal waiting in the pipe; 0 when none.
int take_signal(int fd) {
    unsigned char c;
    // Takes one byte, so further signals stay queued for the next call. The pipe is non-blocking:
    // an empty one makes read fail and gives 0, which is no signal's number.
    return read(fd, &c, 1) == 1 ? c : 0;
}

// Points link at target: a new link beside it is renamed over it, so that
// the name never leads to a half-made link.
// Anything there but a link is left alone.
Status point_link(const std::string &link, const std::string &target) {
    struct stat st;
    // lstat looks at the name itself, where stat would follow it; a link whose pseudo-terminal has
    // gone still counts as a link and may be replaced.
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return error_of("link", link, 0, "exists and is no symbolic link");
    // The process number keeps two simulators from using the same temporary name. A leftover of
    // that name is removed first, because symlink refuses an existing one.
    std::string tmp = link + ".new" + std::to_string(getpid());
    unlink(tmp.c_str());
    if (symlink(target.c_str(), tmp.c_str()) != 0) return error_of("symlink", tmp, errno);
    if (rename(tmp.c_str(), link.c_str()) != 0) {
        // The error is built before unlink, which may change errno.
        Error e = error_of("rename", link, errno);
        unlink(tmp.c_str());
        return e;
    }
    return {};
}

// A new pseudo-terminal plugged in: the link leads to it, its path is told.
Status plug(SimLine *line, long speed, const std::string &link, FILE *log) {
    // Leaves either a line that is open, linked and announced, or an error with the line closed
    // again. The path is printed last, so whoever reads it finds the link already in place.
    if (Status st = sim_open_pty(line, speed); !st) return st;
    if (Status st = link.empty() ? Status{} : point_link(link, line->path); !st) {
        sim_close_line(line);
        return st;
    }
    sim_log_text(log, "serving " + line->path + (link.empty() ? "" : " as " + link) + " at " +
                          std::to_string(speed) + " baud");
    printf("%s\n", line->path.c_str());
    fflush(stdout);
    return {};
}

// The adapter pulled out: the link goes, as udev takes it away, and the
// pseudo-terminal closes, which the program sees as a hang-up.
void unplug(SimLine *line, Sim &sim, const std::string &link, FILE *log) {
    // The link goes first, so that the name does not lead to a closed pseudo-terminal in between.
    if (!link.empty()) unlink(link.c_str());
    sim_close_line(line);
    sim.line_dropped();
    sim_log_text(log, "unplugged");
}

// Unplugged: the cycle program goes on (what it says is lost with the line)
// until a signal comes, or the parent is gone (0).
int wait_unplugged(Sim &sim, const ServeOptions &o) {
    // Does the timed half of sim_serve without a line: tick, throw the output away, sleep until
    // the next deadline or signal.
    for (;;) {
        long now = sim_now_ms();
        sim.tick(now);
        sim.take();
        long d = sim.deadline();
        // A negative deadline means nothing is due, so poll may wait without limit. One already
        // past gives 0, and the cap of a minute keeps the value within an int; waking early costs
        // just another turn.
        int timeout = d < 0 ? -1 : static_cast<int>(std::clamp(d - now, 0L, 60000L));
        // With a parent to watch, a wait of 2000 ms becomes 500, so its end is noticed within
        // about half a second.
        if (o.parent) timeout = timeout < 0 ? 500 : std::min(timeout, 500);
        pollfd p{o.stop_fd, POLLIN, 0};
        if (poll(&p, 1, timeout) > 0) {
            int sig = take_signal(o.stop_fd);
            // SIGUSR1 is passed over, as the line is already out. SIGUSR2 and the stop signals go
            // back to main, which tells them apart.
            if (sig && sig != SIGUSR1) return sig;
        }
        if (o.parent && getppid() != o.parent) return 0;
    }
}

} // namespace

// The command line is checked in full before anything is opened. Then come the log, the storage,
// the signal pipe with its handlers, and last the line, so that a signal sent once the path is
// printed finds its handler in place.
int main(int argc, char **argv) {
    SimConfig cfg;
    cfg.storage = "./cnc";
    bool pty = false;
    std::string device, log_path, listen_host, link;
    int listen_port = -1;
    long speed = 9600, hangup = -1, baud_limit = 0;
    pid_t parent = 0;

    for (int i = 1; i < argc; i++) {
        std::string a = argv[i], val;
        bool has_val = false;
        size_t eq = a.find('=');
        // Splits at the first "=": "--log=a=b" gives the option --log and the value "a=b". A
        // device path holding "=" stays whole, because it does not start with "--".
        if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
            val = a.substr(eq + 1);
            a = a.substr(0, eq);
            has_val = true;
        }
        // Gives the value after "=", or else takes the next argument and moves the loop past it,
        // even if that looks like an option. The pointer may lead into val, which lasts for this
        // turn of the loop, so a value kept longer has to be copied.
        auto arg = [&]() -> const char * {
            if (has_val) return val.c_str();
            if (i + 1 >= argc) usage_error("option " + a + " needs a value");
            return argv[++i];
        };
        auto flag = [&]() {
            if (has_val) usage_error("option " + a + " takes no value");
        };
        if (a == "--help") {
            flag();
            fputs(usage_text, stdout);
            return 0;
        } else if (a == "--version") {
            flag();
            printf("nclnk-sim %s\n", NCLNK_VERSION);
            return 0;
        } else if (a == "--pty") {
            flag();
            pty = true;
        } else if (a == "--listen") {
            Result<NetAddress> at = net_parse_hostport(arg(), true);
            if (!at) usage_error("--listen: " + at.error().why());
            listen_host = at->host;
            listen_port = at->port;
        } else if (a == "--no-ack") {
            flag();
            cfg.no_ack = true;
        } else if (a == "--speed") {
            speed = number(a, arg(), 1, 4000000);
            // The range test alone would let through rates such as 9601, for which termios has no
            // code.
            if (!sim_baud_ok(speed)) usage_error("unsupported speed " + std::to_string(speed));
        } else if (a == "--baud-limit") {
            baud_limit = number(a, arg(), 1, 4000000);
        } else if (a == "--storage") {
            cfg.storage = arg();
            if (cfg.storage.empty()) usage_error("empty storage folder");
        } else if (a == "--cycle") {
            const char *v = arg();
            char *end = nullptr;
            double s = strtod(v, &end);
            // Written as !(s >= 0) so that "nan" is refused too: a comparison with it is false,
            // and s < 0 would let it pass. The upper limit is one day.
            if (!*v || *end || !(s >= 0) || s > 86400)
                usage_error("invalid value '" + std::string(v) + "' for --cycle");
            // Adding 0.5 rounds to the nearest millisecond: 0.0006 s becomes 1.1, stored as 1,
            // where plain truncation would give 0.
            cfg.cycle_ms = static_cast<long>(s * 1000 + 0.5);
        } else if (a == "--quiet-ms") {
            cfg.quiet_ms = number(a, arg(), 0, 3600000);
        } else if (a == "--close-ms") {
            cfg.close_ms = number(a, arg(), 1, 600000);
        } else if (a == "--log") {
            log_path = arg();
        } else if (a == "--noise") {
            cfg.noise = static_cast<int>(number(a, arg(), 0, 1000));
        } else if (a == "--refuse" || a == "--corrupt") {
            SimFault f;
            const char *v = arg();
            if (!sim_parse_fault(a == "--refuse" ? SimFault::Refuse : SimFault::Corrupt, v, &f))
                usage_error("invalid value '" + std::string(v) + "' for " + a);
            // The option may be repeated; each use adds one more fault to the list.
            cfg.faults.push_back(f);
        } else if (a == "--hold-file") {
            cfg.hold_file = arg();
        } else if (a == "--hangup-after") {
            // 0 is allowed and closes the line before a byte has moved; the initial -1 means no
            // limit.
            hangup = number(a, arg(), 0, 1000000000L);
        } else if (a == "--link") {
            link = arg();
            if (link.empty()) usage_error("empty --link path");
        } else if (a == "--parent") {
            // The range starts at 1 because 0 stands for no parent to watch.
            parent = static_cast<pid_t>(number(a, arg(), 1, 0x7fffffff));
        } else if (a.size() > 1 && a[0] == '-') {
            usage_error("unknown option " + a);
        } else if (!device.empty()) {
            usage_error("more than one device: " + device + ", " + a);
        } else {
            device = a;
        }
    }
    // Exactly one kind of line must be chosen. listen_port starts at -1, so port 0, which asks for
    // a free one, still counts as given.
    int kinds = (pty ? 1 : 0) + (device.empty() ? 0 : 1) + (listen_port >= 0 ? 1 : 0);
    if (kinds != 1)
        usage_error(kinds ? "--pty, --listen and a DEVICE exclude each other"
                          : "give --pty, --listen or a DEVICE");

    // The link is removed at the end of the run; with a DEVICE that would delete a name this
    // program had not made.
    if (!link.empty() && !pty) usage_error("--link needs --pty");

    FILE *log = nullptr;
    if (!log_path.empty()) {
        log = fopen(log_path.c_str(), "a");
        if (!log) {
            fprintf(stderr, "nclnk-sim: %s: %s\n", log_path.c_str(), strerror(errno));
            return 1;
        }
    }
    Sim sim(cfg);
    sim.log = [log](const std::string &s) { sim_log_text(log, s); };
    if (Status st = sim.open(); !st) {
        fprintf(stderr, "nclnk-sim: %s\n", st.error().text().c_str());
        return 1;
    }

    // A parent that ignored or blocked these must not take them from us.
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    if (pipe(sig_pipe) != 0) {
        fprintf(stderr, "nclnk-sim: pipe: %s\n", strerror(errno));
        return 1;
    }
    // Non-blocking at both ends: on_signal must not hang on a full pipe, nor take_signal on an
    // empty one.
    for (int fd : sig_pipe) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &sa, nullptr);
    // Without --pty there is nothing to unplug, and these two signals keep the effect they had at
    // the start.
    if (pty)
        for (int s : {SIGUSR1, SIGUSR2})
            sigaction(s, &sa, nullptr);
    // Writing to a connection the peer has closed would otherwise kill the process. Now write
    // fails with EPIPE, and serve_network goes on to the next connection.
    signal(SIGPIPE, SIG_IGN);

    ServeOptions o;
    o.stop_fd = sig_pipe[0];
    o.hangup_after = hangup;
    o.parent = parent;
    o.log = log;
    o.baud_limit = baud_limit;
    if (listen_port >= 0) {
        int status = serve_network(sim, listen_host, listen_port, o);
        if (log) fclose(log);
        return status;
    }

    SimLine line;
    // plug gets no log here, because the line written just below says the same and names the
    // storage as well.
    if (Status st = pty ? plug(&line, speed, link, nullptr) : sim_open_device(&line, device, speed);
        !st) {
        fprintf(stderr, "nclnk-sim: %s\n", st.error().text().c_str());
        return 1;
    }
    sim_log_text(log, "serving " + line.path + (link.empty() ? "" : " as " + link) + " at " +
                          std::to_string(speed) + " baud, storage " + cfg.storage);

    Result<ServeEnd> end = ServeEnd::Stopped;
    for (;;) {
        // Leaves the loop on an error, a hang-up, a lost parent or a stop signal. After SIGUSR1 it
        // waits for the next plug; SIGUSR2 with the line still in swaps it for a new one at once.
        end = sim_serve(sim, line.fd, o);
        if (!end || *end != ServeEnd::Stopped || !pty) break;
        // sim_serve sees that the pipe is readable but leaves the byte in it, so the signal can be
        // identified here.
        int sig = take_signal(o.stop_fd);
        if (sig != SIGUSR1 && sig != SIGUSR2) break;
        unplug(&line, sim, link, log);
        if (sig == SIGUSR1) {
            sig = wait_unplugged(sim, o);
            if (sig != SIGUSR2) {
                // Turns the waiting signal, or the 0 for a lost parent, into the result sim_serve
                // would have given, so told_end logs the right reason.
                end = sig ? ServeEnd::Stopped : ServeEnd::ParentGone;
                break;
            }
        }
        if (Status st = plug(&line, speed, link, log); !st) {
            end = st.error();
            break;
        }
    }
    int status = told_end(end, log, hangup);
    // The line may already be closed after an unplug or a failed plug; sim_close_line then does
    // nothing.
    sim_close_line(&line);
    if (!link.empty()) unlink(link.c_str()); // the device is gone with us
    if (log) fclose(log);
    return status;
}
