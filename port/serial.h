// A tty as a serial line: a built-in port, a USB adapter or a pseudo-terminal,
// opened without becoming the controlling terminal and set raw (8N1, receiver
// on, modem lines ignored, no hardware or software flow control, no
// translation of any byte), so every byte value, DC1 and DC3 included, passes
// unchanged both ways. What the device accepted is read back after every
// change; the settings found at opening come back when the line is closed.
// A line that hangs up (adapter pulled, far end of a pty closed) stops
// reading and writing: ready() is false, sends are dropped, fd() is -1.
#pragma once

#include <memory>
#include <string>
#include <termios.h>

#include "platform/error.h"
#include "port/line.h"

// The settings in effect, as read back from the device.
struct SerialSettings {
    int baud = 0;      // 0 when the speed is not one of 110..9600
    int data_bits = 0; // 5..8
    char parity = 'N'; // 'N', 'E' or 'O'
    int stop_bits = 0; // 1 or 2
    bool rtscts = false;
    bool xonxoff = false; // any of IXON, IXOFF, IXANY
    bool raw = false;     // no line editing, echo, signals, or input/output translation
};

// True for the speeds the PC's serial service offers: 110, 150, 300, 600,
// 1200, 2400, 4800, 9600.
bool serial_baud_supported(int baud);

class SerialLine final : public Line {
  public:
    SerialLine(const SerialLine &) = delete;
    SerialLine &operator=(const SerialLine &) = delete;
    ~SerialLine() override; // close()

    bool ready() override;        // a byte is held or was just read into the holding byte
    int get() override;           // the held byte, or -1
    void put(uint8_t b) override; // writes it; dropped when closed or hung up
    void drain() override;        // tcdrain; returns at once when closed or hung up
    int fd() const override { return fd_ >= 0 && !hung_ ? fd_ : -1; }

    // Sets the speed (8N1 raw stays) and reads back. On failure the line
    // keeps its previous settings if the device refused the change.
    Status set_baud(int baud);
    // Restores the settings found at opening and closes the device. Safe to
    // call twice and from a signal handler (no allocation, only tcsetattr and
    // close); the object stays, closed.
    void close();

    bool is_open() const { return fd_ >= 0; }
    bool hung_up() const override { return hung_; }
    const std::string &path() const { return path_; }
    const SerialSettings &settings() const { return settings_; }

  private:
    friend Result<std::unique_ptr<SerialLine>> serial_open(const std::string &, int);
    SerialLine(int fd, std::string path, const termios &saved);
    void hang_up();

    int fd_;
    std::string path_;
    termios saved_;
    SerialSettings settings_;
    bool hung_ = false;
    bool held_ = false;
    uint8_t hold_ = 0;
};

// Opens path read-write, non-blocking, without making it the controlling
// terminal; refuses the program's own terminal (the controlling terminal, or
// the terminal of standard input, output or error: the screen is there);
// saves its settings, sets it raw at baud (serial_baud_supported)
// and reads back what took effect. Returns the line, or the Error naming the
// device and the reason; on failure nothing stays open or changed.
Result<std::unique_ptr<SerialLine>> serial_open(const std::string &path, int baud);
