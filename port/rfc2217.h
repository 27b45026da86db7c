// The client side of Telnet with the Com Port Control option (RFC 2217), as
// serial device servers and ser2net's telnet(rfc2217) accepter speak it, as a
// pure state machine: bytes from the network go in, the data bytes and the
// answers owed to the server come out; nothing here touches a descriptor or
// a clock, so it is tested and fuzzed on its own.
//
// Negotiation follows RFC 1143's rules (no option loops): we offer BINARY
// both ways and COM-PORT-OPTION from our side, accept SUPPRESS-GO-AHEAD, and
// refuse everything else (ECHO above all: the server must not echo our data).
// 0xFF in the data is doubled on the way out and undoubled on the way in.
// Until BINARY is agreed in a direction, a CR goes out as CR NUL and a NUL
// after a received CR is dropped (the network virtual terminal's rule).
//
// The line set-up (speed, 8 data bits, no parity, 1 stop bit, no flow
// control) is sent once the server has agreed to COM-PORT-OPTION; the server
// answers each with the value in effect, kept in `reported`. Line-state and
// modem-state notifications are only recorded; flow-control suspend and
// resume are ignored (nothing we send is long enough to need them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace telnet {
constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t BINARY = 0, ECHO_OPT = 1, SGA = 3, COM_PORT = 44;
} // namespace telnet

// What the server reported in effect; 0 for what it has not reported yet.
struct ComPortReport {
    long baud = 0;
    int data_bits = 0; // 5..8
    int parity = 0;    // 1 none, 2 odd, 3 even, 4 mark, 5 space
    int stop_bits = 0; // 1 one, 2 two, 3 one and a half
    int control = 0;   // 1 no flow control, 2 XON/XOFF, 3 hardware
};

struct Rfc2217 {
    enum class Opt : uint8_t { No, Yes, WantYes };

    // The opening offers: WILL and DO BINARY, WILL COM-PORT-OPTION.
    std::string start();
    // Takes n bytes from the network: appends the data bytes to *data and the
    // answers to send to the server to *reply (in order, with the line
    // set-up once the option is agreed and set_up() was asked for).
    void feed(const uint8_t *p, std::size_t n, std::string *data, std::string *reply);
    // Asks for the line set-up at baud: returned at once when the option is
    // agreed, else kept for the agreement (then it comes out of feed()).
    // Clears what was reported before.
    std::string set_up(long baud);
    // One data byte as it goes on the wire.
    void encode(uint8_t b, std::string *out) const;
    // The byte goes out as more than itself (IAC, or CR before BINARY).
    bool escapes(uint8_t b) const { return b == telnet::IAC || (b == 0x0D && us_[0] != Opt::Yes); }

    // The set-up was answered in full: speed, size, parity, stop bits and
    // flow control all reported since the last set_up().
    bool answered() const { return answers_ == 0x1F; }
    // The server refused COM-PORT-OPTION (DONT after our WILL).
    bool refused() const { return refused_; }
    bool agreed() const { return us_[2] == Opt::Yes; }

    ComPortReport reported;
    int line_state = -1;  // the last NOTIFY-LINESTATE, or -1
    int modem_state = -1; // the last NOTIFY-MODEMSTATE, or -1

  private:
    enum class St : uint8_t { Data, Iac, Verb, SbOpt, SbData, SbIac };
    // Index of an option we take part in (BINARY, SGA, COM-PORT), or -1.
    static int index(uint8_t opt);
    void verb(uint8_t v, uint8_t opt, std::string *reply);
    void step(uint8_t b, std::string *data, std::string *reply);
    void subneg();
    std::string settings() const;

    St st_ = St::Data;
    uint8_t verb_ = 0;
    uint8_t sb_opt_ = 0;
    std::string sb_;
    bool cr_ = false;                          // the last data byte received was CR
    Opt us_[3] = {Opt::No, Opt::No, Opt::No};  // our side: BINARY, SGA, COM-PORT
    Opt him_[3] = {Opt::No, Opt::No, Opt::No}; // the server's side
    bool refused_ = false;
    long want_baud_ = 0; // a set-up owed once the option is agreed; 0: none
    int answers_ = 0;    // bit per reported setting since the last set-up
};
