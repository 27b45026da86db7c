/*
 * Carries bytes between the simulated controller and a pseudo-terminal, a serial device or a TCP
 * connection, and writes the log of that traffic. The open functions hand over a descriptor set up
 * as a raw line or a socket, and sim_serve then runs on it until the line ends or the caller is
 * needed. In each turn it lets the Sim act on the time, sends what the Sim has to say, waits in
 * poll and feeds it what has arrived. sim_serve leaves the descriptor open, so closing it is up to
 * the caller.
 */
#include "sim/serve.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Speed {
    long baud;
    speed_t code;
};
// Rates behind an #ifdef are missing on some systems. sim_baud_ok and set_raw both search this
// table, so a rate accepted on the command line also has a code when the line is opened.
const Speed speeds[] = {
    {50, B50},         {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},       {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
};

bool speed_code(long baud, speed_t *code) {
    for (const Speed &s : speeds)
        if (s.baud == baud) {
            *code = s.code;
            return true;
        }
    return false;
}

// Raw, 8 data bits, no parity, one stop bit, receiver on, modem lines
// ignored, no flow control of either kind; read back to see it took.
Status set_raw(int fd, long baud, const std::string &name) {
    speed_t code;
    if (!speed_code(baud, &code))
        return error_of("set speed", name, 0, "unsupported speed " + std::to_string(baud));
    // Starts from the current settings and changes what matters, as termios has fields that must
    // be kept as they are.
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return error_of("tcgetattr", name, errno);
    cfmakeraw(&t);
    // CSIZE covers several bits, so the old character size is cleared before CS8 is set.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
#ifdef CRTSCTS
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // A read is satisfied by a single byte, with no timer; the silences are measured by the Sim,
    // not by the driver.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return error_of("tcsetattr", name, errno);
    // tcsetattr reports success when even one of the changes was made, so what matters is read
    // back and compared.
    struct termios back;
    if (tcgetattr(fd, &back) != 0 || (back.c_cflag & CSIZE) != CS8 ||
        (back.c_iflag & (IXON | IXOFF)) != 0 || cfgetospeed(&back) != code) {
        return error_of("read back", name, 0,
                        "the line did not take raw 8N1 at " + std::to_string(baud) + " baud");
    }
    return {};
}

long log_t0() {
    // Set at the first call and fixed from then on, so log times count from the first line logged.
    static const long t0 = sim_now_ms();
    return t0;
}

void log_head(FILE *log, char kind) {
    // 12345 ms is written as 12.345, the seconds padded to six places to keep the columns
    // straight.
    long t = sim_now_ms() - log_t0();
    fprintf(log, "%6ld.%03ld %c", t / 1000, t % 1000, kind);
}

} // namespace

bool sim_baud_ok(long baud) {
    speed_t c;
    return speed_code(baud, &c);
}

namespace {

long long now_us() {
    using namespace std::chrono;
    return static_cast<long long>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

bool sim_line_closed(const Error &e) {
    // These are the words sim_serve passes to error_of for a line that failed or hung up; its
    // "poll" and "fcntl" errors count as faults of the simulator. Rewording one there changes what
    // serve_network does.
    return e.what == "read" || e.what == "write";
}

// The steady clock does not jump when the system time is set, so silences and cycle times keep
// their length. Its values mean something only as differences.
long sim_now_ms() {
    using namespace std::chrono;
    return static_cast<long>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Status sim_open_pty(SimLine *line, long baud) {
    // O_NOCTTY keeps the terminal from becoming the controlling one, whose hang-up or Ctrl-C would
    // send signals to this process.
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0) return error_of("posix_openpt", "", errno);
    fcntl(m, F_SETFD, FD_CLOEXEC);
    if (grantpt(m) != 0 || unlockpt(m) != 0) {
        // Errors are built before close, which may change errno.
        Error e = error_of("grantpt", "", errno);
        close(m);
        return e;
    }
    const char *name = ptsname(m);
    if (!name) {
        Error e = error_of("ptsname", "", errno);
        close(m);
        return e;
    }
    // ptsname returns a buffer that its next call overwrites, hence the copy.
    std::string path = name;
    // The program's side is opened here as well and kept in keep_fd. Without it, reads on the
    // master fail whenever no program has the terminal open, and the line would seem hung up
    // before nclnk starts or between two runs of it.
    int s = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        Error e = error_of("open", path, errno);
        close(m);
        return e;
    }
    if (Status st = set_raw(s, baud, path); !st) {
        close(s);
        close(m);
        return st;
    }
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    line->fd = m;
    line->keep_fd = s;
    line->path = path;
    line->restore = false;
    return {};
}

Status sim_open_device(SimLine *line, const std::string &path, long baud) {
    // O_NONBLOCK also keeps open from waiting for a carrier signal, which a plain null-modem cable
    // may not supply.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return error_of("open", path, errno);
    if (!isatty(fd)) {
        close(fd);
        return error_of("open", path, 0, "not a terminal device");
    }
    struct termios saved;
    if (tcgetattr(fd, &saved) != 0) {
        Error e = error_of("tcgetattr", path, errno);
        close(fd);
        return e;
    }
    if (Status st = set_raw(fd, baud, path); !st) {
        // set_raw can fail in its read-back, after the new settings were applied, so the old ones
        // are put back here too.
        tcsetattr(fd, TCSANOW, &saved);
        close(fd);
        return st;
    }
    // Drops bytes that came in before the line had its speed and format.
    tcflush(fd, TCIOFLUSH);
    line->fd = fd;
    line->keep_fd = -1;
    line->path = path;
    line->restore = true;
    line->saved = saved;
    return {};
}

// Puts a device's settings back while the descriptor is still open. The descriptors become -1, so
// a second call does nothing.
void sim_close_line(SimLine *line) {
    if (line->fd >= 0) {
        if (line->restore) tcsetattr(line->fd, TCSANOW, &line->saved);
        close(line->fd);
    }
    if (line->keep_fd >= 0) close(line->keep_fd);
    line->fd = line->keep_fd = -1;
    line->restore = false;
}

namespace {

// Asks for numbers only, so no name lookup can delay the serving. An IPv6 address is put in
// brackets to set its colons apart from the port's: [::1]:4000.
std::string numeric(const sockaddr *sa, socklen_t len) {
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (getnameinfo(sa, len, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV))
        return "?";
    std::string h = host;
    if (h.find(':') != std::string::npos) h = "[" + h + "]";
    return h + ":" + serv;
}

} // namespace

Result<int> sim_listen(const std::string &host, int port, std::string *bound) {
    addrinfo hints{}, *res = nullptr;
    // The family is left open (zero): IPv4 and IPv6 alike.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    std::string name = host + ":" + std::to_string(port);
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    if (rc != 0) {
        Error e = error_of("look up", name, 0);
        // getaddrinfo reports through its own codes and not errno, so the code travels in a field
        // of its own.
        e.gai = rc;
        return e;
    }
    int fd = -1;
    Error why = error_of("listen", name, 0, "no address");
    // The first address that can be bound wins and ends the loop. If none can, why holds the
    // failure of the last one tried.
    for (addrinfo *ai = res; ai && fd < 0; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            why = error_of("socket", name, errno);
            continue;
        }
        int one = 1;
        // Has to come before bind: lets a restarted simulator take its port again while old
        // connections still linger in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, 4) != 0) {
            why = error_of("listen", name, errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(res);
    if (fd < 0) return why;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // Asks for the address really bound, since port 0 lets the system choose.
    getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
    *bound = numeric(reinterpret_cast<sockaddr *>(&ss), len);
    return fd;
}

// The listening socket is non-blocking, so a caller that has left again gives -1 here instead of a
// wait.
int sim_accept(int listen_fd, std::string *peer) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int fd =
        accept4(listen_fd, reinterpret_cast<sockaddr *>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return -1;
    int one = 1;
    // Sends small pieces at once; otherwise short answers could be held back to be joined with
    // later ones.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    *peer = numeric(reinterpret_cast<sockaddr *>(&ss), len);
    return fd;
}

void sim_log_bytes(FILE *log, char dir, const std::string &bytes) {
    if (!log || bytes.empty()) return;
    log_head(log, dir);
    // Taken as unsigned, so E0 prints as E0 and not sign-extended as FFFFFFE0. The bytes 41 0A
    // come out as " 41 0A |A.|".
    for (unsigned char c : bytes)
        fprintf(log, " %02X", c);
    fputs(" |", log);
    for (unsigned char c : bytes)
        fputc((c >= 0x20 && c < 0x7F) ? c : '.', log);
    fputs("|\n", log);
    // Flushed line by line, so the log can be followed live and is complete if the process is
    // killed.
    fflush(log);
}

void sim_log_text(FILE *log, const std::string &text) {
    if (!log) return;
    log_head(log, '*');
    fprintf(log, " %s\n", text.c_str());
    fflush(log);
}

Result<ServeEnd> sim_serve(Sim &sim, int fd, const ServeOptions &o) {
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) != 0) return error_of("fcntl", "line", errno);
    std::string pend; // taken from the Sim, not yet written
    long moved = 0;   // bytes received and sent
    // With a speed limit, bytes are taken as their time on the line passes;
    // an idle line lends at most two bytes' time, so a late wake-up loses
    // nothing and no burst runs faster than the line.
    const long long byte_us = o.baud_limit > 0 ? 10000000LL / o.baud_limit : 0;
    // At 9600 baud a byte takes 10000000 / 9600 = 1041 microseconds. Both times are on the now_us
    // clock.
    long long taken_to = 0; // the line time used up by the bytes taken so far
    // What --hangup-after still leaves; reads and writes are cut to it, so the line closes after
    // exactly that many bytes.
    auto room = [&]() {
        return o.hangup_after < 0 ? LONG_MAX : std::max(0L, o.hangup_after - moved);
    };
    for (;;) {
        long now = sim_now_ms();
        // The tick comes before take, so what falls due now goes out in this same turn.
        sim.tick(now);
        pend += sim.take();
        while (!pend.empty()) {
            size_t n = static_cast<size_t>(std::min<long>(static_cast<long>(pend.size()), room()));
            if (n == 0) return ServeEnd::HungUp;
            ssize_t w = write(fd, pend.data(), n);
            if (w > 0) {
                sim_log_bytes(o.log, '>', pend.substr(0, static_cast<size_t>(w)));
                pend.erase(0, static_cast<size_t>(w));
                moved += w;
            } else if (w < 0 && errno == EINTR) {
                continue;
            } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The line is full. The rest stays in pend, and the poll below waits for room with
                // POLLOUT.
                break;
            } else {
                return error_of("write", "line", errno);
            }
        }
        if (room() == 0) return ServeEnd::HungUp;
        if (o.parent && getppid() != o.parent) return ServeEnd::ParentGone;

        long d = sim.deadline();
        int timeout = d < 0 ? -1 : static_cast<int>(std::clamp(d - now, 0L, 60000L));
        if (o.parent) timeout = timeout < 0 ? 500 : std::min(timeout, 500);
        size_t allowed = 256;
        if (byte_us) {
            long long t = now_us();
            // After a long idle time taken_to is lifted to two byte times ago, so allowed comes
            // out as 2; under a limit it cannot be higher.
            taken_to = std::max(taken_to, t - 2 * byte_us);
            allowed = static_cast<size_t>(std::min(256LL, (t - taken_to) / byte_us));
            if (allowed == 0) {
                // Rounded up to whole milliseconds: 1041 microseconds left gives 2. Rounded down,
                // the last fraction would become a timeout of 0 and the loop would spin.
                int until = static_cast<int>((taken_to + byte_us - t + 999) / 1000);
                timeout = timeout < 0 ? until : std::min(timeout, until);
            }
        }
        // Bytes that may not be taken yet must not wake poll, or it would return at once again and
        // again. For the same reason POLLOUT is asked for only while something waits to be sent.
        short in = allowed ? POLLIN : 0;
        struct pollfd p[3] = {{fd, static_cast<short>(in | (pend.empty() ? 0 : POLLOUT)), 0},
                              {o.stop_fd, POLLIN, 0},
                              {o.accept_fd, POLLIN, 0}};
        int r = poll(p, 3, timeout); // negative fds are left out
        if (r < 0) {
            if (errno == EINTR) continue;
            return error_of("poll", "line", errno);
        }
        // A stop goes before a new connection and before bytes on the line. The byte stays in the
        // pipe for the caller.
        if (o.stop_fd >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)))
            return ServeEnd::Stopped;
        if (o.accept_fd >= 0 && (p[2].revents & POLLIN)) return ServeEnd::Replaced;
        if (p[0].revents & POLLNVAL) return error_of("poll", "line", 0, "not open");
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        uint8_t buf[256];
        size_t want = std::min(
            static_cast<size_t>(std::min<long>(static_cast<long>(sizeof buf), room())), allowed);
        if (want == 0) continue; // a hang-up is seen once a byte may be taken again
        ssize_t n = read(fd, buf, want);
        if (n > 0) {
            sim_log_bytes(o.log, '<',
                          std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(n)));
            // The time is read afresh, because poll may have slept long since now was taken and
            // the Sim would see the bytes as too old.
            sim.feed(buf, static_cast<size_t>(n), sim_now_ms());
            moved += n;
            taken_to += n * byte_us;
        } else if (n == 0) {
            return error_of("read", "line", 0, "hung up");
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            // poll reported a hang-up or an error without data, and read found nothing: the other
            // side is gone. Going on would make poll return at once for ever.
            if (!(p[0].revents & POLLIN)) {
                return error_of("read", "line", 0, "hung up");
            }
        } else {
            return error_of("read", "line", errno);
        }
    }
}
