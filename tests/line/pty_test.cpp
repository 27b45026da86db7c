// The termios layer and the UART registers over a real pseudo-terminal pair:
// the program's end opens the slave by its path, the test plays the far end
// on the master.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "link/line.h"
#include "ops/ctrl.h"
#include "platform/cp866.h"
#include "platform/error.h"
#include "port/serial.h"
#include "port/uart.h"
#include "screen/windows.h"
#include "settings/settings.h"
#include "support/app_fixture.h"
#include "support/failure.h"
#include "support/fake.h"
#include "support/line_pty.h"
#include "support/scratch.h"

using namespace ctrl;

namespace {

using Pty = LinePty;

// Gives the 256 byte values in rising order, among them NUL, CR, XON, XOFF and those with the top
// bit set, which a cooked terminal could swallow or change. They are appended one by one, so the
// NUL does not end the string.
std::string all_bytes() {
    std::string s;
    for (int b = 0; b < 256; b++)
        s += static_cast<char>(b);
    return s;
}

// Reads n bytes through the line, waiting at most 5 s.
std::string read_line(Line &l, std::size_t n) {
    // Takes bytes while get() has them and sleeps in poll when it returns a negative value. If
    // time runs out, the short string is returned, and the caller's comparison fails instead of
    // the test hanging.
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < n && std::chrono::steady_clock::now() < end) {
        int b = l.get();
        if (b >= 0) {
            got += static_cast<char>(b);
            continue;
        }
        // The sleep is cut into slices of 100 ms so that the deadline is looked at again. Should
        // fd() be -1, poll ignores the entry and simply waits out the slice.
        pollfd p{l.fd(), POLLIN, 0};
        if (poll(&p, 1, 100) < 0) break;
    }
    return got;
}

TEST(Serial, OpensRaw9600EightNOneWithoutFlowControl) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    auto opened = serial_open(pty.path, 9600);
    ASSERT_TRUE(opened) << opened.error().text();
    std::unique_ptr<SerialLine> line = std::move(*opened);
    EXPECT_EQ(line->settings().baud, 9600);
    EXPECT_EQ(line->settings().data_bits, 8);
    EXPECT_EQ(line->settings().parity, 'N');
    EXPECT_EQ(line->settings().stop_bits, 1);
    EXPECT_FALSE(line->settings().rtscts);
    EXPECT_FALSE(line->settings().xonxoff);
    EXPECT_TRUE(line->settings().raw);

    termios t = pty.slave_termios();
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(cfgetispeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(fcntl(line->fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(Serial, EveryByteValuePassesBothWaysUnchanged) {
    Pty pty;
    auto opened = serial_open(pty.path, 9600);
    ASSERT_TRUE(opened) << opened.error().text();
    std::unique_ptr<SerialLine> line = std::move(*opened);
    const std::string bytes = all_bytes();

    pty.write_master(bytes);
    EXPECT_EQ(hex(read_line(*line, 256)), hex(bytes));

    for (char c : bytes)
        line->put(static_cast<uint8_t>(c));
    line->drain();
    EXPECT_EQ(hex(pty.read_master(256)), hex(bytes));
    EXPECT_FALSE(line->ready()); // nothing echoed back
}

TEST(Serial, CloseRestoresTheSettingsFoundAtOpening) {
    Pty pty;
    termios before = pty.slave_termios();
    ASSERT_TRUE(before.c_lflag & ICANON); // a fresh pty is cooked
    {
        auto opened = serial_open(pty.path, 1200);
        ASSERT_TRUE(opened) << opened.error().text();
        std::unique_ptr<SerialLine> line = std::move(*opened);
        EXPECT_FALSE(pty.slave_termios().c_lflag & ICANON);
        line->close();
        line->close(); // twice is harmless
        EXPECT_FALSE(line->is_open());
        EXPECT_EQ(line->fd(), -1);
    }
    termios after = pty.slave_termios();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

TEST(Serial, ErrorsNameTheDeviceAndTheReason) {
    Error err;
    err = failure(serial_open("/nonexistent/ttyX", 9600));
    EXPECT_EQ(err.err, ENOENT);
    EXPECT_EQ(err.what, "open");
    EXPECT_EQ(err.text(), "/nonexistent/ttyX: open: No such file or directory");

    err = failure(serial_open("/dev/null", 9600));
    EXPECT_EQ(err.err, ENOTTY);
    EXPECT_EQ(err.object, "/dev/null");

    Pty pty;
    err = failure(serial_open(pty.path, 14400));
    EXPECT_EQ(err.err, 0);
    EXPECT_EQ(err.reason, "speed 14400 not supported");
    EXPECT_TRUE(pty.slave_termios().c_lflag & ICANON); // untouched
}

TEST(Serial, HangUpStopsReadingAndWritingQuietly) {
    Pty pty;
    auto opened = serial_open(pty.path, 9600);
    ASSERT_TRUE(opened) << opened.error().text();
    std::unique_ptr<SerialLine> line = std::move(*opened);
    pty.write_master("A");
    EXPECT_EQ(read_line(*line, 1), "A");
    pty.close_master();
    EXPECT_FALSE(line->ready());
    EXPECT_TRUE(line->hung_up());
    EXPECT_EQ(line->fd(), -1); // nothing left to poll
    line->put('x');
    line->drain();
    EXPECT_EQ(line->get(), -1);
}

TEST(Serial, AFarEndThatNeverReadsDoesNotHangTheSender) {
    Pty pty;
    auto opened = serial_open(pty.path, 9600);
    ASSERT_TRUE(opened) << opened.error().text();
    std::unique_ptr<SerialLine> line = std::move(*opened);
    // Fill the queue towards the master until the kernel takes no more.
    int fl = fcntl(pty.slave, F_GETFL);
    fcntl(pty.slave, F_SETFL, fl | O_NONBLOCK);
    char block[4096] = {};
    while (write(pty.slave, block, sizeof block) > 0) {
    }
    while (write(pty.slave, block, 1) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    line->put('x'); // dropped after a short wait
    line->drain();
    EXPECT_FALSE(line->hung_up());
}

// --- Through the registers -------------------------------------------------------

struct PortOnPty : ::testing::Test {
    Pty pty;
    FakeEnv env;
    Xchg x;
    void SetUp() override {
        ASSERT_FALSE(pty.path.empty());
        uart_set_path(0, pty.path);
        // inte[0] picks the port, 0 being COM1, and inte[1] is the index into the speed table,
        // where 7 means 9600.
        inte[0] = 0, inte[1] = 7, inte[2] = 5;
        // 0x6000 is the result of a port that opened. A failed open gives 0x8000, and uart_error
        // then has the reason in CP866.
        ASSERT_EQ(NPort(), 0x6000) << cp866::to_utf8(uart_error(0));
    }
    // Ports and paths are global, so they are put back for the next test. An empty path brings
    // back the default, /dev/ttyS0 for port 0.
    void TearDown() override {
        uart_close_all();
        uart_set_path(0, "");
    }
};

// The faster speeds 8..11 reach the device through the extended
// initialisation; an older file's index keeps its meaning.
TEST_F(PortOnPty, SpeedTableAndOutOfRangeIndexGives9600) {
    const struct {
        int16_t index;
        speed_t speed;
    } cases[] = {{0, B110},     {1, B150},   {2, B300},   {3, B600},   {4, B1200},  {5, B2400},
                 {6, B4800},    {7, B9600},  {3, B600},   {8, B19200}, {9, B38400}, {10, B57600},
                 {11, B115200}, {12, B9600}, {-1, B9600}, {100, B9600}};
    for (auto c : cases) {
        inte[1] = c.index;
        EXPECT_EQ(NPort(), 0x6000) << c.index;
        termios t = pty.slave_termios();
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.index;
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    }
}

TEST_F(PortOnPty, ACommandAndItsAcknowledgementCrossTheLine) {
    SendCom(cmd_dir("MP0"));
    // The 13 characters of DIR,/MP0,/TY1 and the closing CR LF make the 15 bytes expected here.
    EXPECT_EQ(hex(pty.read_master(15)), "44 49 52 2C 2F 4D 50 30 2C 2F 54 59 31 0D 0A");
    // WaitAck has to pass over 13 and 11 and stop at 86, which is ACK (06) with the top bit set:
    // 86 & 7F = 06.
    pty.write_master("\x13\x11\x86");
    EXPECT_TRUE(WaitAck(x));
    EXPECT_EQ(x.ch, ACK);
}

TEST_F(PortOnPty, FarEndClosedLosesTheLineAndEndsTheReceiveWithoutAKey) {
    pty.write_master("A");
    EXPECT_EQ(RecvCh(x), 'A');
    pty.close_master();
    // No key is queued in the fake environment, so the receive has to end by noticing the hang-up,
    // not by waiting for ESC.
    EXPECT_EQ(RecvCh(x), -1);
    EXPECT_TRUE(x.lost);
    EXPECT_TRUE(uart_lost());
    EXPECT_EQ(RecvCh(x), -1) << "later receives of the operation fail at once";
    // Sends on the lost line complete; its status says idle; nothing is open.
    SendCom("DIR,/MP0,/TY1");
    EXPECT_EQ(inportb(0x3FD), 0x60);
    EXPECT_EQ(uart_active(), nullptr);
    Xchg later; // an operation that begins while the line is lost ends at once
    EXPECT_EQ(RecvCh(later), -1);
    EXPECT_TRUE(later.lost);
}

TEST_F(PortOnPty, ReinitialisingTheSamePortKeepsWaitingBytes) {
    // The ACK is sent before the port is set up again at index 4, 1200 baud. If NPort flushed the
    // input or reopened the device, the byte could be lost and the wait below would not be
    // answered.
    pty.write_master("\x06");
    inte[1] = 4;
    NPort();
    EXPECT_TRUE(WaitAck(x));
}

TEST_F(PortOnPty, CloseAllRestoresTheDevice) {
    uart_close_all();
    EXPECT_TRUE(pty.slave_termios().c_lflag & ICANON);
    EXPECT_EQ(uart_active(), nullptr);
    EXPECT_EQ(inportb(0x3FD), 0x60);
    uart_close_all(); // again: nothing left to do
}

TEST_F(PortOnPty, TheOtherPortIsLetGoWhenAPortBecomesActive) {
    // With one device under two names, opening COM2 while COM1 still held it would save COM1's raw
    // mode as the state to restore. COM1 therefore has to be closed first.
    uart_set_path(1, pty.path); // both names for one device, as in the demo
    inte[0] = 1;
    ASSERT_EQ(NPort(), 0x6000);
    // 0x3FD is COM1's status register, and no line may stand behind it once COM2 is active.
    EXPECT_EQ(uart_line_at(0x3FD), nullptr);
    pty.write_master("\x06");
    EXPECT_TRUE(WaitAck(x));
    uart_close_all();
    EXPECT_TRUE(pty.slave_termios().c_lflag & ICANON); // the originals, not COM1's raw mode
    // TearDown resets the path of port 0, so the path of port 1 has to be cleared here.
    uart_set_path(1, "");
}

// A pseudo-terminal as the line, counting the drains asked of it.
struct DrainCounter : Line {
    // Owns the opened device. The overrides pass each call on to it, so the transfer runs over a
    // real terminal queue while the drains are counted.
    std::unique_ptr<SerialLine> real;
    int drains = 0;
    bool ready() override { return real->ready(); }
    int get() override { return real->get(); }
    void put(uint8_t b) override { real->put(b); }
    void drain() override {
        drains++;
        real->drain();
    }
    int fd() const override { return real->fd(); }
};

TEST(DrainsOnPty, AFileIsSentWithoutADrainPerByte) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    FakeEnv env;
    ScratchCwd cwd{"nclnk-drains"};
    app_reset();
    ASSERT_TRUE(app_start());
    DrainCounter line;
    auto opened = serial_open(pty.path, 9600);
    ASSERT_TRUE(opened) << opened.error().text();
    line.real = std::move(*opened);
    app_com1(&line);
    std::string text;
    for (int i = 1; i <= 20; i++)
        text += "N" + std::to_string(i) + "G1X10.5Y-3.25Z-1F100\n";
    write_file("PROG", text);
    // The controller's side, all of it at once: ACK and four bytes, a DC1 for
    // the '%' and for each line, one for the end, then the closing bytes.
    pty.write_master("\x06"
                     "abcd" +
                     std::string(22, '\x11') + "xFFz");
    OUTPUT("PROG", "MP1", "PROG", 0);
    const std::string sent = "COP,/TY1,PROG/MP1\r\n%" + text + "%";
    EXPECT_EQ(pty.read_master(sent.size()), sent);
    EXPECT_EQ(line.drains, 1) << "one drain, before the pause ahead of the closing '%'";
    app_reset();
}

// --- Open failures as the operator reads them -------------------------------------

TEST(PortErrors, MessageNamesPortPathAndReasonInRussian) {
    FakeEnv env;
    uart_set_path(0, "/no/ttyS0");
    EXPECT_EQ(bios_serial_init(0, 0xE3), 0x8000);
    EXPECT_EQ(cp866::to_utf8(uart_error(0)), "COM1 (/no/ttyS0) не открыт: нет такого устройства");
    EXPECT_EQ(uart_active(), nullptr);
    // A dead port: the send completes, the wait ends only with ESC.
    Xchg x;
    // NPort is not called here, so its globals are set by hand: COM1's base address, and the
    // status register at base + 5, 0x3F8 + 5 = 0x3FD.
    port = 0, nport = 0x3F8, gdan = 0x3FD;
    SendCom("DIR,/MP0,/TY1");
    // ESC arrives only after WaitAck has waited once. The count of 1 checked below shows that the
    // wait did begin and that the first key ended it.
    env.key_when(K_ESC, [&] { return env.waits >= 1; });
    EXPECT_FALSE(WaitAck(x));
    EXPECT_EQ(env.waits, 1);

    const std::string longpath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    uart_set_path(1, longpath);
    EXPECT_EQ(bios_serial_init(1, 0xE3), 0x8000);
    std::string msg = uart_error(1);
    // CP866 has one byte per character, so size() counts columns. "COM2 (" takes 6, ") не открыт:
    // " 13 and the reason 21, which leaves 25 of the 65 for a path of 62 characters. Its middle
    // gives way to "...", because the end tells one adapter from another.
    EXPECT_LE(msg.size(), 65u) << "the status line keeps room for the request to press ESC";
    std::string utf8 = cp866::to_utf8(msg);
    EXPECT_EQ(utf8.rfind("COM2 (/dev/se...", 0), 0u) << utf8;
    EXPECT_NE(utf8.find("..."), std::string::npos) << utf8;
    EXPECT_NE(utf8.find("-if00-port0) не открыт: нет такого устройства"), std::string::npos)
        << utf8;

    uart_set_path(0, "/dev/null");
    EXPECT_EQ(bios_serial_init(0, 0xE3), 0x8000);
    EXPECT_EQ(cp866::to_utf8(uart_error(0)),
              "COM1 (/dev/null) не открыт: не последовательный порт");

    // A pseudo-terminal not yet unlocked cannot be opened: EIO.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    uart_set_path(0, ptsname(master));
    EXPECT_EQ(bios_serial_init(0, 0xE3), 0x8000);
    EXPECT_NE(cp866::to_utf8(uart_error(0)).find(") не открыт: ошибка ввода-вывода"),
              std::string::npos)
        << cp866::to_utf8(uart_error(0));
    close(master);

    uart_close_all();
    uart_set_path(0, "");
    uart_set_path(1, "");
    // Empty paths do not stay empty: each port falls back to its default device.
    EXPECT_EQ(uart_path(0), "/dev/ttyS0");
    EXPECT_EQ(uart_path(1), "/dev/ttyS1");
}

// --- Trace ----------------------------------------------------------------------

TEST(Trace, EveryByteWithTimeDirectionHexAndForm) {
    FakeEnv env;
    ScratchDir dir("nclnk-trace");
    std::string path = dir.str() + "/trace";
    ASSERT_TRUE(uart_trace_open(path));

    ScriptLine line;
    uart_attach(0, &line);
    port = 0, nport = 0x3F8, gdan = 0x3FD;
    ASSERT_EQ(bios_serial_init(0, 0xE3), 0x6000);
    line.feed("\x86"
              "F");
    Xchg x;
    SendCom("D ");
    EXPECT_TRUE(WaitAck(x));
    EXPECT_EQ(RecvCh(x), 'F');
    uart_close_all();
    outportb(0x3F8, 'z'); // after closing: dropped, and said so
    uart_trace_close();

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"( +0\.\d{3} # trace started .*)")))
        << lines[0];
    const char *want[] = {"> COM1 44 D",
                          "> COM1 20 SP",
                          "> COM1 0D CR",
                          "> COM1 0A LF",
                          "< COM1 86 M-ACK",
                          "< COM1 46 F",
                          "> COM1 7A z (dropped: port not open)"};
    for (int i = 0; i < 7; i++) {
        const std::string &l = lines[i + 1];
        EXPECT_TRUE(std::regex_match(l, std::regex(R"( +\d+\.\d{3} .*)"))) << l;
        EXPECT_EQ(l.substr(l.find(' ', l.find_first_not_of(' ')) + 1), want[i]);
    }
}

TEST(Trace, OpenFailureIsReportedAndNothingTraced) {
    Error err;
    err = failure(uart_trace_open("/nonexistent/dir/trace"));
    EXPECT_EQ(err.text(), "/nonexistent/dir/trace: open the trace: No such file or directory");
    EXPECT_EQ(err.err, ENOENT);
}

// A FIFO without a reader would block the open, a device the writes: only a
// file is taken, at once (an alarm ends the test should the open block).
TEST(Trace, OnlyAFileIsTakenAndTheOpenNeverBlocks) {
    ScratchDir dir("nclnk-trace");
    std::string fifo = dir.str() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    alarm(10);
    const struct {
        std::string path, text;
    } cases[] = {
        {fifo, fifo + ": open the trace: not a regular file"},
        {"/dev/null", "/dev/null: open the trace: not a regular file"},
        {dir.str(), dir.str() + ": open the trace: Is a directory"},
    };
    for (const auto &c : cases) {
        Error err = failure(uart_trace_open(c.path));
        EXPECT_EQ(err.text(), c.text);
    }
    alarm(0);
}

TEST(Trace, PortEventsOfARealDevice) {
    FakeEnv env;
    ScratchDir dir("nclnk-trace");
    std::string path = dir.str() + "/trace";
    ASSERT_TRUE(uart_trace_open(path));
    {
        Pty pty;
        uart_set_path(0, pty.path);
        ASSERT_EQ(bios_serial_init(0, 0xC3), 0x6000);
        pty.close_master();
        EXPECT_EQ(inportb(0x3FD), 0x60);
        uart_close_all();
        uart_set_path(0, "/nonexistent/x");
        bios_serial_init(0, 0xE3);
        uart_set_path(0, "");
    }
    uart_trace_close();
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    std::string t = all.str();
    EXPECT_NE(t.find(": open at 4800 8N1, raw"), std::string::npos) << t;
    EXPECT_NE(t.find(": line hung up"), std::string::npos) << t;
    EXPECT_NE(t.find(": closed, settings restored"), std::string::npos) << t;
    EXPECT_NE(t.find("# COM1 /nonexistent/x: open: No such file or directory"), std::string::npos)
        << t;
}

} // namespace

namespace {

// The message of each common reason, for a path of 80 characters, fits the
// 65 columns the status line leaves before " Нажмите ESC", whole words only.
struct ReasonCase {
    // An errno value and the Russian text the operator should see for it.
    int err;
    const char *russian;
};

// The loss and the return of a line, for a short path, a by-id link and a
// path longer than the status line: the message stays whole within the 77
// columns after the status line's margin, the path shortened in its middle.
TEST(PortErrors, TheLinksMessagesStayWholeWithALongPath) {
    const std::string byid =
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI_0123456789-if00-port0";
    for (const std::string &path :
         {std::string("/dev/ttyUSB0"), byid, byid + std::string(100, '9')}) {
        uart_set_path(0, path);
        for (PortEvent ev : {PortEvent::lost, PortEvent::back}) {
            std::string utf8 = cp866::to_utf8(uart_link_message(0, ev));
            std::string what = ev == PortEvent::lost ? "): связь потеряна, ожидание её возврата"
                                                     : "): связь восстановлена";
            EXPECT_LE(cp866::from_utf8(utf8).size(), 77u) << utf8;
            EXPECT_EQ(utf8.rfind("COM1 (/dev/", 0), 0u) << utf8;
            EXPECT_EQ(utf8.substr(utf8.size() - what.size()), what) << utf8;
            bool shortened = path.size() + 6 + cp866::from_utf8(what).size() > 77;
            EXPECT_EQ(utf8.find("...") != std::string::npos, shortened) << utf8;
            EXPECT_NE(utf8.find(path.substr(path.size() - 5) + what), std::string::npos) << utf8;
        }
    }
    uart_set_path(0, "");
}

TEST(PortErrors, EveryCommonReasonFitsWithALongPath) {
    const std::string byid =
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI_0123456789-if00-port0";
    // The base is 73 characters long, so 7 nines bring it to 80. The end to look for is thus
    // "port0" and seven nines.
    std::string path = byid + std::string(80 - byid.size(), '9');
    ASSERT_EQ(path.size(), 80u);
    const ReasonCase cases[] = {{ENOENT, "нет такого устройства"},
                                {EACCES, "нет прав (группа dialout)"},
                                {EBUSY, "устройство занято"},
                                {EIO, "ошибка ввода-вывода"},
                                {ENOTTY, "не последовательный порт"}};
    for (const ReasonCase &c : cases) {
        // The message is built directly from an errno, so no device has to be made to fail in that
        // way.
        std::string msg = uart_open_message(1, path, errno_text866(c.err));
        std::string utf8 = cp866::to_utf8(msg);
        EXPECT_LE(msg.size(), 65u) << utf8;
        EXPECT_EQ(utf8.rfind("COM2 (/dev/", 0), 0u) << utf8;
        EXPECT_NE(utf8.find("..."), std::string::npos) << utf8;
        // The tightest case is the reason of 25 characters: 65 - 6 - 13 - 25 leaves 21 for the
        // path, and "/dev/", "..." and "port09999999" need 20.
        EXPECT_NE(utf8.find("port09999999) не открыт: " + std::string(c.russian)),
                  std::string::npos)
            << utf8;
        // The reason must close the message uncut: when room is short, it is the path that gives
        // way.
        EXPECT_EQ(utf8.substr(utf8.size() - std::string(c.russian).size()), c.russian) << utf8;
    }
    // The system's own text, when long, is cut between two words.
    std::string msg =
        uart_open_message(0, "/dev/ttyS0", cp866::from_utf8(std::strerror(ENOTRECOVERABLE)));
    std::string utf8 = cp866::to_utf8(msg);
    EXPECT_LE(msg.size(), 65u);
    EXPECT_EQ(utf8.rfind("COM1 (/dev/ttyS0) не открыт: ", 0), 0u) << utf8;
    std::string why = utf8.substr(std::string("COM1 (/dev/ttyS0) не открыт: ").size());
    std::string full = std::strerror(ENOTRECOVERABLE);
    // The wording belongs to the C library, so both outcomes are allowed. Port, path and the words
    // around them take 29 columns and leave 36: a text that fits must be whole, a longer one must
    // be a beginning of it ending in "...".
    if (why.size() >= 3 && why.substr(why.size() - 3) == "...") {
        std::string kept = why.substr(0, why.size() - 3);
        EXPECT_EQ(full.rfind(kept, 0), 0u) << utf8;
        // The first character left out must be a space, which shows that the last word kept is
        // complete.
        EXPECT_EQ(full[kept.size()], ' ') << "a word cut: " << utf8;
    } else {
        EXPECT_EQ(why, full);
    }
}

// The program's own terminal as the line: the controlling terminal by its
// own path and as /dev/tty, and the terminal of standard input. Run in a child
// that makes a new session with a pseudo-terminal as its controlling one.
TEST(PortErrors, TheProgramsOwnTerminalIsRefused) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int status = 0;
        if (setsid() < 0) _exit(10);
        int ctty = open(pty.path.c_str(), O_RDWR); // becomes the controlling terminal
        if (ctty < 0) _exit(11);
        termios before{};
        tcgetattr(ctty, &before);
        for (const char *p : {pty.path.c_str(), "/dev/tty"}) {
            auto opened = serial_open(p, 9600);
            if (opened) status |= 1;
            Error e = opened ? Error{} : opened.error();
            if (e.err != 0 || cp866::to_utf8(e.reason866) != "терминал самой программы")
                status |= 2;
        }
        termios after{};
        tcgetattr(ctty, &after);
        if (after.c_lflag != before.c_lflag) status |= 4; // left untouched
        // Standard input on another terminal, the screen's: refused as well.
        Pty screen;
        dup2(screen.slave, 0);
        if (serial_open(screen.path, 9600)) status |= 8;
        // Any other terminal is still a line.
        Pty other;
        if (!serial_open(other.path, 9600)) status |= 16;
        _exit(status);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened, 2: reason, 4: settings touched, "
                                         "8: standard input's opened, 16: another refused";
}

} // namespace
