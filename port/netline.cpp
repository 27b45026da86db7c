/*
 * Carries a serial line over a TCP socket. net_open resolves the address, tries each result in
 * turn and wraps the connected socket in a NetLine, which then sets the line up, all against one
 * time limit. Received bytes go from pump through take, which removes the Telnet layer when the
 * address asks for it, into rx_, where ready and get find them. Sent bytes go straight to the
 * socket, or wait in tx_ for a later flush. After the connection only await sleeps, so both
 * buffers move only when a caller asks for something. Once hung_ is set it stays set and stops all
 * traffic.
 */
#include "port/netline.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/clock.h"

namespace {

constexpr std::size_t rx_max = 64 * 1024; // read no further ahead than this
constexpr std::size_t tx_max = 64 * 1024; // bytes the peer does not take beyond this are dropped

// A lookup given up on at its time limit: the C library may still be
// answering it, so its record stays until it is done, and goes at a later
// lookup.
struct Lookup {
    gaicb cb{};
    addrinfo hints{};
    std::string host, service;
};
std::mutex given_up_mu;
std::vector<std::unique_ptr<Lookup>> given_up;

// Anything but EAI_INPROGRESS means the library has finished with a record, so its result list and
// strings can be freed. resolve calls this before each name lookup, which keeps given_up from
// growing without end.
void forget_done_lookups() {
    std::lock_guard<std::mutex> lock(given_up_mu);
    auto done = [](const std::unique_ptr<Lookup> &l) {
        if (gai_error(&l->cb) == EAI_INPROGRESS) return false;
        if (l->cb.ar_result) freeaddrinfo(l->cb.ar_result);
        return true;
    };
    given_up.erase(std::remove_if(given_up.begin(), given_up.end(), done), given_up.end());
}

// A name lookup that gives up after timeout_ms: asked of the C library
// without waiting (getaddrinfo_a), then waited for within the time limit.
int resolve(const std::string &host, int port, int timeout_ms, addrinfo **out) {
    addrinfo hints{};
    // The family is left open (zero): IPv4 and IPv6 alike.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    std::string service = std::to_string(port);
    in6_addr probe6;
    in_addr probe4;
    // A literal address takes the plain call: with AI_NUMERICHOST it asks no name server, so it
    // cannot outlast the time limit.
    if (inet_pton(AF_INET6, host.c_str(), &probe6) == 1 ||
        inet_pton(AF_INET, host.c_str(), &probe4) == 1) {
        hints.ai_flags |= AI_NUMERICHOST;
        return getaddrinfo(host.c_str(), service.c_str(), &hints, out);
    }
    forget_done_lookups();
    // The library reads the name, service and hints through pointers while the lookup runs, so
    // they live in a heap record. Moving the unique_ptr into given_up leaves those addresses
    // unchanged.
    auto l = std::make_unique<Lookup>();
    l->host = host;
    l->service = service;
    l->hints = hints;
    l->cb.ar_name = l->host.c_str();
    l->cb.ar_service = l->service.c_str();
    l->cb.ar_request = &l->hints;
    gaicb *list[1] = {&l->cb};
    if (int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr); rc != 0) return rc;
    long deadline = monotonic_ms() + timeout_ms;
    while (gai_error(&l->cb) == EAI_INPROGRESS) {
        long left = deadline - monotonic_ms();
        if (left <= 0) {
            // At the time limit there are three cases. A cancelled request dies with l; one still
            // in progress must outlive this call and moves to given_up; one that finished in the
            // meantime has its result freed here.
            if (gai_cancel(&l->cb) != EAI_CANCELED && gai_error(&l->cb) == EAI_INPROGRESS) {
                std::lock_guard<std::mutex> lock(given_up_mu);
                given_up.push_back(std::move(l));
            } else if (l->cb.ar_result) {
                freeaddrinfo(l->cb.ar_result);
            }
            return EAI_AGAIN;
        }
        timespec remaining{left / 1000, (left % 1000) * 1000000};
        gai_suspend(list, 1, &remaining); // EAI_AGAIN, EAI_INTR: the loop looks again
    }
    int rc = gai_error(&l->cb);
    // The result list now belongs to the caller, who frees it with freeaddrinfo; destroying l does
    // not touch it.
    if (rc == 0) *out = l->cb.ar_result;
    return rc;
}

std::string numeric(const sockaddr *sa, socklen_t len) {
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (getnameinfo(sa, len, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV))
        return "?";
    return std::string(host) + " port " + serv;
}

// One non-blocking connection attempt until deadline: the socket, or -1
// with errno.
int connect_one(const addrinfo *ai, long deadline) {
    // On a non-blocking socket connect returns EINPROGRESS at once, which leaves the waiting to
    // poll and its deadline.
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) return -1;
    int r = connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (r < 0 && errno != EINPROGRESS) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    while (r < 0) {
        long left = deadline - monotonic_ms();
        if (left <= 0) {
            ::close(fd);
            errno = ETIMEDOUT;
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue; // the time check above ends it
        // A wake-up from poll says only that the attempt has ended. SO_ERROR says how: 0 for
        // connected, else the reason.
        int e = 0;
        socklen_t el = sizeof e;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &el) < 0) e = errno;
        if (e) {
            ::close(fd);
            errno = e;
            return -1;
        }
        r = 0;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

NetLine::NetLine(int fd, NetAddress a, std::string peer)
    : fd_(fd), addr_(std::move(a)), peer_(std::move(peer)) {}

NetLine::~NetLine() {
    close();
}

void NetLine::close() {
    if (fd_ < 0) return;
    int fd = fd_;
    // Cleared before the descriptor is closed, so a second call that arrives meanwhile finds -1
    // and does not close the same number twice.
    fd_ = -1;
    ::close(fd);
}

void NetLine::take(const uint8_t *p, std::size_t n) {
    // Read bytes stay at the front of rx_ until all are consumed; with 10 received and 10 read,
    // both the string and the index start again at 0.
    if (rx_at_ == rx_.size()) {
        rx_.clear();
        rx_at_ = 0;
    }
    if (!addr_.rfc2217) {
        rx_.append(reinterpret_cast<const char *>(p), n);
        return;
    }
    std::string reply;
    telnet_.feed(p, n, &rx_, &reply);
    send_raw(reply);
}

// Flushing first lets queued output move even when the caller only reads. The limit is tested
// before each recv, so 65535 unread bytes still admit one more block of 4096. False does not mean
// rx_ is empty: bytes received before the hang-up are still there to read.
bool NetLine::pump() {
    flush();
    while (fd_ >= 0 && !hung_ && rx_.size() - rx_at_ < rx_max) {
        uint8_t buf[4096];
        ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            take(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        hung_ = true; // 0: closed by the other side; else reset
    }
    return fd_ >= 0 && !hung_;
}

bool NetLine::ready() {
    if (rx_at_ < rx_.size()) return true;
    pump();
    return rx_at_ < rx_.size();
}

int NetLine::get() {
    if (!ready()) return -1;
    // The cast keeps byte 0xFF as 255; a plain signed char would give -1, which means no byte.
    return static_cast<uint8_t>(rx_[rx_at_++]);
}

void NetLine::send_raw(const char *p, std::size_t n) {
    if (n == 0 || fd_ < 0 || hung_) return;
    // Only an empty queue allows a direct send, or new bytes would overtake those waiting in tx_.
    if (tx_.empty()) {
        // The usual case, one byte straight to the socket.
        ssize_t w;
        do
            w = send(fd_, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        while (w < 0 && errno == EINTR);
        if (w == static_cast<ssize_t>(n)) return;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            hung_ = true;
            return;
        }
        if (w > 0) p += w, n -= static_cast<std::size_t>(w);
    }
    // Bytes that do not fit behind a queue are dropped whole, not cut, so an escaped pair or a
    // Telnet command is never queued in part.
    if (tx_.size() + n > tx_max) return; // the peer has stopped reading
    tx_.append(p, n);
    flush();
}

void NetLine::send_raw(const std::string &bytes) {
    send_raw(bytes.data(), bytes.size());
}

void NetLine::flush() {
    if (tx_.empty()) return;
    std::size_t done = 0;
    while (done < tx_.size() && fd_ >= 0 && !hung_) {
        ssize_t n = send(fd_, tx_.data() + done, tx_.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        hung_ = true;
    }
    tx_.erase(0, done);
}

void NetLine::put(uint8_t b) {
    if (fd_ < 0 || hung_) return;
    char c = static_cast<char>(b);
    if (!addr_.rfc2217 || !telnet_.escapes(b)) {
        send_raw(&c, 1);
        return;
    }
    // Both bytes of an escape go out in one call, so they are queued or dropped together.
    std::string out;
    telnet_.encode(b, &out);
    send_raw(out);
}

// After a hang-up done() is still asked, because the awaited answer may have come just before the
// close. A timeout of 0 still gets one pump. POLLOUT is requested only while tx_ holds bytes,
// since an idle socket is nearly always writable and poll would return at once, over and over.
template <typename Done> bool NetLine::await(Done done, int timeout_ms) {
    long deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        if (!pump()) return done();
        if (done()) return true;
        long left = deadline - monotonic_ms();
        if (left <= 0) return false;
        pollfd p{fd_, static_cast<short>(POLLIN | (tx_.empty() ? 0 : POLLOUT)), 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

Status NetLine::set_baud(int baud, int timeout_ms) {
    if (fd_ < 0 || hung_) return error_of("set-up", addr_.text, fd_ < 0 ? EBADF : ECONNRESET);
    if (!addr_.rfc2217) {
        baud_ = baud;
        return {};
    }
    // This may be empty when the option is not agreed yet; the settings then go out as a reply
    // during the await below, once the server accepts.
    send_raw(telnet_.set_up(baud));
    bool ok = await([&] { return telnet_.answered() || telnet_.refused(); }, timeout_ms);
    if (telnet_.refused())
        return error_of("negotiate", addr_.text, 0, "Com Port Control (RFC 2217) refused");
    if (!ok)
        return error_of(hung_ ? "negotiate" : "wait for the set-up", addr_.text,
                        hung_ ? ECONNRESET : ETIMEDOUT);
    const ComPortReport &r = telnet_.reported;
    std::string why;
    if (r.baud != baud)
        why = "speed " + std::to_string(baud) + " not accepted (" + std::to_string(r.baud) +
              " in effect)";
    else if (r.data_bits != 8 || r.parity != 1 || r.stop_bits != 1)
        why = "character frame 8N1 not accepted";
    else if (r.control != 1)
        why = "flow control could not be turned off";
    // On a failure baud_ keeps its former value. Asked for 115200 with 9600 reported, the reason
    // reads "speed 115200 not accepted (9600 in effect)".
    if (!why.empty()) return error_of("set-up", addr_.text, 0, why);
    baud_ = baud;
    return {};
}

Result<std::unique_ptr<NetLine>> net_open(const NetAddress &a, int baud, int timeout_ms) {
    long deadline = monotonic_ms() + timeout_ms;
    addrinfo *res = nullptr;
    int rc = resolve(a.host, a.port, timeout_ms, &res);
    if (rc != 0) {
        if (rc == EAI_SYSTEM) return error_of("getaddrinfo", a.text, errno);
        Error e = error_of("getaddrinfo", a.text, 0);
        e.gai = rc;
        return e;
    }
    // EHOSTUNREACH stands only if the list holds no address to try.
    int fd = -1, e = EHOSTUNREACH;
    std::string peer;
    for (const addrinfo *ai = res; ai && fd < 0; ai = ai->ai_next) {
        fd = connect_one(ai, deadline);
        if (fd < 0) {
            // A refusal says more than a timeout or an unreachable family.
            if (e != ECONNREFUSED) e = errno;
            // connect_one gives ETIMEDOUT when the shared deadline has passed, which leaves no
            // time for the remaining addresses.
            if (errno == ETIMEDOUT) break;
        } else {
            peer = numeric(ai->ai_addr, ai->ai_addrlen);
        }
    }
    freeaddrinfo(res);
    if (fd < 0) return error_of("connect", a.text, e);
    // The constructor is private and open to this friend only, so make_unique cannot call it. From
    // here the line owns fd, and a failed set-up closes it through the destructor.
    std::unique_ptr<NetLine> line(new NetLine(fd, a, peer));
    if (a.rfc2217) line->send_raw(line->telnet_.start());
    long left = deadline - monotonic_ms();
    if (Status st = line->set_baud(baud, static_cast<int>(left > 0 ? left : 0)); !st)
        return st.error();
    return line;
}
