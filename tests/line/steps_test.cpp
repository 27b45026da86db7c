// The exchange steps against a scripted controller: exact bytes on the line,
// the ESC latch, the low 7 bits, block text reception, the closing wait and
// NPort's tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/line.h"
#include "platform/video.h"
#include "port/uart.h"
#include "screen/windows.h"
#include "settings/settings.h"
#include "support/fake.h"

using namespace std::string_literals;

namespace {

// Every test runs with a scripted line on COM1 and the register addresses pointing at it. The
// settings and port variables are globals that outlive a test, so SetUp writes the settings again
// and lets NPort derive the rest; a test that changes inte relies on this for the tests after it.
struct Link : ::testing::Test {
    FakeEnv env;
    ScriptLine line;
    Xchg x;
    void SetUp() override {
        inte[0] = 0, inte[1] = 7, inte[2] = 5;
        uart_attach(0, &line);
        NPort();
    }
    // The line is a member of the fixture, so it has to be detached here, before it is destroyed
    // and the port table is left with a dangling pointer.
    void TearDown() override { uart_close_all(); }
    // ESC becomes available once the controller has nothing more to say.
    void esc_when_silent() {
        // The key depends on the input being used up, not on time, so every scripted byte is taken
        // before the abort can happen.
        env.key_when(K_ESC, [this] { return line.rx.empty(); });
    }
};

// --- Command texts -----------------------------------------------------------

struct CommandCase {
    const char *what;
    std::string com;
    std::string bytes; // on the line, CR LF included
};

TEST_F(Link, CommandTextsGoOutByteForByteWithCrLf) {
    char two[5] = {'A', 'B', ' ', ' ', 0}; // "КАТАЛОГ": entered, not cut
    char cut2[5] = {'A', 'B', 0, ' ', 0};  // refresh: cut at its first space
    char cut1[5] = {'A', 0, ' ', ' ', 0};  // one character, cut
    char four[5] = {'M', 'P', '0', '1', 0};
    // Texts with a zero byte need the s suffix, because a plain literal would end at that byte
    // when it becomes a std::string. The device field takes three characters as they stand: cut2
    // gives A, B, zero, and cut1 gives A, zero and the space left behind the cut.
    const CommandCase cases[] = {
        {"DIR MP0", cmd_dir("MP0"), "DIR,/MP0,/TY1\r\n"},
        {"DIR two chars, padded", cmd_dir(two), "DIR,/AB ,/TY1\r\n"},
        {"DIR two chars, cut: zero byte sent", cmd_dir(cut2), "DIR,/AB\0,/TY1\r\n"s},
        {"DIR one char, cut", cmd_dir(cut1), "DIR,/A\0 ,/TY1\r\n"s},
        {"DIR four chars: three used", cmd_dir(four), "DIR,/MP0,/TY1\r\n"},
        {"INPUT", cmd_input("N1", "MP0"), "COP,N1/MP0,/TY1\r\n"},
        {"INPUT empty name", cmd_input("", "MP0"), "COP,/MP0,/TY1\r\n"},
        {"OUTPUT", cmd_output("F", "MP2"), "COP,/TY1,F/MP2\r\n"},
        {"DELET full length", cmd_delet("ABCDEFGH", "MP00"), "DEL,ABCDEFGH/MP00\r\n"},
        {"DELET inner space cuts", cmd_delet("AB CD", "MP0"), "DEL,AB\r\n"},
        {"REMOV", cmd_remov("OLD", "MP1", "NEW"), "REN,OLD/MP1,NEW\r\n"},
        {"REMOV empty new name", cmd_remov("OLD", "MP1", ""), "REN,OLD/MP1,\r\n"},
        {"CREAT full length", cmd_creat("ABCDEFGH", "MP00", "1234", "5678"),
         "CRE,ABCDEFGH/MP00,1234,5678\r\n"},
        {"CREAT empty size", cmd_creat("A", "MP0", "", "10"), "CRE,A/MP0,,10\r\n"},
        {"CREAT empty count", cmd_creat("A", "MP0", "80", ""), "CRE,A/MP0,80,\r\n"},
        {"CREAT not digits", cmd_creat("A", "MP0", "x1", "?"), "CRE,A/MP0,x1,?\r\n"},
    };
    for (const CommandCase &c : cases) {
        line.tx.clear();
        SendCom(c.com);
        EXPECT_EQ(hex(line.tx), hex(c.bytes)) << c.what;
    }
    // The zero byte counts as a character: 5 for "DIR,/", 3 for the device and 5 for ",/TY1" make
    // 13. CR LF is not part of the text; SendCom adds it.
    EXPECT_EQ(cmd_dir(cut2).size(), 13u);
    // 4 for "CRE,", then 8 + 1 + 4 for name and device, and 1 + 4 twice for the two numbers, 27 in
    // all.
    EXPECT_EQ(cmd_creat("ABCDEFGH", "MP00", "1234", "5678").size(), 27u);
}

// --- RecvCh, WaitAck, WaitEnd --------------------------------------------------

TEST_F(Link, EscBeforeAckEndsTheWaitWithoutSpinning) {
    // The key is held back until the wait has blocked once, so the test covers waking from a
    // blocked wait and not just finding a key already queued.
    env.key_when(K_ESC, [this] { return env.waits >= 1; });
    EXPECT_FALSE(WaitAck(x));
    EXPECT_EQ(x.s, ESC);
    EXPECT_EQ(env.waits, 1); // blocked once, woke on the key
}

TEST_F(Link, AbortLatchesForTheRestOfTheOperation) {
    env.keys({K_ESC});
    // This call reads the ESC and leaves it in x.s. From then on the same x makes every receive
    // fail before it looks at the keyboard or the line, which the rest of the test checks with
    // both an ACK and a key on offer.
    EXPECT_EQ(RecvCh(x), -1);
    line.feed("\x06");
    env.keys({kc('a')});
    env.poll_keys();
    EXPECT_EQ(RecvCh(x), -1);
    EXPECT_FALSE(WaitAck(x));
    WaitEnd(x);
    EXPECT_EQ(line.taken, 0u); // nothing read from the line
    EXPECT_TRUE(key_queued()); // and the later key left alone
    EXPECT_EQ(env.waits, 0);
}

TEST_F(Link, OtherKeysAreSwallowed) {
    // The third-last key but one carries 27 as its scan code with a zero character, the same
    // number as the ESC character, so a test on the wrong field would abort here.
    env.keys({kc('a'), K_UP, K_F2, KeyEvent{0, 27}, K_ENTER}); // Alt+] has scan code 27
    // The acknowledgement comes once every key has been typed and read.
    bool sent = false;
    // This condition also does work: once the earlier keys have all been read it feeds the ACK,
    // and only then lets 'b' through. The sent flag keeps the bytes from being fed again each time
    // the condition is asked.
    env.key_when(kc('b'), [&] {
        if (!sent && !key_queued()) line.feed("x\x06"), sent = true;
        return sent;
    });
    EXPECT_TRUE(WaitAck(x));
    EXPECT_FALSE(key_queued());
    EXPECT_TRUE(env.script.empty());
    // x.s holds the last key read, so 'b' here shows that keys were still being taken off the
    // queue up to the acknowledgement.
    EXPECT_EQ(x.s, 'b');
}

TEST_F(Link, OnlyTheLowSevenBitsCount) {
    // 0x86 with bit 7 cleared is 0x06, the ACK.
    line.feed("\x86");
    EXPECT_TRUE(WaitAck(x));
    EXPECT_EQ(x.ch, ACK);
    // Cleared of bit 7, these are F, F, F and Z. WaitEnd passes over the F bytes and takes the
    // first other byte, so Z is consumed and ends the wait.
    line.feed("\xC6\xC6\x46\xDA"
              "rest");
    WaitEnd(x);
    EXPECT_EQ(x.ch, 'Z');
    EXPECT_EQ(line.rx.size(), 4u); // "rest" not touched
    line.rx.clear();
    line.feed("\xE1");
    EXPECT_EQ(RecvCh(x), 'a');
}

TEST_F(Link, WaitAckDropsEverythingBeforeAck) {
    // The literal is split because a hex escape runs on over hex digits, and the 'a' of "after"
    // would be read as part of \x06.
    line.feed("junk\x15\x06"
              "after");
    EXPECT_TRUE(WaitAck(x));
    // Four letters, 0x15 and the ACK make 6. The 0x15 is dropped like any other byte and does not
    // end the wait.
    EXPECT_EQ(line.taken, 6u);
}

TEST_F(Link, WaitEndEndsAtEscWhileFsKeepComing) {
    line.feed("FFF");
    esc_when_silent();
    WaitEnd(x);
    EXPECT_EQ(x.s, ESC);
    // The F bytes were taken but none of them ended the wait; only the key did, after the line
    // fell silent.
    EXPECT_EQ(line.taken, 3u);
}

TEST_F(Link, SendChWritesThenWaitsForTheTransmitter) {
    line.on_put = [this](ScriptLine &, uint8_t) {
        // The byte is on the line before anything else happens.
        EXPECT_EQ(line.tx.back(), 'Q');
    };
    SendCh('Q');
    EXPECT_EQ(line.tx, "Q");
    EXPECT_EQ(env.waits, 0);
}

// --- RecvText --------------------------------------------------------------------

const std::string ten = "0123456789";
// Wraps the content in DC2 and DC4, the bytes that open and close a block.
std::string blk(const std::string &content) {
    return "\x12" + content + "\x14";
}
// The closing block has no filler after it, since the PC neither pauses nor drops anything once
// the text has ended.
const std::string closing = blk("%");

// A line handed on, and what the PC had sent by then: "...\x13" means the
// line came between a DC3 and its DC1.
struct Handed {
    std::string line, tx;
    bool operator==(const Handed &) const = default;
};
// Lets a failed comparison print the control bytes as hex, where they would otherwise be
// invisible.
std::ostream &operator<<(std::ostream &os, const Handed &h) {
    return os << "{" << h.line << ", [" << hex(h.tx) << "]}";
}

struct TextCase {
    const char *what;
    std::string in;             // what the controller sends
    std::vector<Handed> handed; // in order
    std::string tx;             // everything the PC sends
    bool ok;                    // ended by the closing '%'
    bool esc = false;           // ESC once the controller is silent
};

TEST_F(Link, RecvTextBlocks) {
    const std::string longline(300, 'L');
    // What the PC has sent at the moment a line is handed on. Each block that carries lines and
    // leaves the text open costs one DC3 before its lines and one DC1 after them, so a line of the
    // first block sees 13, a line of the second sees 13 11 13, and a text with one such block ends
    // at 13 11.
    const std::string p1 = "\x13", p2 = "\x13\x11\x13", done1 = "\x13\x11";
    // Two '%' by the end of a block close the text, while three do not, so that case can end only
    // by ESC. In the stray byte case, Z makes the receiver drop the next ten bytes: DC2, eight '%'
    // and DC4 are exactly ten, so none of those '%' is counted. A '%' right after CR is lost in
    // the same way, as the byte after CR is taken without being looked at.
    const TextCase cases[] = {
        {"one line per block",
         blk("%N1G1\r\n") + ten + blk("N2X10\r\n") + ten + closing,
         {{"N1G1", p1}, {"N2X10", p2}},
         "\x13\x11\x13\x11",
         true},
        {"several lines in one block, one pause",
         blk("%A\r\nB\r\nC\r\n") + ten + closing,
         {{"A", p1}, {"B", p1}, {"C", p1}},
         done1,
         true},
        {"a line split over blocks",
         blk("%AB") + ten + blk("CD\r\n") + ten + closing,
         {{"ABCD", p1}},
         done1,
         true},
        {"closing '%' in the last line's block",
         blk("%A\r\n") + ten + blk("B\r\n%"),
         {{"A", p1}, {"B", done1}},
         done1,
         true},
        {"whole text in one block", blk("%A\r\nB\r\n%"), {{"A", ""}, {"B", ""}}, "", true},
        {"empty text", blk("%") + ten + closing, {}, "", true},
        {"empty text, one block", blk("%%"), {}, "", true},
        {"an empty line", blk("%\r\n") + ten + closing, {{"", p1}}, done1, true},
        {"zero bytes ignored", blk("%A\0B\r\n"s) + ten + blk("\0%"s), {{"AB", p1}}, done1, true},
        {"a line longer than 127 characters",
         blk("%" + longline + "\r\n") + ten + closing,
         {{longline, p1}},
         done1,
         true},
        {"bytes before the first '%' ignored",
         "xy\r\n" + blk("ab\r\n%C\r\n") + ten + closing,
         {{"C", p1}},
         done1,
         true},
        {"the byte after CR is dropped unseen",
         blk("%A\r%B\r\n") + ten + closing,
         {{"A", p1}, {"B", p1}},
         done1,
         true},
        {"DC4 after CR still closes the block",
         blk("%A\r") + ten + closing,
         {{"A", p1}},
         done1,
         true},
        {"DC2 inside a block is not stored",
         blk("%A\x12"
             "B\r\n") +
             ten + closing,
         {{"AB", p1}},
         done1,
         true},
        {"bit 7 cleared", blk("%\xC1\xB1\r\n") + ten + closing, {{"A1", p1}}, done1, true},
        {"a stray byte while open drops ten bytes",
         blk("%A\r\n") + ten + "Z" + "\x12%%%%%%%%\x14" + blk("B\r\n") + ten + closing,
         {{"A", p1}, {"B", p2}},
         "\x13\x11\x13\x11",
         true},
        {"abort inside a block: its line is lost",
         blk("%A\r\n") + ten +
             "\x12"
             "B\r\n",
         {{"A", p1}},
         done1,
         false,
         true},
        {"abort inside the closing block",
         blk("%A\r\n") + ten +
             "\x12"
             "B\r\n%",
         {{"A", p1}},
         done1,
         false,
         true},
        {"abort in the ten-byte drop: the line still goes",
         blk("%A\r\n") + "01234",
         {{"A", p1}},
         done1,
         false,
         true},
        {"abort before any block", "", {}, "", false, true},
        {"a third '%' reads on until ESC",
         blk("%A\r\n") + ten + blk("%%") + blk("%B\r\n"),
         {{"A", p1}},
         done1,
         false,
         true},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.what);
        line.rx.clear();
        line.tx.clear();
        // Scripted keys, queued keys and x all carry over between cases. An ESC left in any of
        // them would abort the next case before its first byte.
        env.script.clear();
        key_clear();
        x = Xchg{};
        line.feed(c.in);
        if (c.esc) esc_when_silent();
        std::vector<Handed> got;
        // Copies what has been sent at the time of the call, which is what ties each line to its
        // place between DC3 and DC1. Looking at line.tx afterwards would show only the total.
        bool ok = RecvText(x, [&](const std::string &l) { got.push_back({l, line.tx}); });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(got, c.handed);
        EXPECT_EQ(hex(line.tx), hex(c.tx));
        // Each case must use up its whole input, including the DC4 of the closing block.
        EXPECT_TRUE(line.rx.empty())
            << "left unread: " << hex(std::string(line.rx.begin(), line.rx.end()));
    }
}

// An answer that breaks the bounds ends the reception as malformed at the
// byte that breaks them: what follows stays unread, and every later receive
// of the operation fails at once.
TEST_F(Link, RecvTextEndsAMalformedAnswerAtItsBound) {
    const std::string longest(max_answer_line, 'L'), once_more = longest + "L";
    std::string full_block; // lines of a block up to exactly its bound
    const std::string ln(1023, 'B');
    // Each line takes 1023 + 2 = 1025 bytes, and lines are added as long as another one still fits
    // the bound. They are kept well below the line bound so that only the block bound can end the
    // reception.
    while (full_block.size() + ln.size() + 2 <= max_answer_block)
        full_block += ln + "\r\n";
    // All lines have the same length, so the division gives the number of lines the callback must
    // see.
    const std::size_t lines_in_full = full_block.size() / (ln.size() + 2);
    struct Case {
        const char *what;
        std::string in;
        std::size_t handed; // lines handed on
        bool malformed;
        std::string left; // unread after the end
    };
    // The split line has 3000 + 1097 = 4097 bytes, which is one too many only while
    // max_answer_line is 4096, so those two numbers must follow any change of the bound. The
    // unread rest in each malformed case fixes the exact byte at which reception stops.
    const Case cases[] = {
        {"the longest line passes", blk("%" + longest + "\r\n") + ten + closing, 1, false, ""},
        {"one byte more ends it", blk("%" + once_more + "\r\n") + ten + closing, 0, true,
         "\r\n\x14" + ten + closing},
        {"a line split over blocks counts whole",
         blk("%" + longest.substr(0, 3000)) + ten + blk(longest.substr(0, 1097)) + ten + closing, 0,
         true, "\x14" + ten + closing},
        {"an endless line without any block end", "\x12%" + once_more + "XYZ", 0, true, "XYZ"},
        {"a block of lines up to its bound passes", blk("%" + full_block) + ten + closing,
         lines_in_full, false, ""},
        {"a block past its bound ends it", blk("%" + full_block + ln + "\r\n") + ten + closing, 0,
         true, "\x14" + ten + closing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        line.rx.clear();
        line.tx.clear();
        key_clear();
        x = Xchg{};
        line.feed(c.in);
        // Only the cases that should pass get an ESC, as a way out once their input is used up. A
        // malformed answer must end by its own count, with no key to help.
        if (!c.malformed) esc_when_silent();
        std::size_t handed = 0;
        bool ok = RecvText(x, [&](const std::string &) { handed++; });
        EXPECT_EQ(ok, !c.malformed);
        EXPECT_EQ(x.malformed, c.malformed);
        EXPECT_EQ(handed, c.handed);
        EXPECT_EQ(std::string(line.rx.begin(), line.rx.end()), c.left);
        if (c.malformed) {
            // Bytes are still waiting on the line, so -1 can come only from the malformed mark in
            // x, which blocks later receives as the ESC latch does.
            EXPECT_EQ(RecvCh(x), -1);
            EXPECT_EQ(line.rx.size(), c.left.size()) << "a receive after the end read on";
        }
    }
}

TEST_F(Link, RecvTextOneLineBlockSendsExactlyDc3ThenDc1AfterTheTenBytes) {
    line.feed(blk("%N1\r\n"));
    line.feed(ten);
    line.feed(closing);
    std::string at_line;
    std::size_t taken_at_line = 0;
    // Taking both values inside the callback fixes the order: DC3 goes out, the ten bytes are
    // dropped, the line is handed on, and DC1 follows only after the callback returns. The
    // controller therefore stays paused while the line is being handled.
    ASSERT_TRUE(RecvText(x, [&](const std::string &) {
        at_line = line.tx;
        taken_at_line = line.taken;
    }));
    EXPECT_EQ(at_line, "\x13");
    // The block is DC2, '%', N, 1, CR, LF and DC4, 7 bytes.
    EXPECT_EQ(taken_at_line, 7u + 10u); // the block and the ten bytes, nothing more
    EXPECT_EQ(line.tx, "\x13\x11");
}

TEST_F(Link, RecvTextLeavesTheByteAfterTheClosingBlock) {
    // The X stands for the first byte of the closing wait. RecvText must stop at DC4 and leave it
    // for WaitEnd.
    line.feed(blk("%A\r\n") + ten + closing + "X");
    ASSERT_TRUE(RecvText(x, [](const std::string &) {}));
    ASSERT_EQ(line.rx.size(), 1u);
    EXPECT_EQ(line.rx.front(), 'X');
}

// --- ShowDone -------------------------------------------------------------------

bool screen_shows(const std::string &utf8) {
    for (int r = 0; r < SCREEN_ROWS; r++)
        if (video_row_text(r).find(utf8) != std::string::npos) return true;
    return false;
}

TEST_F(Link, ShowDoneShowsTheMessageForOneSecond) {
    bool shown = false;
    // The message is on the screen only while ShowDone pauses, so it has to be looked for from
    // inside the pause.
    env.on_pause = [&](int) { shown = screen_shows("КОМАНДА ВЫПОЛНЕНА"); };
    ShowDone(1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(env.pauses, std::vector<int>{1000});
    EXPECT_FALSE(screen_shows("КОМАНДА ВЫПОЛНЕНА"));
    // With 0 there is no pause at all: the count stays at the one from before.
    ShowDone(0);
    EXPECT_EQ(env.pauses.size(), 1u);
}

// --- NPort ------------------------------------------------------------------------

TEST_F(Link, PortTableAndUnchangedOtherwise) {
    // The rows build on each other. An index outside the table keeps the port set before it, so -1
    // after 2 stays on COM2 and 7 after 0 stays on COM1. The status address is the base plus 5,
    // for example 0x2F8 + 5 = 0x2FD.
    struct {
        int16_t index, port, nport, gdan;
    } const cases[] = {{1, 1, 0x2F8, 0x2FD}, {2, 1, 0x2F8, 0x2FD}, {-1, 1, 0x2F8, 0x2FD},
                       {0, 0, 0x3F8, 0x3FD}, {7, 0, 0x3F8, 0x3FD}, {1, 1, 0x2F8, 0x2FD}};
    for (auto c : cases) {
        inte[0] = c.index;
        NPort();
        EXPECT_EQ(port, c.port) << c.index;
        EXPECT_EQ(nport, c.nport) << c.index;
        EXPECT_EQ(gdan, c.gdan) << c.index;
    }
}

TEST_F(Link, PartSizeTableAndUnchangedOtherwise) {
    // SetUp has already applied a valid index, so the size is set to 0 by hand to show that index
    // 6 leaves it alone.
    razch = 0;
    inte[2] = 6;
    NPort();
    EXPECT_EQ(razch, 0); // no valid index applied yet
    // Order matters here too: 6 and -1 keep the 58000 of index 5, and 100 keeps the 7000 of the
    // row before it.
    struct {
        int16_t index;
        int32_t razch;
    } const cases[] = {{0, 2000},  {1, 3600},  {2, 7000},   {3, 14500}, {4, 29500},
                       {5, 58000}, {6, 58000}, {-1, 58000}, {2, 7000},  {100, 7000}};
    for (auto c : cases) {
        inte[2] = c.index;
        NPort();
        EXPECT_EQ(razch, c.razch) << c.index;
    }
}

TEST_F(Link, Com2LineIsReachedThroughItsRegisters) {
    ScriptLine line2;
    uart_attach(1, &line2);
    inte[0] = 1;
    NPort();
    EXPECT_EQ(uart_active(), &line2);
    line2.feed("\x06");
    SendCom("DEL,A/MP0");
    EXPECT_TRUE(WaitAck(x));
    EXPECT_EQ(line2.tx, "DEL,A/MP0\r\n");
    EXPECT_EQ(line.tx, "");
    // line2 is local and is gone before TearDown runs, so it must be detached here.
    uart_attach(1, nullptr);
}

TEST_F(Link, NoValidPortEverAppliedWaitsOnlyForEsc) {
    // Undoes what SetUp applied. Index 5 is not valid, so NPort leaves the zeros in place.
    port = nport = gdan = 0;
    inte[0] = 5;
    NPort();
    EXPECT_EQ(nport, 0);
    line.feed("\x06"); // on COM1, which address 0 is not
    SendCom("DIR,/MP0,/TY1");
    env.key_when(K_ESC, [this] { return env.waits >= 1; });
    EXPECT_FALSE(WaitAck(x));
    EXPECT_EQ(line.tx, "");
    EXPECT_EQ(line.taken, 0u);
    EXPECT_EQ(env.waits, 1);
}

// --- Registers of a port without a line -------------------------------------------

TEST(Registers, PortWithoutALineLooksIdle) {
    FakeEnv env;
    uart_close_all();
    // 0x60 has bits 5 and 6 set, transmitter empty, and bit 0 clear, no byte received. A sender on
    // a port without a line therefore does not wait forever, and a receiver finds nothing.
    EXPECT_EQ(inportb(0x3FD), 0x60);
    EXPECT_EQ(inportb(0x2FD), 0x60);
    EXPECT_EQ(inportb(0x3F8), 0);
    EXPECT_EQ(inportb(0x378), 0x60);
    EXPECT_EQ(inportb(0x3FB), 0x60);
    outportb(0x3F8, 'A'); // dropped, no crash
    EXPECT_EQ(uart_active(), nullptr);
    EXPECT_EQ(uart_line_at(0x3FD), nullptr);
}

TEST(Registers, LineStatusFollowsTheLine) {
    FakeEnv env;
    ScriptLine line;
    uart_attach(0, &line);
    // 0xE3 asks for 9600 baud, no parity, one stop bit and 8 data bits. The result carries the
    // line status in its high byte, the same 0x60 that the status register gives.
    EXPECT_EQ(bios_serial_init(0, 0xE3), 0x6000);
    EXPECT_EQ(uart_error(0), "");
    EXPECT_EQ(uart_line_at(0x3F8), &line);
    EXPECT_EQ(uart_line_at(0x3FD), &line);
    // Only the data and status registers lead to the line, although 0x3FB lies between them.
    EXPECT_EQ(uart_line_at(0x3FB), nullptr);
    EXPECT_EQ(inportb(0x3FD), 0x60);
    line.feed("\x80");
    // Bit 0 reports the waiting byte; reading the data register takes it and clears the bit again.
    EXPECT_EQ(inportb(0x3FD), 0x61);
    EXPECT_EQ(inportb(0x3F8), 0x80); // the register gives all eight bits
    EXPECT_EQ(inportb(0x3FD), 0x60);
    outportb(0x3FD, 1); // not the data register: ignored
    outportb(0x3F8, 0xFF);
    EXPECT_EQ(line.tx, "\xFF");
    uart_close_all();
    EXPECT_EQ(uart_line_at(0x3F8), nullptr);
}

// --- The line's own time -----------------------------------------------------------

// A scripted line that counts the drains asked of it and notes the virtual
// time of every byte written.
struct TimedLine : ScriptLine {
    FakeEnv &env;
    int drains = 0;
    std::vector<int64_t> at;
    // Keeps a reference to the environment, which must outlive the line, so the tests declare env
    // first.
    explicit TimedLine(FakeEnv &e) : env(e) {}
    void put(uint8_t b) override {
        at.push_back(env.clock_us());
        ScriptLine::put(b);
    }
    void drain() override { drains++; }
};

TEST(LineTime, TheTransmitterFreesWhenTheByteBeforeHasHadItsTenBitTimes) {
    // A byte takes ten bit times: start, eight data bits and stop. At 110 baud that is 10 / 110 s
    // = 90909 us, at 1200 baud 8333 us, and at 9600 baud 1041.7 us, rounded to 1042.
    const struct {
        uint8_t param;
        int64_t byte_us;
    } speeds[] = {{0x03, 90909}, {0x83, 8333}, {0xE3, 1042}};
    for (auto sp : speeds) {
        FakeEnv env;
        TimedLine line(env);
        uart_attach(0, &line);
        ASSERT_EQ(bios_serial_init(0, sp.param), 0x6000);
        // These tests do not use the Link fixture, so the addresses that SendCom works with are
        // set by hand instead of through NPort.
        gdan = 0x3FD, nport = 0x3F8;
        const int64_t t0 = env.clock_us(), bt = sp.byte_us;
        EXPECT_EQ(inportb(0x3FD), 0x60) << "idle";
        outportb(0x3F8, 'A');
        EXPECT_EQ(inportb(0x3FD), 0x20) << "A shifts out, the holding register is free";
        outportb(0x3F8, 'B');
        EXPECT_EQ(inportb(0x3FD), 0x00) << "B waits for A";
        // One microsecond before A has had its time nothing may have changed; at t0 + bt, B moves
        // on and the holding register frees.
        env.sleep_until_us(t0 + bt - 1);
        EXPECT_EQ(inportb(0x3FD), 0x00);
        env.sleep_until_us(t0 + bt);
        EXPECT_EQ(inportb(0x3FD), 0x20);
        env.sleep_until_us(t0 + 2 * bt);
        EXPECT_EQ(inportb(0x3FD), 0x60);

        // A command from an idle line: the first two bytes go at once, each
        // next one when the one two before it has left; nothing is drained.
        line.at.clear();
        const int64_t t1 = env.clock_us();
        SendCom("DIR,/MP0");
        ASSERT_EQ(line.at.size(), 10u);
        // Byte 0 goes to the shift register and byte 1 to the holding register, both at time 0.
        // Byte i then goes at (i - 1) byte times, so the tenth is written at 8 and finishes at 10.
        for (std::size_t i = 0; i < line.at.size(); i++)
            EXPECT_EQ(line.at[i] - t1, (i == 0 ? 0 : static_cast<int64_t>(i - 1)) * bt) << i;
        EXPECT_EQ(line.drains, 0);
        EXPECT_TRUE(env.pauses.empty());
        EXPECT_EQ(env.waits, 0) << "the transmitter is waited for without the key-or-line wait";
        WaitSent();
        EXPECT_EQ(env.clock_us() - t1, 10 * bt) << "the last byte has had its time";
        EXPECT_EQ(line.drains, 1);
        WaitSent();
        EXPECT_EQ(line.drains, 1) << "nothing sent since";
        uart_close_all();
    }
}

TEST(LineTime, ABusyLineIsDrainedBeforeItsSpeedChanges) {
    FakeEnv env;
    TimedLine line(env);
    uart_attach(0, &line);
    bios_serial_init(0, 0x83); // 1200 baud
    const int64_t t0 = env.clock_us();
    outportb(0x3F8, 'A');
    outportb(0x3F8, 'B');
    // The speed change first lets A and B finish at 1200 baud, 2 * 8333 = 16666 us, then drains
    // the line. Changing at once would cut their time short.
    bios_serial_init(0, 0xE3);
    EXPECT_EQ(line.drains, 1);
    EXPECT_EQ(env.clock_us() - t0, 2 * 8333) << "both bytes at the old speed";
    outportb(0x3F8, 'C');
    outportb(0x3F8, 'D');
    EXPECT_EQ(inportb(0x3FD), 0x00);
    env.sleep_until_us(env.clock_us() + 1042);
    EXPECT_EQ(inportb(0x3FD), 0x20) << "the new speed's byte time";
    // D is still shifting out, so the line is drained even though the speed stays the same.
    bios_serial_init(0, 0xE3);
    EXPECT_EQ(line.drains, 2);
    uart_close_all();
}

TEST(LineTime, TheTimeScaleScalesTheLineTime) {
    FakeEnv env;
    TimedLine line(env);
    uart_attach(0, &line);
    bios_serial_init(0, 0xE3);
    gdan = 0x3FD, nport = 0x3F8;
    for (double f : {0.0, 0.5}) {
        uart_set_time_scale(f);
        const int64_t t0 = env.clock_us();
        SendCom("ABCDEFGH");
        WaitSent();
        // At half scale a byte takes 1042 / 2 = 521 us, and eight letters with CR LF make ten
        // bytes, 5210 us. At scale 0 the line takes no time.
        EXPECT_EQ(env.clock_us() - t0, f == 0 ? 0 : 10 * 521) << f;
    }
    // The scale is global and survives uart_close_all, so it is put back to 1 for the tests that
    // follow.
    uart_set_time_scale(1);
    uart_close_all();
}

} // namespace
