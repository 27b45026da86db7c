// The PC's two serial ports as the program reaches them: the BIOS serial
// initialisation and the 8250 data and line status registers at their PC
// addresses (0x3F8/0x3FD for COM1, 0x2F8/0x2FD for COM2), mapped onto a Line.
#pragma once

#include <cstdint>
#include <poll.h>
#include <string>

#include "platform/error.h"
#include "port/line.h"

// Device path of port 0 (COM1) or 1 (COM2); set from the command line before
// the first bios_serial_init. Defaults: /dev/ttyS0, /dev/ttyS1.
void uart_set_path(int port, const std::string &path);
const std::string &uart_path(int port);

// BIOS interrupt 14h, function 0: (re)opens the port's device and sets it raw
// at the speed of bits 7..5 of param, 8 data bits, no parity, 1 stop bit, no
// flow control. Returns the line status in the high byte (0x80: time-out,
// the device could not be opened). The port becomes the active line; the
// other port's device is closed (one line is in use at a time, and both
// names may lead to one device). An open device of the same path is only
// set to the new speed. Only bits 7..5 of param are used: the frame is 8N1.
int bios_serial_init(int port, uint8_t param);
// The speed in bits a second that bits 7..5 of param choose (110 .. 9600):
// the BIOS's own codes.
int bios_serial_baud(uint8_t param);
// The same initialisation at a speed in baud, which the BIOS codes need not
// hold: what NPort uses.
int uart_init(int port, int baud);
// The PC addresses of the data register (0x3F8 COM1, 0x2F8 COM2) and of the
// line status register of port 0 or 1.
uint16_t uart_data_register(int port);
uint16_t uart_status_register(int port);

// Why the last bios_serial_init of the port failed, in Russian code page 866
// text naming the port and the device path; empty when the port is open.
// At most 65 characters, so that it stands in the status line with the
// request to press ESC after it.
const std::string &uart_error(int port);
// That text for a device path and a reason (code page 866): a long path is
// shortened in its middle, a long reason at a space; both marked with "...".
std::string uart_open_message(int port, const std::string &path, const std::string &why866);

// Register access. Data register read: the received byte (0 when none);
// write: sends it. Line status: bit 0 data ready, bit 5 transmitter holding
// register empty (the byte before the last one written has had its time on
// the line, so the next may be written), bit 6 transmitter empty (every byte
// written has had its time). A byte's time is 10 bit times at the port's
// speed, kept on the machine's clock (platform/env.h): the device is never
// asked per byte, so the status read costs no round trip. A port that is not
// open, or has hung up, reads 0x60 (transmitter empty, nothing received) and
// drops data writes, so no wait on it can hang; every other address reads
// 0x60 and ignores writes.
uint8_t inportb(uint16_t addr);
void outportb(uint16_t addr, uint8_t value);
// Blocks until bit 5 of the port's line status would read 1; at once when it
// does, or when addr is no port register.
void uart_wait_tx(uint16_t addr);
// Blocks until every byte written to the port has left: its time on the line
// has passed and the device's output queue is empty (Line::drain). For the
// points where the exchange needs the line quiet; the port is also drained
// before it is set to another speed or closed.
void uart_drain(uint16_t addr);
// Every byte's time on the line is multiplied by f (1 at start; 0: none),
// as the fixed pauses are with --time-scale. Negative: 0.
void uart_set_time_scale(double f);

// The line behind a port's register address, or null when addr is none of
// the port registers or the port is not open.
Line *uart_line_at(uint16_t addr);

// Tests and the demo: serve the port with this line instead of opening its
// device (bios_serial_init then only makes it active). Null detaches.
void uart_attach(int port, Line *line);
// The line of the active port, or null when it is not open.
Line *uart_active();
// Closes both ports and restores their original settings; detaches attached
// lines. Safe to call again, and from a signal handler (no allocation).
void uart_close_all();

// A lost line and its return. The active port is lost when its line hangs up
// (the tty reports a hang-up or EIO, ENXIO, ENODEV; the device is gone; a
// network connection closed): its device is closed at once and, from then on,
// opened again by name once a second by uart_watch, at the speed of the last
// bios_serial_init, until it opens. An attached line is lost while it says it
// has hung up and back once it no longer does. While lost the port's
// registers read as for a port that is not open.
enum class PortEvent { lost, back };
// fn runs inside uart_watch at every loss and return (null: none).
void uart_on_event(void (*fn)(int port, PortEvent ev));
// Looks after the active port at time now_ms (any monotonic origin): notices
// a loss, reopens when a retry is due. True when the port was lost or came
// back in this call. Cheap when there is nothing to do; never blocks.
bool uart_watch(long now_ms);
// Milliseconds from now_ms until uart_watch has a retry to make; -1 when none.
long uart_watch_due(long now_ms);
// The descriptor a wait should poll, for uart_watch_events only, so that a
// loss wakes it (a tty's hang-up comes as POLLHUP, which the kernel reports
// anyway; a network peer that closed its end only as POLLRDHUP) and so does
// the end of a reopen of a network port, which runs in a thread of its own
// (a silent host would otherwise hold the caller for the opening's time
// limit); -1 when there is none.
int uart_watch_fd();
#ifdef POLLRDHUP
constexpr short uart_watch_events = POLLRDHUP;
#else
constexpr short uart_watch_events = 0;
#endif
// True while the active port is lost.
bool uart_lost();
// Losses of any port since the program started; an exchange that sees this
// change has lost its line, even when the line is back already.
unsigned uart_loss_count();
// The status window's text for a loss (lost) or a return of the port, in
// code page 866, at most 77 characters (the status line's width after its
// margin): the port, its device or address (shortened in its middle) and what
// happened.
std::string uart_link_message(int port, PortEvent ev);
// "COM1 (/dev/ttyS0)": the port and its device or address, within room
// characters (code page 866), the path shortened in its middle.
std::string uart_port_label(int port, std::size_t room);

// Trace of the line: from now on every byte written to or read from a data
// register is appended to path as one line "seconds.milliseconds dir COMn
// hex form" (time since the trace opened; dir '>' sent, '<' received; form:
// the character, SP, the control character's name, M- before bit 7's; a
// write to a port without a line ends in "(dropped: port not open)"), and
// port events (open, failure, hang-up, loss, each distinct reason a reopen
// failed for, return, close) as "# COMn ..." lines.
// Fails when path cannot be opened; the previous trace, if any, then stays.
Status uart_trace_open(const std::string &path);
// Appends "# text" as one line of the trace, when a trace is open.
void uart_trace_note(const std::string &text);
// Ends the trace (signal-safe).
void uart_trace_close();
