/*
 * Keeps at most one trace file open and appends time-stamped text lines to it. A line is built in
 * a TraceBuf on the stack: trace_stamp first, then the caller's text, then trace_emit, which
 * writes it to trace_fd. That descriptor is the shared state, -1 while tracing is off; trace_emit
 * does not test it, so its callers must.
 */
#include "port/trace.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/error.h"
#include "port/uart.h"

namespace {

int trace_fd = -1;
int64_t trace_t0; // monotonic_ms at the trace's start

const char *const ctl_names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                   "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                   "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                   "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

} // namespace

bool trace_on() {
    return trace_fd >= 0;
}

// 12345 ms gives "    12.345 ": seconds padded with spaces to six places, milliseconds with zeros
// to three.
void trace_stamp(TraceBuf &b) {
    long ms = static_cast<long>(monotonic_ms() - trace_t0);
    if (ms < 0) ms = 0;
    b.num(static_cast<unsigned long>(ms / 1000), 6);
    b.add('.');
    b.num(static_cast<unsigned long>(ms % 1000), 3, '0');
    b.add(' ');
}

void trace_emit(TraceBuf &b) {
    b.add('\n');
    // A full buffer drops what is added, the newline too, so the last byte gives way and a cut
    // line still ends.
    if (b.n == sizeof b.b) b.b[b.n - 1] = '\n';
    std::size_t done = 0;
    while (done < b.n) {
        ssize_t w = write(trace_fd, b.b + done, b.n - done);
        if (w < 0 && errno == EINTR) continue;
        // Any other failure gives up the rest of this line; the trace stays open.
        if (w <= 0) return;
        done += static_cast<std::size_t>(w);
    }
}

void trace_byte(int p, char dir, uint8_t v, const char *note) {
    if (trace_fd < 0) return;
    TraceBuf b;
    trace_stamp(b);
    b.add(dir);
    b.add(" COM");
    b.add(static_cast<char>('1' + p));
    b.add(' ');
    const char *hexd = "0123456789ABCDEF";
    b.add(hexd[v >> 4]);
    b.add(hexd[v & 15]);
    b.add(' ');
    // The top bit is shown as a prefix to the low seven: 0x91 prints as "91 M-DC1".
    if (v & 0x80) b.add("M-");
    uint8_t c = v & 0x7F;
    if (c < 32)
        b.add(ctl_names[c]);
    else if (c == 32)
        b.add("SP");
    else if (c == 127)
        b.add("DEL");
    else
        b.add(static_cast<char>(c));
    if (note) {
        b.add(' ');
        b.add(note);
    }
    trace_emit(b);
}

Status uart_trace_open(const std::string &path) {
    // A FIFO or a device would block the open or the writes: only a file will do.
    struct stat st;
    // A directory passes here so that open() fails with the system's own reason.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return error_of("open the trace", path, 0, "not a regular file");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return error_of("open the trace", path, errno);
    // Checked again on the descriptor, as the path may have changed since stat().
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return error_of("open the trace", path, 0, "not a regular file");
    }
    // Only now, so a failed open leaves the earlier trace running.
    uart_trace_close();
    trace_fd = fd;
    trace_t0 = monotonic_ms();
    char when[64] = "";
    time_t now = static_cast<time_t>(wall_ms() / 1000);
    tm t;
    if (localtime_r(&now, &t)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &t);
    TraceBuf b;
    trace_stamp(b);
    b.add("# trace started ");
    b.add(when);
    b.add("; times in seconds since this line; > sent, < received");
    trace_emit(b);
    return {};
}

void uart_trace_note(const std::string &text) {
    if (trace_fd < 0) return;
    TraceBuf b;
    trace_stamp(b);
    b.add("# ");
    b.add(text);
    trace_emit(b);
}

void uart_trace_close() {
    if (trace_fd < 0) return;
    int fd = trace_fd;
    // Cleared before close(), so a signal handler running after this finds tracing off.
    trace_fd = -1;
    close(fd);
}
