// The trace of the serial ports (uart_trace_open in port/uart.h): its lines
// are built in a fixed buffer and written with one write(), so the close path
// stays usable from a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TraceBuf {
    char b[512];
    std::size_t n = 0;
    void add(char c) {
        if (n < sizeof b) b[n++] = c;
    }
    void add(const char *s) {
        while (*s)
            add(*s++);
    }
    void add(const std::string &s) {
        for (char c : s)
            add(c);
    }
    // v in decimal, right-aligned in width, padded with pad.
    void num(unsigned long v, int width = 0, char pad = ' ') {
        char d[24];
        int k = 0;
        do
            d[k++] = static_cast<char>('0' + v % 10), v /= 10;
        while (v);
        for (int i = k; i < width; i++)
            add(pad);
        while (k)
            add(d[--k]);
    }
};

// A trace is open.
bool trace_on();
// Starts a line with the time since the trace opened.
void trace_stamp(TraceBuf &b);
// Ends the line and writes it.
void trace_emit(TraceBuf &b);

// A byte of port p (0 COM1, 1 COM2) sent ('>') or received ('<'), with a note.
void trace_byte(int p, char dir, uint8_t v, const char *note = nullptr);
// A port event: "# COMn" and the parts.
template <typename... T> void trace_event(int p, const T &...parts) {
    if (!trace_on()) return;
    TraceBuf b;
    trace_stamp(b);
    b.add("# COM");
    b.add(static_cast<char>('1' + p));
    (b.add(parts), ...);
    trace_emit(b);
}
