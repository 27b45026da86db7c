// The emulator on a real line: a pseudo-terminal or a serial device set raw
// (8N1, no flow control: DC1 and DC3 are protocol bytes), and the loop that
// carries bytes between the line and a Sim. The loop blocks in poll() until a
// byte, the Sim's next deadline, a stop request or a parent check is due.
#pragma once

#include <string>
#include <sys/types.h>
#include <termios.h>

#include "platform/error.h"
#include "sim/sim.h"

struct SimLine {
    int fd = -1;      // what we read and write
    int keep_fd = -1; // pty: our own descriptor of the slave, so the master
                      // never sees a hang-up while the program closes and
                      // reopens its port
    std::string path; // the slave or the device
    bool restore = false;
    struct termios saved {};
};

// The baud rates a line can be set to.
bool sim_baud_ok(long baud);

// Opens a pseudo-terminal, sets its slave raw at baud, 8N1, no flow control.
// line->path is the slave path to hand to the program. On failure nothing
// stays open.
Status sim_open_pty(SimLine *line, long baud);

// Opens a serial device, sets it raw at baud, 8N1, modem lines ignored, no
// flow control; its settings come back at sim_close_line. On failure (the
// Error names the device) nothing stays open.
Status sim_open_device(SimLine *line, const std::string &path, long baud);

// Restores a device's settings and closes everything; safe to call twice.
void sim_close_line(SimLine *line);

// A listening TCP socket on host:port (port 0: any free one), non-blocking.
// Returns it; *bound is the address in effect, "HOST:PORT" (IPv6 in
// brackets).
Result<int> sim_listen(const std::string &host, int port, std::string *bound);
// Takes the waiting connection of a listening socket: non-blocking, bytes
// sent at once. -1 when none waits; *peer is its address.
int sim_accept(int listen_fd, std::string *peer);

// Milliseconds of the monotonic clock.
long sim_now_ms();

struct ServeOptions {
    int stop_fd = -1;       // readable: return Stopped
    int accept_fd = -1;     // readable (a new connection waits): return Replaced
    long hangup_after = -1; // return HungUp once this many bytes, received and
                            // sent together, have crossed the line (< 0: never)
    pid_t parent = 0;       // return ParentGone once our parent is not this one
    FILE *log = nullptr;    // every byte received and sent, with its time
    long baud_limit = 0;    // take received bytes no faster than 10 bits a byte
                            // at this speed, as a real line carries them (0: none)
};

enum class ServeEnd { Stopped, HungUp, ParentGone, Replaced };

// Serves the line fd with sim until one of the ends above, or until the line
// fails or is closed by the other end (sim_line_closed tells that Error).
// The fd is made non-blocking and is not closed here.
Result<ServeEnd> sim_serve(Sim &sim, int fd, const ServeOptions &opt);
// Whether a failure of sim_serve is the line closed (its reading or writing
// ended) rather than a fault of the serving.
bool sim_line_closed(const Error &e);

// Log lines: "  12.345 < 44 49 52 |DIR|" for bytes, "  12.345 * text" for
// what the emulator did. Time in seconds since the first log line.
void sim_log_bytes(FILE *log, char dir, const std::string &bytes);
void sim_log_text(FILE *log, const std::string &text);
