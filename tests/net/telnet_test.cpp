// The Telnet Com Port Control codec on its own, and the forms of a network
// address.
#include <gtest/gtest.h>

#include "port/netline.h"
#include "port/rfc2217.h"
#include "support/fake.h"

using namespace telnet;

namespace {

// Takes ints so that the telnet constants and bytes above 127 can stand in one list without a
// narrowing error; each is cut to a char. Bytes are appended one by one, so a zero byte is kept
// and does not end the string.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// What a single feed gave: the bytes meant for the user and the bytes owed to the server.
struct Fed {
    std::string data, reply;
};

// The strings start empty on each call, so a result holds that call's output alone. The protocol
// state stays in t, which lets a test split a sequence over several calls.
Fed feed(Rfc2217 &t, const std::string &in) {
    Fed f;
    t.feed(reinterpret_cast<const uint8_t *>(in.data()), in.size(), &f.data, &f.reply);
    return f;
}

// ser2net's greeting and its answers to a set-up at 4800 baud, as recorded.
const std::string greeting =
    B({IAC,      WILL, SGA, IAC,    DO,  SGA,  IAC,    WILL, ECHO_OPT, IAC,     DONT,
       ECHO_OPT, IAC,  DO,  BINARY, IAC, WILL, BINARY, IAC,  DO,       COM_PORT});
// Each answer carries the request's code plus 100: 101 answers 1, 102 answers 2. The baud rate is
// four bytes, high byte first: 0x12C0 is 18 * 256 + 192 = 4800.
const std::string answers =
    B({IAC,      SB,  COM_PORT, 101, 0,   0,   0x12,     0xC0,     IAC, SE,  IAC, SB,  COM_PORT,
       102,      8,   IAC,      SE,  IAC, SB,  COM_PORT, 103,      1,   IAC, SE,  IAC, SB,
       COM_PORT, 104, 1,        IAC, SE,  IAC, SB,       COM_PORT, 105, 1,   IAC, SE});

// The whole request for 4800 baud, one subnegotiation per setting, in the order the codec must
// send them. No value here is 255, so no byte needs doubling.
std::string setup_4800() {
    return B({IAC, SB,  COM_PORT, 1,   0,  0,        0x12, 0xC0, IAC, SE, IAC, SB, COM_PORT, 2,
              8,   IAC, SE,       IAC, SB, COM_PORT, 3,    1,    IAC, SE, IAC, SB, COM_PORT, 4,
              1,   IAC, SE,       IAC, SB, COM_PORT, 5,    1,    IAC, SE});
}

TEST(Rfc2217, NegotiatesWithSer2netAndSetsTheLineUpOnceTheOptionIsAgreed) {
    Rfc2217 t;
    EXPECT_EQ(hex(t.start()), hex(B({IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, COM_PORT})));
    // The request must be remembered though nothing is sent: the reply to the greeting below ends
    // with it.
    EXPECT_EQ(t.set_up(4800), "") << "nothing before the server agrees";
    Fed f = feed(t, greeting);
    EXPECT_EQ(f.data, "");
    // SGA accepted both ways, ECHO refused; BINARY and COM-PORT were our own
    // offers, so their agreement is not answered; then the owed set-up.
    EXPECT_EQ(hex(f.reply),
              hex(B({IAC, DO, SGA, IAC, WILL, SGA, IAC, DONT, ECHO_OPT}) + setup_4800()));
    EXPECT_TRUE(t.agreed());
    // Agreement on the option and answers to the settings are separate states; the greeting brings
    // only the first.
    EXPECT_FALSE(t.answered());
    f = feed(t, answers);
    EXPECT_EQ(f.data, "");
    EXPECT_EQ(f.reply, "");
    EXPECT_TRUE(t.answered());
    EXPECT_EQ(t.reported.baud, 4800);
    EXPECT_EQ(t.reported.data_bits, 8);
    EXPECT_EQ(t.reported.parity, 1);
    EXPECT_EQ(t.reported.stop_bits, 1);
    EXPECT_EQ(t.reported.control, 1);
    // A new set-up goes out at once and forgets the old answers.
    EXPECT_EQ(hex(t.set_up(4800)), hex(setup_4800()));
    EXPECT_FALSE(t.answered());
}

// No set_up() is called here, so the second reply can hold negotiation bytes only. SGA, BINARY and
// COM-PORT are already settled and stay silent, while the repeated offer to echo is refused again.
TEST(Rfc2217, RepeatedAgreementsGetNoAnswerSoNoLoopStarts) {
    Rfc2217 t;
    t.start();
    feed(t, greeting);
    Fed f = feed(t, greeting);
    EXPECT_EQ(hex(f.reply), hex(B({IAC, DONT, ECHO_OPT}))) << "only the refusal stands";
}

TEST(Rfc2217, ARefusedOptionIsReported) {
    Rfc2217 t;
    t.start();
    // DONT answers the WILL COM_PORT and WONT the DO BINARY that start() sent, so both are final
    // replies to our own offers.
    Fed f = feed(t, B({IAC, DONT, COM_PORT, IAC, WONT, BINARY}));
    EXPECT_TRUE(t.refused());
    EXPECT_FALSE(t.agreed());
    EXPECT_EQ(f.reply, "") << "a refusal of our own offer is not answered";
}

TEST(Rfc2217, DataIacIsDoubledOutAndUndoubledInAcrossFeeds) {
    Rfc2217 t;
    t.start();
    // The greeting agrees BINARY both ways. Without it a CR would be followed by an added NUL
    // going out and lose its NUL coming in.
    feed(t, greeting);
    std::string out;
    for (int b : {0x41, 0xFF, 0x0D, 0x00})
        t.encode(static_cast<uint8_t>(b), &out);
    EXPECT_EQ(hex(out), hex(B({0x41, 0xFF, 0xFF, 0x0D, 0x00})));
    // The doubled IAC is split between two feeds, so the codec must hold the first half until the
    // next call shows whether it is data or a command.
    Fed a = feed(t, B({0x31, IAC}));
    Fed b = feed(t, B({IAC, 0x0D, 0x00, 0x32}));
    EXPECT_EQ(hex(a.data + b.data), hex(B({0x31, 0xFF, 0x0D, 0x00, 0x32})))
        << "in binary mode CR NUL is data";
}

TEST(Rfc2217, BeforeBinaryIsAgreedCrGoesAsCrNul) {
    Rfc2217 t;
    std::string out;
    t.encode(0x0D, &out);
    EXPECT_EQ(hex(out), hex(B({0x0D, 0x00})));
    // Coming in, CR NUL shrinks to a bare CR, while CR LF passes with both bytes: four bytes in,
    // three out.
    EXPECT_EQ(hex(feed(t, B({0x0D, 0x00, 0x0D, 0x0A})).data), hex(B({0x0D, 0x0D, 0x0A})));
}

TEST(Rfc2217, NotificationsAndCommandsAreTakenOutOfTheData) {
    struct Case {
        const char *what;
        std::string in, data;
        // -1 means no notification came; it lies outside 0..255, so it can't be taken for a
        // reported byte.
        int line_state, modem_state;
    };
    // Inside a subnegotiation IAC IAC stands for one byte 0xFF, so that case reports 0xFF. In the
    // case cut short, IAC WILL ends the subnegotiation without an SE: the 0x10 already received
    // still counts, and the 'h' after the command is data.
    const Case cases[] = {
        {"line state", B({'a', IAC, SB, COM_PORT, 106, 0x60, IAC, SE, 'b'}), "ab", 0x60, -1},
        {"modem state", B({IAC, SB, COM_PORT, 107, 0x30, IAC, SE, 'c'}), "c", -1, 0x30},
        {"IAC IAC in a subnegotiation", B({IAC, SB, COM_PORT, 107, IAC, IAC, IAC, SE, 'd'}), "d",
         -1, 0xFF},
        {"NOP and go-ahead", B({'e', IAC, 241, IAC, 249, 'f'}), "ef", -1, -1},
        {"another option's subnegotiation", B({IAC, SB, 24, 1, IAC, SE, 'g'}), "g", -1, -1},
        {"subnegotiation cut short by a command",
         B({IAC, SB, COM_PORT, 106, 0x10, IAC, WILL, SGA, 'h'}), "h", 0x10, -1},
        {"flow control suspend ignored", B({IAC, SB, COM_PORT, 108, IAC, SE, 'i'}), "i", -1, -1},
    };
    for (const Case &c : cases) {
        // A fresh codec for each case, or a state reported by an earlier one would hide the
        // expected -1.
        Rfc2217 t;
        t.start();
        feed(t, greeting);
        EXPECT_EQ(hex(feed(t, c.in).data), hex(c.data)) << c.what;
        EXPECT_EQ(t.line_state, c.line_state) << c.what;
        EXPECT_EQ(t.modem_state, c.modem_state) << c.what;
    }
}

TEST(Rfc2217, AnOverlongSubnegotiationIsCutNotGrown) {
    Rfc2217 t;
    std::string in = B({IAC, SB, COM_PORT, 101});
    in += std::string(100000, '\x01');
    in += B({IAC, SE, 'z'});
    // The surplus bytes must be swallowed, not leak into the data, and the closing IAC SE must
    // still be recognised.
    EXPECT_EQ(feed(t, in).data, "z");
    // Only the first four payload bytes, each 1, make up the rate.
    EXPECT_EQ(t.reported.baud, 0x01010101);
}

TEST(NetAddress, FormsAndFaults) {
    struct Good {
        const char *text;
        bool rfc2217;
        const char *host;
        int port;
    };
    // The brackets are dropped from the host but a zone such as %eth0 stays. The ports include
    // both ends of the range, 1 and 65535.
    const Good good[] = {
        {"tcp://127.0.0.1:2000", false, "127.0.0.1", 2000},
        {"rfc2217://device-server.shop:4001", true, "device-server.shop", 4001},
        {"tcp://[::1]:65535", false, "::1", 65535},
        {"rfc2217://[fe80::1%eth0]:1", true, "fe80::1%eth0", 1},
    };
    for (const Good &g : good) {
        Result<NetAddress> r = net_parse(g.text);
        ASSERT_TRUE(r) << g.text << ": " << r.error().why();
        const NetAddress &a = *r;
        EXPECT_EQ(a.rfc2217, g.rfc2217) << g.text;
        EXPECT_EQ(a.host, g.host) << g.text;
        EXPECT_EQ(a.port, g.port) << g.text;
        EXPECT_EQ(a.text, g.text);
    }
    struct Bad {
        const char *text, *why;
    };
    // Everything after the host's colon is read as the port, so a trailing path is a port fault.
    // Colons outside brackets are refused, since the port could not be told from the address.
    const Bad bad[] = {
        {"tcp://", "no host and port in 'tcp://'"},
        {"tcp://host", "no port in 'tcp://host'"},
        {"tcp://host:", "no port in 'tcp://host:'"},
        {"tcp://:2000", "no host in 'tcp://:2000'"},
        {"tcp://host:0", "port '0' is not 1..65535 in 'tcp://host:0'"},
        {"tcp://host:99999", "port '99999' is not 1..65535 in 'tcp://host:99999'"},
        {"tcp://host:20x", "port '20x' is not 1..65535 in 'tcp://host:20x'"},
        {"tcp://host:2000/x", "port '2000/x' is not 1..65535 in 'tcp://host:2000/x'"},
        {"rfc2217://[::1", "unclosed '[' in 'rfc2217://[::1'"},
        {"rfc2217://[::1]", "no port in 'rfc2217://[::1]'"},
        {"rfc2217://[]:1", "no IPv6 address in the brackets of 'rfc2217://[]:1'"},
        {"tcp://::1:2000", "an IPv6 address goes in brackets: 'tcp://::1:2000'"},
        {"tcp://a b:1", "bad host name in 'tcp://a b:1'"},
    };
    for (const Bad &b : bad) {
        // Recognising an address is looser than parsing it: a faulty one must still count as an
        // address, so that the user gets the reason.
        EXPECT_TRUE(net_is_address(b.text)) << b.text;
        Result<NetAddress> r = net_parse(b.text);
        ASSERT_FALSE(r) << b.text;
        EXPECT_EQ(r.error().why(), b.why);
        EXPECT_EQ(r.error().object, b.text);
    }
    EXPECT_FALSE(net_is_address("/dev/ttyUSB0"));
    EXPECT_FALSE(net_is_address("tcp:/x:1")) << "a relative device path, not an address";
    // The second argument admits port 0, which for a listening socket asks the system to pick a
    // free port; by default it is refused, as the last check shows.
    Result<NetAddress> any = net_parse_hostport("127.0.0.1:0", true);
    ASSERT_TRUE(any);
    EXPECT_EQ(any->host, "127.0.0.1");
    EXPECT_EQ(any->port, 0);
    EXPECT_FALSE(net_parse_hostport("127.0.0.1:0"));
}

} // namespace
