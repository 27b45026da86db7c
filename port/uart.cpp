// The two UARTs of the PC over POSIX ttys. Each port is either served by its
// own device (opened by bios_serial_init) or by an attached Line; the data
// and line status registers map onto whichever it is. A port that has no line
// looks like an idle UART with nothing on the wire, so a send completes and a
// wait for the controller ends only with ESC. The trace (port/trace.h) is
// written here, at the registers, so it sees the bytes of any line.
#include "port/uart.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/cp866.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/thread.h"
#include "port/netline.h"
#include "port/serial.h"
#include "port/trace.h"

namespace {

// A reopen of a network port runs in a thread of its own: a device server
// that does not answer would otherwise hold the screen for the whole time
// limit of each attempt. The thread closes wake_w when it is done, so the
// read end reports a hang-up to any wait that polls it.
struct Attempt {
    enum : int { running, done, abandoned };
    std::atomic<int> state{running};
    std::unique_ptr<NetLine> line; // the thread's result, once done
    Error err;
};

struct Port {
    std::string path;                // empty: the default
    std::unique_ptr<SerialLine> own; // the port's device, when opened
    std::unique_ptr<NetLine> net;    // or its network connection
    Line *attached = nullptr;
    std::string error; // code page 866
    bool sent = false; // a byte was written since the last drain
    bool hang_noted = false;
    int baud = 9600;                  // of the last initialisation: a reopen uses it
    int64_t free_at = 0;              // clock time when the last byte written has had its line time
    bool lost = false;                // hung up and being opened again
    long retry_at = 0;                // when the next reopen is due (the watch's clock)
    std::string last_fail;            // why the last reopen failed, traced once
    std::shared_ptr<Attempt> attempt; // a network reopen under way
    int attempt_fd = -1;              // its wake-up: hangs up when the attempt is done
};

Port ports[2];
int active = -1;
double line_scale = 1;
unsigned losses = 0;
void (*event_fn)(int, PortEvent) = nullptr;

constexpr int bauds[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};

// One byte's time on the line: a start bit, eight data bits, a stop bit.
int64_t byte_us(const Port &o) {
    return static_cast<int64_t>(10e6 / o.baud * line_scale + 0.5);
}

Line *port_line(int p) {
    if (ports[p].attached) return ports[p].attached;
    if (ports[p].own && ports[p].own->is_open()) return ports[p].own.get();
    if (ports[p].net && ports[p].net->is_open()) return ports[p].net.get();
    return nullptr;
}

// Port and register offset of a PC address.
bool decode(uint16_t addr, int *p, int *off) {
    for (int k = 0; k < 2; k++)
        if (addr >= uart_data_register(k) && addr <= uart_data_register(k) + 7) {
            *p = k;
            *off = addr - uart_data_register(k);
            return true;
        }
    return false;
}

void note_hangup(int p) {
    Port &o = ports[p];
    if (o.own && o.own->hung_up() && !o.hang_noted) {
        o.hang_noted = true;
        trace_event(p, " ", o.own->path(), ": line hung up; sends dropped from now on");
    }
    if (o.net && o.net->hung_up() && !o.hang_noted) {
        o.hang_noted = true;
        trace_event(p, " ", o.net->path(),
                    ": connection closed by the other side; sends dropped from now on");
    }
}

bool hung(const Port &o, const Line *l) {
    return (o.own && l == o.own.get() && o.own->hung_up()) ||
           (o.net && l == o.net.get() && o.net->hung_up());
}

// The device's own queue: what the line's time does not cover (an adapter's
// buffer). Signal-safe.
void drain_device(Port &o, Line *l) {
    if (o.sent && l) l->drain();
    o.sent = false;
}

// The open fd is still the device the path leads to: a link such as
// /dev/serial/by-id/... may have been pointed at another device meanwhile.
bool same_device(int fd, const std::string &path) {
    struct stat a, b;
    return fd >= 0 && fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_rdev == b.st_rdev &&
           a.st_ino == b.st_ino;
}

// Leaves a network reopen under way to end by itself; what it opens is then
// closed. Signal-safe: nothing is freed here (the next attempt replaces it).
void abandon_attempt(int p) {
    Port &o = ports[p];
    if (o.attempt_fd >= 0) {
        close(o.attempt_fd);
        o.attempt_fd = -1;
    }
    if (o.attempt && o.attempt->state.exchange(Attempt::abandoned) == Attempt::done &&
        o.attempt->line)
        o.attempt->line->close();
}

void close_own(int p) {
    Port &o = ports[p];
    abandon_attempt(p);
    if (o.own && o.own->is_open()) {
        drain_device(o, o.own.get());
        o.own->close();
        trace_event(p, " ", o.own->path().c_str(), ": closed, settings restored");
    }
    if (o.net && o.net->is_open()) {
        o.net->close();
        trace_event(p, " ", o.net->path().c_str(), ": connection closed");
    }
}

// A port's initialisation failed: the status window's text and the trace
// say why, and a lost port stays looked after (its device or server may
// still come back). Returns the status of a time-out.
int init_failed(int p, const std::string &path, const Error &e) {
    Port &o = ports[p];
    o.error = uart_open_message(p, path, e.text866());
    trace_event(p, " ", e.text());
    if (o.lost) o.last_fail = e.text();
    return 0x8000;
}

// Sets port p's line up at baud: the line held only set to the new speed
// when reuse, else the old one closed and a new one from open(). 0 when the
// line is up; else the status of a failed initialisation, the failure told.
template <class L, class Open>
int set_up(int p, const std::string &path, std::unique_ptr<L> &line, bool reuse, int baud,
           Open open) {
    Port &o = ports[p];
    Status st;
    if (reuse) {
        st = line->set_baud(baud);
        if (!st) close_own(p);
    } else {
        close_own(p);
        Result<std::unique_ptr<L>> l = open();
        if (l)
            line = std::move(*l);
        else
            st = l.error();
    }
    o.sent = false;
    o.hang_noted = false;
    if (!st) {
        line.reset();
        return init_failed(p, path, st.error());
    }
    o.lost = false;
    return 0;
}

// bios_serial_init for a port whose device is a network address: the same
// connection is only set to the new speed; a closed one is opened again.
int net_init(int p, const std::string &path, int baud) {
    Port &o = ports[p];
    bool reuse = o.net && o.net->is_open() && !o.net->hung_up() && o.net->path() == path;
    if (int failed = set_up(p, path, o.net, reuse, baud, [&]() -> Result<std::unique_ptr<NetLine>> {
            if (o.net && o.net->path() == path) return net_open(o.net->address(), baud);
            Result<NetAddress> a = net_parse(path); // the command line refuses a bad one
            if (!a) return a.error();
            return net_open(*a, baud);
        }))
        return failed;
    if (o.net->address().rfc2217) {
        const ComPortReport &r = o.net->reported();
        trace_event(p, " ", path, ": connected to ", o.net->peer(), ", RFC 2217 server reports ",
                    std::to_string(r.baud), " 8N1, no flow control");
    } else {
        trace_event(p, " ", path, ": connected to ", o.net->peer(), ", raw TCP at ",
                    std::to_string(baud));
    }
    return 0x6000;
}

// "COMn (where)" then mid and why, within room characters: a long reason is
// cut at a space, a long path in its middle. Code page 866 has no ellipsis:
// three full stops stand for it, as they show on every terminal.
std::string port_text(int port, const std::string &path, const std::string &mid,
                      const std::string &why866, std::size_t room, std::size_t reason_room) {
    constexpr std::size_t dots = 3;
    std::string head = "COM"_866;
    head += static_cast<char>('1' + port);
    head += " (";
    std::string why = why866;
    if (why.size() > reason_room) { // the system's text: cut between words
        std::size_t sp = why.rfind(' ', reason_room - dots);
        why = why.substr(0, sp == std::string::npos ? reason_room - dots : sp) + "...";
    }
    std::string where = cp866::from_utf8(path);
    std::size_t fixed = head.size() + mid.size() + why.size();
    std::size_t left = room > fixed + dots + 2 ? room - fixed : dots + 2;
    if (where.size() > left) { // the head of the folder and the device's own end stay
        std::size_t front = (left - dots) / 3;
        where = where.substr(0, front) + "..." + where.substr(where.size() - (left - dots - front));
    }
    return head + where + mid + why;
}

} // namespace

std::string uart_open_message(int port, const std::string &path, const std::string &why866) {
    return port_text(port, path, ") не открыт: "_866, why866, 65, 32);
}

std::string uart_link_message(int port, PortEvent ev) {
    if (port != 0 && port != 1) return {};
    const std::string what = ev == PortEvent::lost ? "связь потеряна, ожидание её возврата"_866
                                                   : "связь восстановлена"_866;
    // Written from interior column 1 of the status line: 77 columns are left.
    return port_text(port, uart_path(port), "): "_866, what, 77, 77);
}

std::string uart_port_label(int port, std::size_t room) {
    if (port != 0 && port != 1) return {};
    return port_text(port, uart_path(port), ")", "", room, room);
}

void uart_set_path(int port, const std::string &path) {
    if (port == 0 || port == 1) ports[port].path = path;
}

const std::string &uart_path(int port) {
    static const std::string none, defaults[2] = {"/dev/ttyS0", "/dev/ttyS1"};
    if (port != 0 && port != 1) return none;
    return ports[port].path.empty() ? defaults[port] : ports[port].path;
}

void drain_port(int p) {
    Port &o = ports[p];
    Line *l = port_line(p);
    if (!l) return;
    int64_t now = clock_us();
    if (o.free_at > now) sleep_until_us(o.free_at);
    drain_device(o, l);
}

int bios_serial_baud(uint8_t param) {
    return bauds[param >> 5];
}

int bios_serial_init(int port, uint8_t param) {
    return uart_init(port, bios_serial_baud(param));
}

uint16_t uart_data_register(int port) {
    return port == 1 ? 0x2F8 : 0x3F8;
}

uint16_t uart_status_register(int port) {
    return static_cast<uint16_t>(uart_data_register(port) + 5);
}

int uart_init(int port, int baud) {
    if (port != 0 && port != 1) return 0x8000;
    active = port;
    drain_port(1 - port);
    close_own(1 - port);
    ports[1 - port].lost = false; // only the active port is looked after
    Port &o = ports[port];
    const std::string &path = uart_path(port);
    o.error.clear();
    drain_port(port);
    o.baud = baud;
    o.free_at = 0;
    if (o.attached) {
        o.lost = false; // a line still hung up is lost again at the next watch
        return (0x60 | (o.attached->ready() ? 1 : 0)) << 8;
    }
    if (net_is_address(path)) return net_init(port, path, baud);

    bool reuse = o.own && o.own->is_open() && !o.own->hung_up() && o.own->path() == path &&
                 same_device(o.own->fd(), path);
    if (int failed =
            set_up(port, path, o.own, reuse, baud, [&] { return serial_open(path, baud); }))
        return failed;
    const SerialSettings &s = o.own->settings();
    trace_event(port, " ", path, ": open at ", std::to_string(s.baud), " 8N1, raw");
    return 0x6000;
}

const std::string &uart_error(int port) {
    static const std::string none;
    return port == 0 || port == 1 ? ports[port].error : none;
}

uint8_t inportb(uint16_t addr) {
    int p, off;
    if (!decode(addr, &p, &off)) return 0x60;
    Line *l = port_line(p);
    if (off == 0) {
        if (!l) return 0;
        int b = l->get();
        note_hangup(p);
        if (b < 0) return 0;
        trace_byte(p, '<', static_cast<uint8_t>(b));
        return static_cast<uint8_t>(b);
    }
    if (off == 5) {
        if (!l) return 0x60;
        const Port &o = ports[p];
        int64_t left = o.free_at - clock_us();
        uint8_t st =
            (left <= byte_us(o) ? 0x20 : 0) | (left <= 0 ? 0x40 : 0) | (l->ready() ? 1 : 0);
        note_hangup(p);
        return st;
    }
    return 0x60;
}

void outportb(uint16_t addr, uint8_t value) {
    int p, off;
    if (!decode(addr, &p, &off) || off != 0) return;
    Line *l = port_line(p);
    bool dead = !l || hung(ports[p], l);
    trace_byte(p, '>', value, dead ? "(dropped: port not open)" : nullptr);
    if (!l) return;
    l->put(value);
    if (!dead) {
        // The byte starts when the one before has left, and takes its time.
        Port &o = ports[p];
        int64_t now = clock_us();
        o.free_at = (o.free_at > now ? o.free_at : now) + byte_us(o);
        o.sent = true;
    }
    note_hangup(p);
}

void uart_wait_tx(uint16_t addr) {
    int p, off;
    if (!decode(addr, &p, &off) || !port_line(p)) return;
    int64_t t = ports[p].free_at - byte_us(ports[p]);
    if (t > clock_us()) sleep_until_us(t);
}

void uart_drain(uint16_t addr) {
    int p, off;
    if (decode(addr, &p, &off)) drain_port(p);
}

void uart_set_time_scale(double f) {
    line_scale = f > 0 ? f : 0;
}

Line *uart_line_at(uint16_t addr) {
    int p, off;
    if (!decode(addr, &p, &off) || (off != 0 && off != 5)) return nullptr;
    return port_line(p);
}

void uart_attach(int port, Line *line) {
    if (port != 0 && port != 1) return;
    ports[port].attached = line;
    ports[port].sent = false;
    ports[port].free_at = 0;
    ports[port].lost = false;
}

void uart_on_event(void (*fn)(int, PortEvent)) {
    event_fn = fn;
}

namespace {

void lose(int p, long now) {
    Port &o = ports[p];
    o.lost = true;
    o.retry_at = now + 1000;
    o.last_fail.clear();
    losses++;
    note_hangup(p);
    close_own(p);
    trace_event(p, " ", uart_path(p), ": line lost; opening it again once a second");
    if (event_fn) event_fn(p, PortEvent::lost);
}

void come_back(int p) {
    Port &o = ports[p];
    o.lost = false;
    o.last_fail.clear();
    o.sent = false;
    o.hang_noted = false;
    o.error.clear();
    trace_event(p, " ", uart_path(p), ": line back, open at ", std::to_string(o.baud), " 8N1, raw");
    if (event_fn) event_fn(p, PortEvent::back);
}

// Starts a network reopen in its own thread; false when no thread could be
// had (the caller then opens in place).
bool start_attempt(Port &o, const NetAddress &a) {
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    auto job = std::make_shared<Attempt>();
    int baud = o.baud, wake_w = wake[1];
    // Its signals stay the program's own thread's.
    std::thread t = quiet_thread([job, a, baud, wake_w] {
        Result<std::unique_ptr<NetLine>> l = net_open(a, baud);
        if (l)
            job->line = std::move(*l);
        else
            job->err = l.error();
        if (job->state.exchange(Attempt::done) == Attempt::abandoned)
            job->line.reset(); // nobody waits for it any more
        close(wake_w);
    });
    if (!t.joinable()) {
        close(wake[0]);
        close(wake[1]);
        return false;
    }
    t.detach(); // it ends by itself: an opening takes at most net_time_limit_ms
    o.attempt = std::move(job);
    o.attempt_fd = wake[0];
    return true;
}

} // namespace

bool uart_watch(long now_ms) {
    if (active != 0 && active != 1) return false;
    int p = active;
    Port &o = ports[p];
    if (!o.lost) {
        Line *l = port_line(p);
        if (!l) return false;
        // The probe that sees a hang-up; a byte stays held.
        if (o.net && l == o.net.get())
            o.net->probe();
        else if (!o.attached)
            l->ready();
        if (!l->hung_up()) return false;
        lose(p, now_ms);
        return true;
    }
    Error e;
    bool ok;
    if (o.attempt_fd >= 0) { // a network reopen under way: its result, once it is there
        if (o.attempt->state.load() != Attempt::done) return false;
        close(o.attempt_fd);
        o.attempt_fd = -1;
        o.net = std::move(o.attempt->line);
        e = o.attempt->err;
        o.attempt.reset();
        o.retry_at = now_ms + 1000; // a second after the attempt ended
        ok = o.net != nullptr;
    } else {
        if (now_ms < o.retry_at) return false;
        o.retry_at = now_ms + 1000;
        if (o.attached) {
            if (o.attached->hung_up()) return false;
            come_back(p);
            return true;
        }
        const std::string &path = uart_path(p);
        if (net_is_address(path)) { // the same address: a device server that restarted
            Result<NetAddress> r = net_parse(path);
            const NetAddress &a = r ? *r : NetAddress{};
            if (!r) {
                e = r.error();
                ok = false;
            } else if (start_attempt(o, a)) {
                return false;
            } else {
                Result<std::unique_ptr<NetLine>> l = net_open(a, o.baud);
                o.net = l ? std::move(*l) : nullptr;
                if (!l) e = l.error();
                ok = o.net != nullptr;
            }
        } else { // by name: a /dev/serial/by-id link that is back leads to the new device
            Result<std::unique_ptr<SerialLine>> l = serial_open(path, o.baud);
            o.own = l ? std::move(*l) : nullptr;
            if (!l) e = l.error();
            ok = o.own != nullptr;
        }
    }
    if (!ok) {
        if (e.text() != o.last_fail) { // one line per reason, not one per second
            o.last_fail = e.text();
            trace_event(p, " reopen failed: ", e.text());
        }
        return false;
    }
    come_back(p);
    return true;
}

long uart_watch_due(long now_ms) {
    if ((active != 0 && active != 1) || !ports[active].lost) return -1;
    if (ports[active].attempt_fd >= 0) return -1; // its descriptor tells when it is done
    long d = ports[active].retry_at - now_ms;
    return d > 0 ? d : 0;
}

int uart_watch_fd() {
    if (active != 0 && active != 1) return -1;
    if (ports[active].lost) return ports[active].attempt_fd;
    // An attached line tells its hang-up itself; its fd may report one it ignores.
    if (ports[active].attached) return -1;
    Line *l = port_line(active);
    return l ? l->fd() : -1;
}

bool uart_lost() {
    return (active == 0 || active == 1) && ports[active].lost;
}

unsigned uart_loss_count() {
    return losses;
}

Line *uart_active() {
    return active == 0 || active == 1 ? port_line(active) : nullptr;
}

void uart_close_all() {
    for (int p = 0; p < 2; p++) {
        close_own(p);
        ports[p].lost = false;
        ports[p].attached = nullptr;
        ports[p].sent = false;
        ports[p].free_at = 0;
    }
    active = -1;
}

namespace {

// The platform's one wait wakes on the active line and runs the watch.
const WaitLine wait_on_ports = {
    .watch = uart_watch,
    .active = [] { return static_cast<const void *>(uart_active()); },
    .ready =
        [] {
            Line *l = uart_active();
            return l && l->ready();
        },
    .fd =
        [] {
            Line *l = uart_active();
            return l ? l->fd() : -1;
        },
    .watch_fd = uart_watch_fd,
    .watch_events = uart_watch_events,
    .watch_due = uart_watch_due,
};
const bool wait_installed = (wait_line_install(&wait_on_ports), true);

} // namespace
