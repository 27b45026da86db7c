// A serial line reached over the network, through a serial device server or
// ser2net: `tcp://HOST:PORT` is a raw TCP connection (bytes pass unchanged),
// `rfc2217://HOST:PORT` is Telnet with Com Port Control (port/rfc2217.h),
// where each set-up sends the speed, 8N1 and no flow control and reads back
// what the server put in effect. HOST is a name, an IPv4 address or an IPv6
// address in brackets.
//
// Opening never takes longer than its time limit (3 s): the name lookup, the
// connection and the Telnet negotiation all count. Bytes go out at once
// (TCP_NODELAY); nothing waits for a "transmitter empty" (drain returns at
// once). A connection closed by the other side is a hang-up, as on a tty:
// the bytes received before it are still read, then ready() is false, sends
// are dropped and fd() is -1. A network line is restartable by its address:
// net_open(line->address(), ...) opens the same one again.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/address.h"
#include "platform/error.h"
#include "port/line.h"
#include "port/rfc2217.h"

// The time limit of an opening and of a line set-up, in milliseconds.
constexpr int net_time_limit_ms = 3000;

class NetLine final : public Line {
  public:
    NetLine(const NetLine &) = delete;
    NetLine &operator=(const NetLine &) = delete;
    ~NetLine() override; // close()

    bool ready() override;        // a received byte is waiting; reads what the socket has
    int get() override;           // that byte, or -1
    void put(uint8_t b) override; // sends it at once; dropped when closed or hung up
    int fd() const override { return fd_ >= 0 && !hung_ ? fd_ : -1; }
    // Reads what the socket has, so that a close behind bytes not yet read is
    // seen as a hang-up too (ready() looks no further while it holds a byte).
    void probe() { pump(); }

    // Sets the line up again at baud: raw TCP has nothing to set; RFC 2217
    // sends the set-up and waits at most timeout_ms for the server's
    // answers. Fails when the server does not answer, or puts something else
    // in effect, or the connection is gone.
    Status set_baud(int baud, int timeout_ms = net_time_limit_ms);
    // Closes the connection. Safe twice and from a signal handler.
    void close();

    bool is_open() const { return fd_ >= 0; }
    bool hung_up() const override { return hung_; }
    const NetAddress &address() const { return addr_; }
    const std::string &path() const { return addr_.text; }
    int baud() const { return baud_; }
    // The peer's numeric address and port, "127.0.0.1 port 2000".
    const std::string &peer() const { return peer_; }
    // What an RFC 2217 server reported; all zero for raw TCP.
    const ComPortReport &reported() const { return telnet_.reported; }

  private:
    friend Result<std::unique_ptr<NetLine>> net_open(const NetAddress &, int, int);
    NetLine(int fd, NetAddress a, std::string peer);
    void take(const uint8_t *p, std::size_t n);
    bool pump(); // reads what is there; false once hung up
    void flush();
    void send_raw(const char *p, std::size_t n);
    void send_raw(const std::string &bytes);
    // Waits until done() or hang-up or timeout_ms; false unless done().
    template <typename Done> bool await(Done done, int timeout_ms);

    int fd_;
    NetAddress addr_;
    std::string peer_;
    int baud_ = 0;
    bool hung_ = false;
    Rfc2217 telnet_;
    std::string rx_;        // data received, not yet read
    std::size_t rx_at_ = 0; // the next byte of rx_
    std::string tx_;        // bytes the socket did not take yet
};

// Connects to a, negotiates (RFC 2217) and sets the line up at baud, all
// within timeout_ms. Returns the line, or the Error naming the address and
// the cause: unknown host (gai set), refused (ECONNREFUSED), no answer
// (ETIMEDOUT), a setting refused (reason).
Result<std::unique_ptr<NetLine>> net_open(const NetAddress &a, int baud,
                                          int timeout_ms = net_time_limit_ms);
