// The network line against sockets of the test's own (refusal, silence,
// closing) and against Debian's ser2net in front of a pseudo-terminal, with
// the controller emulator or the test itself at the far end.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include "link/line.h"
#include "ops/ctrl.h"
#include "platform/cp866.h"
#include "port/netline.h"
#include "port/uart.h"
#include "screen/windows.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "support/app_fixture.h"
#include "support/fake.h"
#include "support/scratch.h"
#include "support/ser2net.h"

using namespace ctrl;

namespace {

using Clock = std::chrono::steady_clock;

// Seconds as a fraction, taken from the steady clock, so a change of the system time during a test
// can't spoil the limits checked against it.
double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Holds 0x00 and 0xFF as well as the printable codes. The string is built byte by byte because a C
// string would end at the leading zero; 0xFF matters on an RFC 2217 link, where it starts a telnet
// command and has to be escaped to pass as data.
std::string all_bytes() {
    std::string s;
    for (int b = 0; b < 256; b++)
        s += static_cast<char>(b);
    return s;
}

// A listening socket on 127.0.0.1 that never accepts: the kernel completes
// the connection, nobody speaks.
struct Listener {
    int fd = -1, port = 0;
    Listener() {
        // Close-on-exec keeps the socket out of the child processes that tests in this program
        // start; an inherited copy would hold the port open after close().
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // sin_port is still 0 from the initialiser, so the kernel picks a free port; getsockname()
        // then reads it back, and ntohs() puts it in host order for use in an address string.
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(fd, 4);
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    // Blocks until a connection is there and hands the new descriptor to the caller, who has to
    // close it. After a successful net_open() the connection is already queued, so it returns at
    // once.
    int take() { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

// Reads n bytes through the line, waiting at most 5 s.
std::string read_line(Line &l, std::size_t n) {
    std::string got;
    auto end = Clock::now() + std::chrono::seconds(5);
    while (got.size() < n && Clock::now() < end) {
        // A negative value means no byte at the moment, not the end of the stream, so the loop
        // goes on until n bytes or the deadline.
        int b = l.get();
        if (b >= 0) {
            got += static_cast<char>(b);
            continue;
        }
        // On a dead line fd() is -1, which poll() ignores: the call then just sleeps its 100 ms. A
        // line that closes early therefore returns a short string when the 5 s are over, without
        // spinning.
        pollfd p{l.fd(), POLLIN, 0};
        poll(&p, 1, 100);
    }
    return got;
}

// Collects at least n bytes unless the peer closes or 5 s pass, when the result is short. It can
// also return more than n, since one read takes up to 512 bytes: with n = 1 and three bytes
// pending, all three come back. The callers' comparisons thus catch surplus bytes that arrive
// together with the expected ones.
std::string read_fd(int fd, std::size_t n) {
    std::string got;
    auto end = Clock::now() + std::chrono::seconds(5);
    while (got.size() < n && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[512];
        ssize_t r = read(fd, buf, sizeof buf);
        if (r > 0) got.append(buf, static_cast<std::size_t>(r));
        if (r == 0) break;
    }
    return got;
}

NetAddress addr(const std::string &s) {
    Result<NetAddress> a = net_parse(s);
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failed parse the test carries on with a default address.
    EXPECT_TRUE(a) << a.error().why();
    return a.value_or({});
}

TEST(NetLine, RawBytesPassUnchangedAndAClosedPeerIsAHangUp) {
    Listener srv;
    auto opened = net_open(addr("tcp://127.0.0.1:" + std::to_string(srv.port)), 9600);
    ASSERT_TRUE(opened) << opened.error().text();
    std::unique_ptr<NetLine> line = std::move(*opened);
    int peer = srv.take();
    ASSERT_GE(peer, 0);
    for (int b = 0; b < 256; b++)
        line->put(static_cast<uint8_t>(b));
    line->drain(); // nothing to wait for
    // Besides the check, this empties the peer's receive queue. Closing a TCP socket with unread
    // data sends a reset instead of an orderly end, and the reset could destroy the bytes still on
    // their way to the line.
    EXPECT_EQ(hex(read_fd(peer, 256)), hex(all_bytes()));
    std::string back = all_bytes() + "LAST";
    ASSERT_EQ(write(peer, back.data(), back.size()), static_cast<ssize_t>(back.size()));
    // The close follows the 260 bytes at once, so data and end of stream may both be waiting
    // before the line reads anything. The line has to deliver the data first and report the
    // hang-up afterwards.
    close(peer);
    EXPECT_EQ(hex(read_line(*line, back.size())), hex(back))
        << "what came before the close is read";
    EXPECT_FALSE(line->ready());
    EXPECT_TRUE(line->hung_up());
    EXPECT_EQ(line->fd(), -1) << "a dead line is left out of poll()";
    auto t0 = Clock::now();
    for (int i = 0; i < 1000; i++)
        line->put('x');
    EXPECT_LT(since(t0), 1.0) << "sends on a dead line are dropped at once";
    EXPECT_FALSE(line->set_baud(9600));
}

TEST(NetLine, AHostNameIsLookedUpWithinTheOpening) {
    Listener srv;
    auto opened = net_open(addr("tcp://localhost:" + std::to_string(srv.port)), 9600);
    ASSERT_TRUE(opened) << opened.error().text();
    std::unique_ptr<NetLine> line = std::move(*opened);
    // The listener is bound to the IPv4 loopback alone, so this is the address that has to be
    // reached even where localhost also resolves to ::1.
    EXPECT_EQ(line->peer(), "127.0.0.1 port " + std::to_string(srv.port));
    int peer = srv.take();
    ASSERT_GE(peer, 0);
    line->put('A');
    EXPECT_EQ(read_fd(peer, 1), "A");
    close(peer);
}

TEST(NetLine, FailuresNameTheAddressAndTheCauseInRussianWithinTheTimeLimit) {
    // The kernel completes the connection to this socket, but nobody answers the RFC 2217
    // negotiation. The third case thus runs into the opening's own time limit of about 3 s, not
    // into a refused connect.
    Listener silent;
    int closed_port = s2n::free_port();
    struct Case {
        std::string path, trace, screen;
        double at_least, at_most; // seconds
    };
    const Case cases[] = {
        {"tcp://127.0.0.1:" + std::to_string(closed_port), "connect: Connection refused",
         "соединение отклонено", 0, 1},
        {"rfc2217://no-such-host.invalid:2000", "getaddrinfo: ", "неизвестный узел", 0, 3.5},
        {"rfc2217://127.0.0.1:" + std::to_string(silent.port), "Connection timed out", "нет ответа",
         2.9, 3.6},
    };
    for (const Case &c : cases) {
        FakeEnv env;
        app_reset();
        uart_set_path(0, c.path);
        auto t0 = Clock::now();
        EXPECT_EQ(bios_serial_init(0, 0xE3), 0x8000) << c.path;
        double took = since(t0);
        EXPECT_GE(took, c.at_least) << c.path;
        EXPECT_LE(took, c.at_most) << c.path;
        std::string msg = cp866::to_utf8(uart_error(0));
        std::string whole = "COM1 (" + c.path + ") не открыт: " + c.screen;
        // The length is counted in CP866, one byte to a screen cell, since UTF-8 takes two for a
        // Cyrillic letter. With a five-digit port the refused case makes 6 + 21 + 13 + 20 = 60 and
        // must appear whole; the unknown host makes 6 + 35 + 13 + 16 = 70 and must be shortened.
        if (cp866::from_utf8(whole).size() <= 65) {
            EXPECT_EQ(msg, whole);
        }
        // Too long: the address is shortened in its middle, the port and the cause stay.
        EXPECT_EQ(msg.rfind("COM1 (", 0), 0u) << msg;
        // The last six characters of the path cover the port: "d:2000" for the unknown host,
        // ":40000" for a port of five digits.
        EXPECT_NE(msg.find(c.path.substr(c.path.size() - 6) + ") не открыт: " + c.screen),
                  std::string::npos)
            << msg;
        EXPECT_LE(uart_error(0).size(), 65u) << "room for \"Нажмите ESC\" on the status line";
        EXPECT_EQ(uart_active(), nullptr);

        // The program goes on: a wait for the controller ends with ESC.
        inte[0] = 0;
        env.keys({K_ESC});
        Xchg x;
        EXPECT_EQ(RecvCh(x), -1) << c.path;
        app_reset();
        // The path outlives app_reset(), so it is cleared here to keep the next case or test from
        // opening this address.
        uart_set_path(0, "");
    }
}

TEST(NetLine, AServerWithoutComPortControlIsRefused) {
    Listener srv;
    std::string failure;
    // The server needs its own thread because net_open() doesn't return until the negotiation is
    // decided, and the refusal can be sent only after the connection is accepted.
    std::thread server([&] {
        int c = srv.take();
        std::string wont = {'\xFF', '\xFE', '\x2C'}; // IAC DONT COM-PORT
        ssize_t w = write(c, wont.data(), wont.size());
        (void)w;
        // The socket stays open while the client reads the refusal. Closing it with the client's
        // own negotiation bytes unread could reset the connection and lose the answer.
        read_fd(c, 1000); // until the client leaves
        close(c);
    });
    {
        // The inner block destroys the result before join(), so nothing in it can keep the
        // connection open while the thread waits for the client to leave.
        auto line = net_open(addr("rfc2217://127.0.0.1:" + std::to_string(srv.port)), 9600);
        ASSERT_FALSE(line);
        EXPECT_EQ(line.error().text(), "rfc2217://127.0.0.1:" + std::to_string(srv.port) +
                                           ": negotiate: Com Port Control (RFC 2217) refused");
    }
    server.join();
}

TEST(NetLine, TheTraceRecordsConnectedClosedAndRefused) {
    ScratchCwd cwd{"nclnk-net"};
    FakeEnv env;
    app_reset();
    // The trace has to be open before the port is set up, or the "connected to" record looked for
    // below would be missed.
    ASSERT_TRUE(uart_trace_open("trace"));
    Listener srv;
    std::string at = "tcp://127.0.0.1:" + std::to_string(srv.port);
    uart_set_path(0, at);
    ASSERT_EQ(bios_serial_init(0, 0xE3), 0x6000);
    // Accepts and closes in one step, so the line is hung up by the other side right after a
    // successful opening.
    close(srv.take());
    auto t0 = Clock::now();
    // Reading the status port gives the line the chance to notice the close; fd() turns to -1 once
    // it has. The byte sent next must find the line already dead to be recorded as dropped.
    while (uart_active()->fd() >= 0 && since(t0) < 5)
        inportb(0x3FD);
    outportb(0x3F8, 'A');
    std::string refused = "tcp://127.0.0.1:" + std::to_string(s2n::free_port());
    uart_set_path(0, refused);
    EXPECT_EQ(bios_serial_init(0, 0xE3), 0x8000);
    uart_set_path(0, at);
    uart_close_all();
    uart_trace_close();
    uart_set_path(0, "");
    std::string trace = read_file("trace");
    std::string port = std::to_string(srv.port);
    // A braced list in a range-for needs one element type, hence the explicit std::string around
    // the one plain literal. In that entry 41 is the hexadecimal code of the 'A' sent above.
    for (const std::string &want :
         {"# COM1 " + at + ": connected to 127.0.0.1 port " + port + ", raw TCP at 9600",
          "# COM1 " + at + ": connection closed by the other side; sends dropped from now on",
          std::string("> COM1 41 A (dropped: port not open)"),
          "# COM1 " + at + ": connection closed",
          "# COM1 " + refused + ": connect: Connection refused"})
        EXPECT_NE(trace.find(want), std::string::npos) << want << "\n" << trace;
}

TEST(SimListen, OneConnectionAtATimeANewOneReplacesTheOld) {
    ScratchCwd cwd{"nclnk-net"};
    std::filesystem::create_directories("cnc/MP0");
    s2n::SimProcess sim;
    // Port 0 lets the emulator take a free one. In this mode sim.pty holds the listening address,
    // not a terminal name, and is used as such in the next line.
    ASSERT_TRUE(sim.start({"--listen", "127.0.0.1:0", "--storage", "cnc"}, false)) << sim.why;
    NetAddress a = addr("tcp://" + sim.pty);
    auto opened = net_open(a, 9600);
    ASSERT_TRUE(opened) << opened.error().text();
    std::unique_ptr<NetLine> first = std::move(*opened);
    std::string dir = "DIR,/MP0,/TY1\r\n";
    for (char c : dir)
        first->put(static_cast<uint8_t>(c));
    // 06 is the ASCII ACK. It proves that the emulator is serving the first connection before a
    // second one is made.
    EXPECT_EQ(hex(read_line(*first, 1)), "06") << "the emulator answers";
    auto again = net_open(a, 9600); // opened by the same address again
    ASSERT_TRUE(again) << again.error().text();
    std::unique_ptr<NetLine> second = std::move(*again);
    auto t0 = Clock::now();
    // get() throws away what is left of the directory answer, as the end of the stream comes only
    // after it.
    while (!first->hung_up() && since(t0) < 5) {
        first->get();
        pollfd p{first->fd(), POLLIN, 0};
        poll(&p, 1, 100);
    }
    EXPECT_TRUE(first->hung_up()) << "the old connection is closed";
    for (char c : dir)
        second->put(static_cast<uint8_t>(c));
    EXPECT_EQ(hex(read_line(*second, 1)), "06") << "the new one is served";
}

// ser2net in front of the emulator's pseudo-terminal, both accepter kinds.
struct ThroughSer2net : ::testing::TestWithParam<bool> {
    // Members are destroyed in reverse order, so the server and the emulator go before the scratch
    // folder they work in.
    ScratchCwd cwd{"nclnk-net"};
    s2n::SimProcess sim;
    s2n::Ser2net server;
    FakeEnv env;

    void SetUp() override {
        app_reset();
        std::filesystem::create_directories("cnc/MP0");
        for (const char *f : {"CIKL", "PROGA"})
            std::ofstream("cnc/MP0/" + std::string(f)) << "N1G90\nN2M30\n";
        ASSERT_TRUE(sim.start({"--storage", "cnc", "--log", "sim.log"})) << sim.why;
        // The emulator has to be running by now, since its pseudo-terminal's name goes into the
        // server's configuration. The parameter is true for the RFC 2217 accepter and false for
        // the raw one.
        server.conns.push_back({GetParam(), sim.pty});
        ASSERT_TRUE(server.start(cwd.dir.string())) << server.why;
        uart_set_path(0, server.url(0));
        inte[0] = 0, inte[1] = 7, inte[2] = 0;
        ASSERT_TRUE(app_start());
        ASSERT_EQ(NPort(), 0x6000) << cp866::to_utf8(uart_error(0));
    }
    void TearDown() override {
        app_reset();
        uart_set_path(0, "");
    }
};

TEST_P(ThroughSer2net, DirAndAFileSentAndReceivedBackByteIdentical) {
    DIR("MP0", 0);
    std::string log;
    {
        std::ifstream l("sim.log");
        log.assign(std::istreambuf_iterator<char>(l), {});
    }
    EXPECT_NE(log.find("DIR MP0: 2 files"), std::string::npos) << log;

    std::string prog;
    for (int i = 1; i <= 300; i++)
        prog += "N" + std::to_string(i) + "G1X" + std::to_string(i % 97) + ".5Y-" +
                std::to_string(i % 53) + "Z-1F" + std::to_string(100 + i % 7) + "\r\n";
    // The temporary stream is closed at the end of the statement, so the whole program is on disk
    // before OUTPUT reads it.
    std::ofstream("PROG") << prog;
    OUTPUT("PROG", "MP1", "PROG", 0);
    INPUT("PROG", "MP1", 0);
    // INPUT stores under the controller's name in the working folder.
    std::ifstream back("PROG", std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(back)), {});
    EXPECT_EQ(got, prog);
    EXPECT_TRUE(std::filesystem::exists("cnc/MP1/PROG"));
}

INSTANTIATE_TEST_SUITE_P(Accepters, ThroughSer2net, ::testing::Values(false, true),
                         [](const auto &i) { return i.param ? "rfc2217" : "tcp"; });

// ser2net in front of a pseudo-terminal whose far end is the test: an RFC 2217
// accepter and a raw one.
struct PtyBehindSer2net : ::testing::Test {
    ScratchCwd cwd{"nclnk-net"};
    int masters[2] = {-1, -1}, slaves[2] = {-1, -1};
    // References to entry 0, for the tests that use one terminal only. They stay right because
    // SetUp fills the arrays in place.
    int &master = masters[0], &slave = slaves[0]; // the RFC 2217 accepter's
    s2n::Ser2net server;
    FakeEnv env;

    void SetUp() override {
        app_reset();
        for (int i = 0; i < 2; i++) {
            char name[128];
            ASSERT_EQ(openpty(&masters[i], &slaves[i], name, nullptr, nullptr), 0);
            termios t;
            tcgetattr(slaves[i], &t);
            // Raw mode stops the terminal from echoing, translating line ends or acting on control
            // characters, any of which would alter the byte values under test.
            cfmakeraw(&t);
            tcsetattr(slaves[i], TCSANOW, &t);
            // Connection i belongs to masters[i], and the tests rely on this shared index when
            // they pair server.url(i) with a descriptor.
            server.conns.push_back({i == 0, name});
        }
        ASSERT_TRUE(server.start(cwd.dir.string())) << server.why;
        uart_set_path(0, server.url(0));
    }
    void TearDown() override {
        app_reset();
        uart_set_path(0, "");
        for (int i = 0; i < 2; i++)
            close(masters[i]), close(slaves[i]);
    }
    // Terminal settings belong to the device, not to a descriptor, so the slave kept open here
    // shows the speed ser2net has set through its own.
    speed_t far_speed() const {
        termios t;
        tcgetattr(slave, &t);
        return cfgetospeed(&t);
    }
};

TEST_F(PtyBehindSer2net, EveryByteValueBothWaysThroughEitherAccepter) {
    for (std::size_t i = 0; i < server.conns.size(); i++) {
        uart_set_path(0, server.url(i));
        ASSERT_EQ(bios_serial_init(0, 0xE3), 0x6000) << cp866::to_utf8(uart_error(0));
        for (int b = 0; b < 256; b++)
            outportb(0x3F8, static_cast<uint8_t>(b));
        EXPECT_EQ(hex(read_fd(masters[i], 256)), hex(all_bytes())) << server.url(i);
        std::string back = all_bytes() + all_bytes();
        ASSERT_EQ(write(masters[i], back.data(), back.size()), static_cast<ssize_t>(back.size()));
        EXPECT_EQ(hex(read_line(*uart_active(), back.size())), hex(back)) << server.url(i);
        // Closes this connection before the next round points the port at the other accepter.
        uart_close_all();
    }
}

TEST_F(PtyBehindSer2net, TheConfiguredSpeedReachesTheFarSideOnEverySetUp) {
    inte[0] = 0, inte[2] = 0;
    inte[1] = 4; // 1200
    ASSERT_EQ(NPort(), 0x6000) << cp866::to_utf8(uart_error(0));
    EXPECT_EQ(far_speed(), B1200);
    Line *first = uart_active();
    inte[1] = 6; // 4800, as after the configuration dialog
    ASSERT_EQ(NPort(), 0x6000);
    // Read straight after NPort() with no waiting, so the check holds only if the new speed has
    // reached the terminal by the time the set-up returns.
    EXPECT_EQ(far_speed(), B4800);
    EXPECT_EQ(uart_active(), first) << "the same connection, set up again";
}

TEST_F(PtyBehindSer2net, Ser2netStoppedMidTransferEndsAsAHangUp) {
    ASSERT_EQ(bios_serial_init(0, 0xE3), 0x6000);
    inte[0] = 0;
    NPort();
    SendCom("DIR,/MP0,/TY1");
    // Waits for the request to come out at the far end, so that the server is stopped with the
    // exchange under way: 13 characters of text and 2 of line end.
    read_fd(master, 15);
    server.stop();
    Line *l = uart_active();
    ASSERT_NE(l, nullptr);
    auto t0 = Clock::now();
    // Ends on the hang-up, on a stray byte or after 5 s; the checks below tell these apart, as
    // only the hang-up leaves fd() at -1.
    while (!l->ready() && l->fd() >= 0 && since(t0) < 5) {
        pollfd p{l->fd(), POLLIN, 0};
        poll(&p, 1, 100);
    }
    EXPECT_EQ(l->fd(), -1) << "the closed connection is a hang-up";
    EXPECT_EQ(inportb(0x3FD) & 0x01, 0) << "nothing to read";
    SendCom("DIR,/MP0,/TY1"); // dropped, without blocking
    // The key is queued before the wait begins, because WaitAck() has no answer coming on this
    // line and ESC is what ends it.
    env.keys({K_ESC});
    Xchg x;
    EXPECT_FALSE(WaitAck(x)) << "ESC ends the wait on the dead line";
    // The next set-up opens the same address again: ser2net is gone, so it is refused.
    EXPECT_EQ(NPort(), 0x8000);
    EXPECT_NE(cp866::to_utf8(uart_error(0)).find("соединение отклонено"), std::string::npos)
        << cp866::to_utf8(uart_error(0));
}

} // namespace
