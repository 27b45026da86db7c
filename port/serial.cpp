// The termios layer: open, set raw, read back, restore at close.
#include "port/serial.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/cp866.h"

namespace {

struct Speed {
    int baud;
    speed_t code;
};
constexpr Speed speeds[] = {{110, B110},     {150, B150},     {300, B300},     {600, B600},
                            {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                            {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

bool speed_code(int baud, speed_t *code) {
    for (const Speed &s : speeds)
        if (s.baud == baud) {
            *code = s.code;
            return true;
        }
    return false;
}

int speed_baud(speed_t code) {
    for (const Speed &s : speeds)
        if (s.code == code) return s.baud;
    return 0;
}

// Everything cfmakeraw clears, and no flow control of either kind: DC1 and
// DC3 are protocol bytes here, and the modem lines mean nothing to the link.
void make_raw(termios &t, speed_t speed) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                   IXANY | INPCK | IMAXBEL);
#ifdef IUCLC
    t.c_iflag &= ~IUCLC;
#endif
    t.c_oflag &= ~(OPOST | ONLCR | OCRNL | ONOCR | ONLRET);
#ifdef OLCUC
    t.c_oflag &= ~OLCUC;
#endif
    t.c_lflag &= ~(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CRTSCTS
    t.c_cflag &= ~CRTSCTS;
#endif
#ifdef CMSPAR
    t.c_cflag &= ~CMSPAR;
#endif
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 0; // reads return at once, with or without a byte
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
}

SerialSettings read_settings(const termios &t) {
    SerialSettings s;
    s.baud = speed_baud(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5: s.data_bits = 5; break;
    case CS6: s.data_bits = 6; break;
    case CS7: s.data_bits = 7; break;
    default: s.data_bits = 8; break;
    }
    s.parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    s.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
#ifdef CRTSCTS
    s.rtscts = (t.c_cflag & CRTSCTS) != 0;
#endif
    s.xonxoff = (t.c_iflag & (IXON | IXOFF | IXANY)) != 0;
    s.raw = !(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(t.c_oflag & OPOST) &&
            !(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | PARMRK)) &&
            (t.c_cflag & (CLOCAL | CREAD)) == (CLOCAL | CREAD);
    return s;
}

// What the device refused of a raw 8N1 line at baud, or empty.
std::string refused(const SerialSettings &s, int baud) {
    if (s.baud != baud)
        return "speed " + std::to_string(baud) + " not accepted (" +
               (s.baud ? std::to_string(s.baud) : std::string("other")) + " in effect)";
    if (s.data_bits != 8 || s.parity != 'N' || s.stop_bits != 1)
        return "character frame 8N1 not accepted";
    if (s.rtscts || s.xonxoff) return "flow control could not be turned off";
    if (!s.raw) return "raw mode not accepted";
    return {};
}

// The device of the controlling terminal as /proc tells it (its field 7,
// tty_nr, in the kernel's encoding); 0 when there is none or no /proc.
dev_t controlling_tty() {
    FILE *f = std::fopen("/proc/self/stat", "re");
    if (!f) return 0;
    char buf[1024];
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char *p = std::strrchr(buf, ')'); // the command name may hold anything
    unsigned long tty = 0;
    if (!p || std::sscanf(p + 1, " %*c %*d %*d %*d %lu", &tty) != 1 || tty == 0) return 0;
    return makedev((tty >> 8) & 0xFFF, (tty & 0xFF) | ((tty >> 12) & 0xFFF00));
}

// The device is the terminal the program itself runs on: the screen's
// standard streams, the controlling terminal or /dev/tty, its other name.
// Talking to it as a line would put line bytes on the screen and take keys.
bool own_terminal(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    if (st.st_rdev == makedev(5, 0)) return true;
    for (int k = 0; k <= 2; k++) {
        struct stat o;
        if (isatty(k) && fstat(k, &o) == 0 && S_ISCHR(o.st_mode) && o.st_rdev == st.st_rdev)
            return true;
    }
    dev_t c = controlling_tty();
    return c != 0 && c == st.st_rdev;
}

} // namespace

bool serial_baud_supported(int baud) {
    speed_t code;
    return speed_code(baud, &code);
}

SerialLine::SerialLine(int fd, std::string path, const termios &saved)
    : fd_(fd), path_(std::move(path)), saved_(saved) {}

SerialLine::~SerialLine() {
    close();
}

void SerialLine::close() {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    tcsetattr(fd, TCSANOW, &saved_);
    ::close(fd);
}

void SerialLine::hang_up() {
    hung_ = true;
}

bool SerialLine::ready() {
    if (held_) return true;
    if (fd_ < 0 || hung_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return false; // EINTR: ask again next time
    if (p.revents & POLLNVAL) {
        hang_up();
        return false;
    }
    if (p.revents & POLLIN) {
        ssize_t n = read(fd_, &hold_, 1);
        if (n == 1) {
            held_ = true;
            return true;
        }
        // A hung-up tty reads as end of file (0) or EIO.
        if ((n == 0 && (p.revents & (POLLHUP | POLLERR))) ||
            (n < 0 && errno != EAGAIN && errno != EINTR))
            hang_up();
        return false;
    }
    if (p.revents & (POLLHUP | POLLERR)) hang_up();
    return false;
}

int SerialLine::get() {
    if (!ready()) return -1;
    held_ = false;
    return hold_;
}

void SerialLine::put(uint8_t b) {
    bool waited = false;
    while (fd_ >= 0 && !hung_) {
        ssize_t n = write(fd_, &b, 1);
        if (n == 1) return;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // Output queue full: only a far end that does not read (a pty)
            // gets here; give it a moment, then drop the byte rather than hang.
            if (waited) return;
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 200);
            waited = true;
            continue;
        }
        hang_up();
    }
}

void SerialLine::drain() {
    while (fd_ >= 0 && !hung_ && tcdrain(fd_) < 0) {
        if (errno == EINTR) continue;
        if (errno == EIO) hang_up();
        break;
    }
}

Status SerialLine::set_baud(int baud) {
    speed_t code;
    if (!speed_code(baud, &code))
        return error_of("set speed", path_, 0, "speed " + std::to_string(baud) + " not supported");
    if (fd_ < 0) return error_of("set speed", path_, EBADF);
    termios t;
    if (tcgetattr(fd_, &t) < 0) return error_of("tcgetattr", path_, errno);
    termios before = t;
    make_raw(t, code);
    if (tcsetattr(fd_, TCSANOW, &t) < 0 || tcgetattr(fd_, &t) < 0)
        return error_of("tcsetattr", path_, errno);
    SerialSettings s = read_settings(t);
    std::string why = refused(s, baud);
    if (!why.empty()) {
        tcsetattr(fd_, TCSANOW, &before);
        return error_of("read back", path_, 0, why);
    }
    settings_ = s;
    hung_ = false;
    return {};
}

Result<std::unique_ptr<SerialLine>> serial_open(const std::string &path, int baud) {
    if (!serial_baud_supported(baud))
        return error_of("set speed", path, 0, "speed " + std::to_string(baud) + " not supported");
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return error_of("open", path, errno);
    if (own_terminal(fd)) { // refused before any setting of it is touched
        ::close(fd);
        Error e = error_of("open", path, 0, "the program's own terminal");
        e.reason866 = "терминал самой программы"_866;
        return e;
    }
    termios saved;
    if (tcgetattr(fd, &saved) < 0) { // ENOTTY: not a terminal
        int e = errno;
        ::close(fd);
        return error_of("tcgetattr", path, e);
    }
    std::unique_ptr<SerialLine> line(new SerialLine(fd, path, saved));
    if (Status st = line->set_baud(baud); !st)
        return st.error(); // the destructor restores and closes
    return line;
}
