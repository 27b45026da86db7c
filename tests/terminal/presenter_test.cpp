// The presenter and the terminal Env on a real pseudo-terminal (TERM
// xterm-256color): what reaches the terminal, keys read from it, waits on a
// serial line that hangs up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>

#include <csignal>
#include <ctime>
#include <deque>
#include <functional>
#include <regex>

#include "console/ibmpc.h"
#include "platform/cp866.h"
#include "platform/keydecode.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "port/uart.h"
#include "pty.h"
#include "support/fake.h"

namespace {

// The bytes outside escape sequences (CSI, OSC, charset selection and the
// two-byte ones), i.e. what the terminal prints or obeys as a control byte.
std::string outside_sequences(const std::string &s) {
    // CSI is skipped up to its first byte in 0x40..0x7E, OSC up to BEL or ESC and one more byte, a
    // charset selection by one more byte; after any other ESC only the next byte goes. "\x1b[31mA"
    // gives "A".
    std::string out;
    for (std::size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\x1b') {
            out += s[i];
            continue;
        }
        if (++i >= s.size()) break;
        char c = s[i];
        if (c == '[') {
            while (++i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) {
            }
        } else if (c == ']') {
            while (++i < s.size() && s[i] != '\x07' && !(s[i] == '\x1b' && i + 1 < s.size()))
                ;
            if (i < s.size() && s[i] == '\x1b') i++;
        } else if (c == '(' || c == ')' || c == '#') {
            i++;
        }
    }
    return out;
}

// Control bytes the terminal would obey other than CR, LF and BS.
std::string stray_controls(const std::string &bytes) {
    // Single bytes from 0x80 up are not reported, since UTF-8 glyphs are made of them; C1 codes
    // are recognised by their two-byte form instead.
    std::string bad;
    std::string text = outside_sequences(bytes);
    for (std::size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\r' && c != '\n' && c != '\b') || c == 0x7F) bad += text[i];
        // C1 controls in UTF-8: C2 80..C2 9F
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            bad += text.substr(i, 2);
    }
    return bad;
}

// One cell per byte, rightwards from col: the attribute goes in the high byte and the character in
// the low one. The cast to uint8_t keeps a Cyrillic code such as 0x80 from being sign-extended
// over the attribute.
void put_text(int col, int row, const char *cp866_text, uint8_t attr) {
    for (int i = 0; cp866_text[i]; i++)
        video_put(col + i, row,
                  static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(cp866_text[i])));
}

// Each test starts from a blank, already flushed screen with the terminal's Env installed, so its
// first show() returns only what the test itself changed.
class Presenter : public ::testing::Test {
  protected:
    Pty pty;

    void SetUp() override {
        // Keys, cells and the cursor are global and outlast a test, so they are reset before the
        // terminal starts.
        key_clear();
        video_fill(0x0720);
        video_set_cursor(0, 0);
        video_set_cursor_shape(0xFFFF);
        video_clean();
        Status st = terminal_start_on(pty.slave, pty.slave, "xterm-256color");
        ASSERT_TRUE(st) << st.error().text();
        env_install(terminal_env());
        // The start-up output and the first drawing are taken off the pseudo-terminal here;
        // otherwise they would turn up in the test's first show().
        env().flush();
        pty.collect();
    }
    void TearDown() override {
        // StopRestoresTheTerminal has already stopped it by now, which is harmless. The time scale
        // goes back to 1 for the tests after PausesFollowTheTimeScale.
        terminal_stop();
        env_install(nullptr);
        key_clear();
        terminal_set_time_scale(1);
    }
    // What one flush sends.
    std::string show() {
        env().flush();
        return pty.collect();
    }
};

TEST_F(Presenter, OnlyChangedCellsAreSent) {
    EXPECT_EQ("", hex(show())) << "nothing changed, nothing sent";

    video_put(10, 5, 0x1E00 | 'X');
    std::string one = show();
    EXPECT_NE(std::string::npos, one.find('X'));
    // 40 bytes leave room for a cursor move, colours and one character, but not for a redrawn row
    // of 80 cells.
    EXPECT_LT(one.size(), 40u) << hex(one);

    video_put(10, 5, 0x1E00 | 'X');
    EXPECT_EQ("", hex(show())) << "the same cell again";

    video_put(3, 2, 0x0700 | 'a');
    // The two cells are far apart, so getting exactly "ab" outside the sequences means the gap was
    // crossed by cursor addressing and not by sending blanks.
    video_put(70, 20, 0x0700 | 'b');
    std::string two = show();
    EXPECT_EQ("ab", outside_sequences(two)) << hex(two);
}

TEST_F(Presenter, HighlightMoveIsSmall) {
    const char *item = "ЗАГРУЗКА УЧПУ   "_866; // 16 cells
    put_text(10, 5, item, 0x30);
    put_text(10, 6, item, 0x1F);
    show();
    put_text(10, 5, item, 0x1F); // old item back to normal
    put_text(10, 6, item, 0x30); // new item highlighted
    std::string move = show();
    // Each item is 28 bytes of UTF-8 (12 letters of two bytes and 4 spaces), 56 for both rows. The
    // limit leaves room for moves and colours, while a full repaint of 2000 cells would break it.
    EXPECT_LT(move.size(), 200u) << hex(move);
    // The search is in the raw bytes, so the item must come in one run with no sequence between
    // its letters.
    EXPECT_NE(std::string::npos, move.find(cp866::to_utf8(item))) << hex(move);
}

TEST_F(Presenter, CellCodesShowAsGlyphsNeverAsControls) {
    // Neighbouring cells differ in attribute, so every code is also sent right beside a colour
    // change: code 17 gets foreground 1 and background 3, attribute 0x31.
    for (int c = 0; c < 32; c++)
        video_put(c, 0, static_cast<uint16_t>((c % 16) << 8 | (1 + c % 15) << 12 | c));
    // 127 is DEL to a terminal but the glyph ⌂ on the PC.
    video_put(32, 0, 0x0700 | 127);
    for (int c = 0; c < 32; c++)
        video_put(c, 1, static_cast<uint16_t>(0x0700 | c));
    std::string out = show();
    // stray_controls lets BS and CR through, so ◘ (code 8) and ♪ (code 13) in the list below are
    // what show that those codes became glyphs.
    EXPECT_EQ("", hex(stray_controls(out)));
    std::string text = outside_sequences(out);
    for (const char *g : {"☺", "☻", "•", "◘", "♪", "►", "◄", "↑", "↓", "→", "←", "▼", "⌂"})
        EXPECT_NE(std::string::npos, text.find(g)) << g;
    // Row 1 in one colour: the glyphs of codes 1..31 in order, code 0 blank.
    EXPECT_NE(std::string::npos,
              text.find(cp866::glyph_utf8(1) + cp866::glyph_utf8(2) + cp866::glyph_utf8(3)));
}

TEST_F(Presenter, CyrillicAndFrames) {
    // A cell holds one byte, but the terminal gets two for a Cyrillic letter and three for a frame
    // character; the comparison is in UTF-8.
    put_text(0, 3, "╔═ДА нет═╗"_866, 0x1F);
    std::string out = show();
    EXPECT_NE(std::string::npos, outside_sequences(out).find("╔═ДА нет═╗")) << hex(out);
}

TEST_F(Presenter, AttributesBecomeColours) {
    // The low four bits are the foreground and the next three the background. The PC numbers
    // colours differently from the terminal: blue is 1 on the PC and 4 in "\x1b[44m", red is 4 and
    // 1.
    struct {
        uint8_t attr;
        const char *seq;
    } cs[] = {
        {0x1E, "\x1b[93m"}, // bright yellow
        {0x1E, "\x1b[44m"}, // on blue
        {0x4A, "\x1b[92m"}, // bright green
        {0x4A, "\x1b[41m"}, // on red
        {0x06, "\x1b[33m"}, // brown
        {0x70, "\x1b[30m"}, // black
        {0x70, "\x1b[47m"}, // on light grey
    };
    int row = 10;
    for (const auto &c : cs) {
        // A fresh row makes the cell a change even where attr repeats. The second 0x1E case also
        // needs the flush to set its colours anew, not to rely on those left by the previous
        // flush.
        video_put(0, row, static_cast<uint16_t>(c.attr << 8 | 'Z'));
        std::string out = show();
        EXPECT_NE(std::string::npos, out.find(c.seq))
            << "attr " << std::hex << int(c.attr) << ": " << hex(out);
        row++;
    }
    // Bit 7 of the attribute is blink. The pattern wants 5 as a whole parameter, so "\x1b[0;5m"
    // matches and the colour "\x1b[35m" does not.
    video_put(0, row, 0x8F00 | 'Z');
    std::string blink = show();
    EXPECT_TRUE(std::regex_search(blink, std::regex("\x1b\\[([0-9;]*;)?5(;[0-9;]*)?m")))
        << "blink: " << hex(blink);
}

TEST_F(Presenter, HardwareCursor) {
    // SetUp left shape 0xFFFF, a hidden cursor, so this move sends nothing; the position is kept
    // and goes out once shape 0x0607 shows the cursor.
    video_set_cursor(5, 3);
    EXPECT_EQ("", hex(show())) << "a hidden cursor costs nothing";
    video_set_cursor_shape(0x0607);
    std::string on = show();
    EXPECT_NE(std::string::npos, on.find("\x1b[?25h")) << hex(on);
    // The terminal counts from 1 and takes the row first: column 5, row 3 becomes 4;6, and column
    // 40, row 12 becomes 13;41.
    EXPECT_NE(std::string::npos, on.find("\x1b[4;6H")) << hex(on);
    cursor(40, 12);
    EXPECT_NE(std::string::npos, show().find("\x1b[13;41H"));
    set_cursor_type(-1);
    std::string off = show();
    EXPECT_NE(std::string::npos, off.find("\x1b[?25l")) << hex(off);
    cursor(20, 20);
    EXPECT_EQ("", hex(show())) << "moving the hidden cursor";
}

TEST_F(Presenter, SmallTerminalShowsNoticeAndLosesNothing) {
    put_text(0, 0, "TOP"_866, 0x1F);
    put_text(76, 24, "KEEP"_866, 0x1F); // up to the bottom right cell
    show();

    // resize() takes rows first, while the notice names columns first, hence 60x20. The flush
    // after the signal must both notice the new size and draw the notice.
    pty.resize(20, 60);
    raise(SIGWINCH);
    std::string small = show();
    EXPECT_NE(std::string::npos, outside_sequences(small).find("Нужно окно 80x25, сейчас 60x20"))
        << hex(small);

    put_text(40, 10, "NEW"_866, 0x1F); // written while the notice is up
    std::string hidden = show();
    EXPECT_EQ(std::string::npos, hidden.find("NEW")) << hex(hidden);

    pty.resize(30, 100);
    raise(SIGWINCH);
    std::string big = show();
    std::string text = outside_sequences(big);
    // TOP and KEEP have not changed since they were first sent, so their return needs a full
    // redraw and not just the changed cells. NEW shows that cells written under the notice were
    // kept.
    EXPECT_NE(std::string::npos, text.find("TOP"));
    EXPECT_NE(std::string::npos, text.find("NEW"));
    EXPECT_NE(std::string::npos, text.find("KEEP")) << hex(big);
    // The screen sits at the top left: no cell is addressed beyond 80 x 25.
    std::regex cup("\x1b\\[(\\d+);(\\d+)H");
    // The first group is the row and the second the column, both from 1, so 25 and 80 are the last
    // allowed values.
    for (auto it = std::sregex_iterator(big.begin(), big.end(), cup); it != std::sregex_iterator();
         ++it) {
        EXPECT_LE(std::stoi((*it)[1]), 25);
        EXPECT_LE(std::stoi((*it)[2]), 80);
    }
}

TEST_F(Presenter, BellRingsAtTheNextFlush) {
    env().bell();
    // The bell is held until the flush and then forgotten: the second show() must be empty.
    EXPECT_NE(std::string::npos, show().find('\x07'));
    EXPECT_EQ("", hex(show()));
}

TEST_F(Presenter, KeysFromTheTerminal) {
    struct {
        std::string typed;
        KeyEvent key;
    } cs[] = {
        {"\x1b[A", {0, 72}}, {"\x1bOB", {0, 80}}, {"\x1b[3~", {0, 83}}, {"\r", {13, 28}},
        {"\x7f", {8, 14}},   {"Я", {0x9F, 44}},   {"\x1b", {27, 1}},    {"z", {'z', 44}},
    };
    for (const auto &c : cs) {
        pty.type(c.typed);
        // A lone Esc could still begin a sequence, so for that case the wait ends only when the
        // Esc delay has passed with no further byte.
        EXPECT_EQ(WAIT_KEY, env().wait(WAIT_KEY, 5000)) << hex(c.typed);
        KeyEvent k = key_read();
        EXPECT_EQ(c.key.ch, k.ch) << hex(c.typed);
        EXPECT_EQ(c.key.scan, k.scan) << hex(c.typed);
    }
    pty.type("\x1b[B");
    // A key without a character comes from get_char() as its scan code plus 128: Down is 80 + 128
    // = 208, Left 75 + 128 = 203.
    EXPECT_EQ(208, get_char());
    // The second ESC decides the first one as a key of its own and then begins the Left sequence.
    pty.type("\x1b\x1b[D");
    EXPECT_EQ(27, get_char());
    EXPECT_EQ(203, get_char());
}

// An Esc typed while the program pauses (or waits for a byte to leave) is
// read when it arrives, so it is a decided key by the end of a longer pause;
// a fresh one is still pending, for at most the Esc delay.
TEST_F(Presenter, EscCountsFromItsArrival) {
    // None of these waits asks for keys, and each lasts longer than the Esc delay, so the Esc has
    // to be read and decided on the side.
    struct {
        const char *name;
        std::function<void()> wait;
    } cs[] = {
        {"pause", [] { env().pause(200); }},
        {"wait for nothing", [] { env().wait(0, 200); }},
        {"wait for the line", [] { env().wait(WAIT_LINE, 200); }},
    };
    for (const auto &c : cs) {
        SCOPED_TRACE(c.name);
        key_clear();
        EXPECT_EQ(-1, env().key_pending_ms());
        pty.type("\x1b");
        c.wait();
        ASSERT_TRUE(key_waiting()) << "the Esc was not read during the wait";
        KeyEvent k = key_read();
        EXPECT_EQ(27, k.ch);
        EXPECT_EQ(-1, env().key_pending_ms());
    }
    pty.type("\x1b");
    env().wait(0, 5); // read, not yet decided
    // -1 would mean that no Esc is held back; 0 is allowed, as the delay may just have run out on
    // a slow machine.
    int left = env().key_pending_ms();
    EXPECT_GE(left, 0);
    EXPECT_LE(left, KEY_ESC_DELAY_MS);
    // No further byte is typed: the wait itself must turn the pending Esc into a key when the
    // delay ends.
    EXPECT_EQ(WAIT_KEY, env().wait(WAIT_KEY, left + 1000));
    EXPECT_EQ(27, key_read().ch);
}

// User and system time of this thread alone, in milliseconds. System time counts because a loop
// that keeps calling poll spends much of its time in the kernel.
double thread_cpu_ms() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

TEST_F(Presenter, IdleWaitEndsAtItsTimeoutUsingNoProcessor) {
    double cpu = thread_cpu_ms();
    EXPECT_EQ(0, env().wait(WAIT_KEY | WAIT_LINE, 300));
    // A wait that spun would use close to the whole 300 ms; 50 leaves room for a few wake-ups.
    EXPECT_LT(thread_cpu_ms() - cpu, 50.0);
    EXPECT_FALSE(key_queued());
}

TEST_F(Presenter, PausesFollowTheTimeScale) {
    using clk = std::chrono::steady_clock;
    terminal_set_time_scale(0);
    auto t0 = clk::now();
    env().pause(20000);
    EXPECT_LT(clk::now() - t0, std::chrono::seconds(2)) << "scale 0: no pause";
    // 20000 ms times 0.001 is 20 ms, the lower bound below. The upper bound of 5 s tolerates a
    // busy machine but still rules out the unscaled 20 s.
    terminal_set_time_scale(0.001);
    t0 = clk::now();
    env().pause(20000);
    auto took = clk::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(20));
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(Presenter, StopRestoresTheTerminal) {
    terminal_stop();
    std::string out = pty.collect();
    // Leaving the alternate screen brings back what the user had before the start. The cursor must
    // be shown again because SetUp had hidden it.
    EXPECT_NE(std::string::npos, out.find("\x1b[?1049l")) << "normal screen: " << hex(out);
    EXPECT_NE(std::string::npos, out.find("\x1b[?25h")) << "visible cursor: " << hex(out);
    EXPECT_FALSE(terminal_running());
    terminal_stop();
    EXPECT_EQ("", hex(pty.collect())) << "a second stop does nothing";
}

// A serial line on a pseudo-terminal: the master is the PC's end.
struct FdLine : Line {
    // There is no destructor, so the descriptor remains with whoever opened it.
    int fd_;
    std::deque<uint8_t> rx;
    explicit FdLine(int fd) : fd_(fd) {}
    // Moves all that can be read now into rx without blocking, as poll with timeout 0 comes before
    // each read. After a hang-up with nothing left to read there is no POLLIN, or read fails, and
    // the loop ends.
    void fill() {
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
            unsigned char b[64];
            ssize_t n = read(fd_, b, sizeof b);
            if (n <= 0) return;
            rx.insert(rx.end(), b, b + n);
        }
    }
    bool ready() override {
        fill();
        return !rx.empty();
    }
    // Gives 0..255, or -1 when nothing has arrived; the unsigned element type keeps a byte 0xFF
    // apart from -1.
    int get() override {
        fill();
        if (rx.empty()) return -1;
        int b = rx.front();
        rx.pop_front();
        return b;
    }
    void put(uint8_t b) override {
        ssize_t n = write(fd_, &b, 1);
        (void)n;
    }
    int fd() const override { return fd_; }
};

TEST_F(Presenter, LineThatHangsUpNeverMakesTheWaitSpin) {
    Pty wire(25, 80, false); // master: the PC's end, slave: the controller's end
    // Raw mode turns off echo and line editing, so the pseudo-terminal carries bytes unchanged, as
    // a serial wire does.
    termios raw{};
    tcgetattr(wire.slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(wire.slave, TCSANOW, &raw);
    FdLine line(wire.master);
    // wait() takes no line as an argument, so the line has to be the active port before WAIT_LINE
    // can mean it.
    uart_attach(0, &line);
    bios_serial_init(0, 0xE3);
    ASSERT_EQ(&line, uart_active());

    ASSERT_EQ(1, write(wire.slave, "A", 1));
    EXPECT_EQ(WAIT_LINE, env().wait(WAIT_KEY | WAIT_LINE, 5000));
    EXPECT_EQ('A', line.get());

    // ttyname needs an open descriptor, and the name is needed later to open the same device
    // again.
    std::string name = ttyname(wire.slave);
    close(wire.slave); // the adapter is pulled out
    wire.slave = -1;
    double cpu = thread_cpu_ms();
    // With the slave closed, poll on the master reports a hang-up at once every time. A wait that
    // merely polled again would use the processor for the whole 400 ms.
    EXPECT_EQ(0, env().wait(WAIT_KEY | WAIT_LINE, 400));
    EXPECT_LT(thread_cpu_ms() - cpu, 100.0) << "the wait spun on the hung-up line";

    pty.type("k");
    EXPECT_EQ(WAIT_KEY, env().wait(WAIT_KEY | WAIT_LINE, 5000)) << "keys still end the wait";
    EXPECT_EQ('k', key_read().ch);

    // Opening the slave again ends the hang-up on the master. The line is not attached anew, so
    // the wait must find by itself that it is alive. O_NOCTTY keeps the device from becoming the
    // controlling terminal.
    int back = open(name.c_str(), O_RDWR | O_NOCTTY); // the adapter comes back
    ASSERT_GE(back, 0);
    tcsetattr(back, TCSANOW, &raw);
    ASSERT_EQ(1, write(back, "B", 1));
    EXPECT_EQ(WAIT_LINE, env().wait(WAIT_LINE, 5000));
    EXPECT_EQ('B', line.get());
    close(back);
    // The UART was given the address of a local, so the ports are closed before line goes out of
    // scope.
    uart_close_all();
}

TEST(TerminalStart, RefusesWhatIsNoTerminal) {
    int p[2];
    ASSERT_EQ(0, pipe(p));
    Status st = terminal_start_on(p[0], p[1], "xterm-256color");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().reason, "not a terminal");
    EXPECT_FALSE(terminal_running());
    close(p[0]);
    close(p[1]);

    Pty pty;
    // Here the descriptors are a real terminal, so it is the unknown type that fails, and the
    // error must name it.
    st = terminal_start_on(pty.slave, pty.slave, "no-such-terminal-type");
    ASSERT_FALSE(st);
    EXPECT_NE(std::string::npos, st.error().text().find("no-such-terminal-type"))
        << st.error().text();
    EXPECT_FALSE(terminal_running());
    struct sigaction a {};
    // With a null new action, sigaction only reads the handler in force.
    sigaction(SIGTERM, nullptr, &a);
    EXPECT_EQ(SIG_DFL, a.sa_handler) << "a failed start leaves no handler behind";

    // The same pseudo-terminal must start normally now, so the failed attempt may leave nothing
    // half started.
    st = terminal_start_on(pty.slave, pty.slave, "xterm-256color");
    EXPECT_TRUE(st) << st.error().text();
    EXPECT_TRUE(terminal_running());
    terminal_stop();
    sigaction(SIGTERM, nullptr, &a);
    EXPECT_EQ(SIG_DFL, a.sa_handler) << "stop puts the old handlers back";
}

TEST(TerminalStart, TerminfoKeysAreRead) {
    Pty pty;
    Status st = terminal_start_on(pty.slave, pty.slave, "xterm-256color");
    ASSERT_TRUE(st) << st.error().text();
    // The function takes no argument and depends on the terminal that was started, so it is called
    // before the stop.
    std::vector<KeySeq> keys = keydecode_terminfo();
    terminal_stop();
    auto has = [&](const char *bytes, uint8_t scan) {
        for (const KeySeq &k : keys)
            if (k.bytes == bytes && k.scan == scan) return true;
        return false;
    };
    // Terminfo lists xterm's cursor keys in their application form, ESC O A, although the terminal
    // sends ESC [ A in normal mode.
    EXPECT_TRUE(has("\x1bOA", 72));
    EXPECT_TRUE(has("\x1b[3~", 83));
    EXPECT_TRUE(has("\x1bOP", 59));
    EXPECT_TRUE(has("\x1b[24~", 134));
}

} // namespace
