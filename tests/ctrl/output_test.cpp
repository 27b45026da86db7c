// OUTPUT against a scripted controller: DC1 pacing, the '%' around the text,
// the echo with its pauses, the overwrite question, the disk file's text rules.
#include "ctrl_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace ctrl;

using namespace ctrltest;

namespace {

const std::string COP_OUT = "COP,/TY1,PROG/MP1";
// These four bytes carry no meaning for the sender: it drops them and waits for the DC1 that
// follows.
const std::string FOUR = "abcd";  // the four bytes after ACK
const std::string TAIL = "xFFFz"; // the byte after the closing '%', then the closing wait

// The 17-byte reply: its first byte, six dropped, ten ending in the code.
std::string reply17(const std::string &code) {
    // 1 + 6 + 5 + 5 bytes make 17, provided the code has exactly five characters, as "2  04" does.
    return "R" + std::string("stuvwx") + "abcde" + code;
}

// The controller taking a file: a DC1 for the opening '%' and after every
// line that ends with LF, then the tail after the closing '%'.
void serve_send(ScriptLine &l, const std::string &cmd, const std::vector<std::string> &sent) {
    l.step(cmd + "\r\n", S(ACK) + FOUR + S(DC1));
    l.step("%", S(DC1));
    // A last line without LF gets no step: for "A1\nB2" only "A1\n" is answered, and the closing
    // '%' follows B2 directly.
    for (const std::string &s : sent)
        if (!s.empty() && s.back() == '\n') l.step(s, S(DC1));
    l.step("%", TAIL);
}

std::string joined(const std::vector<std::string> &v) {
    std::string t;
    for (const std::string &s : v)
        t += s;
    return t;
}

// The pauses of a send: 30 ms per character, 3000 ms before the closing '%'.
std::vector<int> send_pauses(std::size_t chars, bool message = true) {
    std::vector<int> p(chars, 30);
    p.push_back(3000);
    if (message) p.push_back(1000);
    return p;
}

// Joining sent gives both the expected bytes between the '%' signs and, by its length, the number
// of 30 ms pauses.
struct FileCase {
    const char *what;
    std::string disk;              // the disk file's bytes
    std::vector<std::string> sent; // the lines as they go out
};
void PrintTo(const FileCase &c, std::ostream *os) {
    *os << c.what;
}

class OutputFile : public CtrlTest, public ::testing::WithParamInterface<FileCase> {};

// Empty rx and steps show that the sender consumed each reply byte and that the controller saw the
// whole dialogue; a lost DC1 would leave one of them filled.
TEST_P(OutputFile, SendsLinesPacedByDc1) {
    const FileCase &c = GetParam();
    write_file("PROG", c.disk);
    serve_send(line, COP_OUT, c.sent);
    // The arguments are the disk name, the device, the name on the controller, and whether the
    // operator is asked and told anything.
    EXPECT_EQ(OUTPUT("PROG", "MP1", "PROG", 1), Outcome::done) << c.what;
    EXPECT_EQ(hex(line.tx), hex(COP_OUT + "\r\n%" + joined(c.sent) + "%")) << c.what;
    EXPECT_TRUE(line.rx.empty()) << c.what;
    EXPECT_TRUE(line.steps.empty()) << c.what;
    // LF counts as a character: "N1G1\n" and "N2X10\n" give 5 + 6 = 11 pauses of 30 ms.
    EXPECT_EQ(env.pauses, send_pauses(joined(c.sent).size())) << c.what;
    EXPECT_EQ(done, 1) << c.what;
    EXPECT_EQ(list_seen, std::vector<bool>{true}) << c.what;
    EXPECT_EQ(scrlist->_wv, 0) << c.what;
}

// CR is dropped and Ctrl-Z ends the text, so C3 never goes out. The literal is split after \x1A
// because a hexadecimal escape would swallow the C and the 3 as further digits.
INSTANTIATE_TEST_SUITE_P(
    Files, OutputFile,
    ::testing::Values(FileCase{"two lines", "N1G1\nN2X10\n", {"N1G1\n", "N2X10\n"}},
                      FileCase{"empty file", "", {}},
                      FileCase{"CR LF and Ctrl-Z",
                               "A1\r\nB2\r\n\x1A"
                               "C3\r\n",
                               {"A1\n", "B2\n"}},
                      FileCase{"last line without LF", "A1\nB2", {"A1\n", "B2"}},
                      FileCase{"empty lines", "\n\nX\n", {"\n", "\n", "X\n"}}));

TEST_F(CtrlTest, OutputEchoesIntoScrlist) {
    write_file("PROG", "N1G1\nN2X10\n");
    serve_send(line, COP_OUT, {"N1G1\n", "N2X10\n"});
    OUTPUT("PROG", "MP1", "PROG", 1);
    EXPECT_EQ(rtrim(wtext(scrlist, 0)), "N1G1");
    EXPECT_EQ(rtrim(wtext(scrlist, 1)), "N2X10");
    EXPECT_EQ(rtrim(wtext(scrlist, 2)), "") << "the '%' characters are not echoed";
}

// The 100 characters fill row 0 with 78 and row 1 with the other 22, and END starts on row 2. The
// wrap exists only on the screen: the line still goes out whole, and 101 + 4 characters give 105
// pauses.
TEST_F(CtrlTest, OutputEchoWrapsAfter78Characters) {
    std::string l100;
    for (int i = 0; i < 100; i++)
        l100 += static_cast<char>('0' + i % 10);
    write_file("PROG", l100 + "\nEND\n");
    serve_send(line, COP_OUT, {l100 + "\n", "END\n"});
    OUTPUT("PROG", "MP1", "PROG", 1);
    EXPECT_EQ(wtext(scrlist, 0), l100.substr(0, 78));
    EXPECT_EQ(rtrim(wtext(scrlist, 1)), l100.substr(78));
    EXPECT_EQ(rtrim(wtext(scrlist, 2)), "END");
    EXPECT_EQ(env.pauses, send_pauses(105));
}

// The disk is searched for the first name and the command carries the third. With the last
// argument 0, neither the message pause nor the done counter appears.
TEST_F(CtrlTest, OutputControllerNameMayDiffer) {
    write_file("F1", "N1\n");
    serve_send(line, "COP,/TY1,F/MP2", {"N1\n"});
    OUTPUT("F1", "MP2", "F", 0);
    EXPECT_EQ(hex(line.tx), hex("COP,/TY1,F/MP2\r\n%N1\n%"));
    EXPECT_EQ(env.pauses, send_pauses(3, false));
    EXPECT_EQ(done, 0);
}

// The disk name is matched without regard to case, while the command keeps the spelling that was
// passed in.
TEST_F(CtrlTest, OutputFindsFileOfAnySpelling) {
    write_file("prog", "N1\n");
    serve_send(line, COP_OUT, {"N1\n"});
    OUTPUT("PROG", "MP1", "PROG", 1);
    EXPECT_EQ(hex(line.tx), hex(COP_OUT + "\r\n%N1\n%"));
}

// DC3 is read and discarded until DC1 arrives, however many come. An empty rx at the end shows
// that none was left to be mistaken for a later reply.
TEST_F(CtrlTest, OutputDc3BetweenLinesChangesNothing) {
    write_file("PROG", "N1\nN2\n");
    line.step(COP_OUT + "\r\n", S(ACK) + FOUR + S(DC3) + S(DC1));
    line.step("%", S(DC3) + S(DC1));
    line.step("N1\n", S(DC3) + S(DC3) + S(DC1));
    line.step("N2\n", S(DC1));
    line.step("%", TAIL);
    OUTPUT("PROG", "MP1", "PROG", 1);
    EXPECT_EQ(hex(line.tx), hex(COP_OUT + "\r\n%N1\nN2\n%"));
    EXPECT_TRUE(line.rx.empty());
}

struct AnswerCase {
    KeyEvent key;
    std::string sent; // the answer byte
};
// Printed in hex because one of the answers is a byte outside ASCII.
void PrintTo(const AnswerCase &c, std::ostream *os) {
    *os << hex(c.sent);
}

class OutputOverwrite : public CtrlTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(OutputOverwrite, OperatorAnswerIsSentUnchanged) {
    write_file("PROG", "N1\n");
    line.step(COP_OUT + "\r\n", S(ACK) + FOUR + S(DC1));
    line.step("%", reply17("2  04"));
    // The step waits for the line end alone, since the byte before it differs from case to case.
    line.step("\r\n", S(DC3) + S(DC1));
    line.step("N1\n", S(DC1));
    line.step("%", TAIL);
    key_on_proc(GetParam().key, " ФАЙЛ СУЩЕСТВУЕТ, ПЕРЕЗАПИСАТЬ (Д/Y):");
    // When the answer is Enter itself (code 13) the field is already closed; a second Enter would
    // stay in the script and fail the check on it.
    if (GetParam().key.ch != 13) env.keys({K_ENTER});
    OUTPUT("PROG", "MP1", "PROG", 1);
    EXPECT_EQ(hex(line.tx), hex(COP_OUT + "\r\n%" + GetParam().sent + "\r\nN1\n%"));
    EXPECT_TRUE(line.rx.empty());
    EXPECT_TRUE(env.script.empty());
    // The operator's answer adds no pause, unlike the program's own, which is preceded by 1000 ms.
    EXPECT_EQ(env.pauses, send_pauses(3));
}

// 0x84 is the capital Д of the prompt in code page 866. A bare Enter sends the space the field
// starts with. After 'n' the text still goes out, because OUTPUT passes the letter on and follows
// the controller's DC1.
INSTANTIATE_TEST_SUITE_P(Answers, OutputOverwrite,
                         ::testing::Values(AnswerCase{kc('Y'), "Y"}, AnswerCase{kc(0x84), "\x84"},
                                           AnswerCase{kc('n'), "n"}, AnswerCase{K_ENTER, " "}));

TEST_F(CtrlTest, OutputOverwriteAnsweredByProgram) {
    write_file("PROG", "N1\n");
    line.step(COP_OUT + "\r\n", S(ACK) + FOUR + S(DC1));
    line.step("%", reply17("2  04"));
    line.step("Y\r\n", S(DC1));
    line.step("N1\n", S(DC1));
    line.step("%", TAIL);
    OUTPUT("PROG", "MP1", "PROG", 0);
    EXPECT_EQ(hex(line.tx), hex(COP_OUT + "\r\n%Y\r\nN1\n%"));
    // The 1000 comes before the Y that the program sends, so it stands ahead of the pauses for the
    // characters.
    std::vector<int> p{1000};
    for (int x : send_pauses(3, false))
        p.push_back(x);
    EXPECT_EQ(env.pauses, p);
    EXPECT_EQ(proc_text(), "") << "nothing is asked";
    EXPECT_EQ(done, 0);
}

// A refusal closes the text at once, as after an empty file, and is said
// with the name and the code; the journal's row gets the code.
TEST_F(CtrlTest, OutputRefusalClosesTheTextAndIsReported) {
    write_file("PROG", "N1\n");
    line.step(COP_OUT + "\r\n", S(ACK) + FOUR + S(DC1));
    // The bytes between the reply and DC1 must be skipped, otherwise the closing '%' would be sent
    // too early or they would remain in rx.
    line.step("%", reply17("3  06") + "junk" + S(DC1));
    line.step("%", TAIL);
    // The request names ESC, but this key closes the message as well; the empty script below shows
    // that it was taken.
    key_on_proc(kc('q'),
                "   ЗАГРУЗКА УЧПУ PROG/MP1: нет такого устройства (код 3  06) Нажмите ESC");
    EXPECT_EQ(OUTPUT("PROG", "MP1", "PROG", 1), Outcome::refused);
    EXPECT_EQ(hex(line.tx), hex(COP_OUT + "\r\n%%")) << "no line of the file goes out";
    EXPECT_EQ(last_refusal(), "нет такого устройства (код 3  06)"_866);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(env.script.empty());
    EXPECT_TRUE(line.rx.empty());
}

TEST_F(CtrlTest, OutputUnknownCodeIsShownAlone) {
    write_file("PROG", "N1\n");
    line.step(COP_OUT + "\r\n", S(ACK) + FOUR + S(DC1));
    line.step("%", reply17("2  05") + S(DC1));
    line.step("%", TAIL);
    // The outcome and last_refusal carry the code even when nothing is shown, so a silent caller
    // can still learn why the file was refused.
    EXPECT_EQ(OUTPUT("PROG", "MP1", "PROG", 0), Outcome::refused) << "silent with nw 0";
    EXPECT_EQ(last_refusal(), "отказ УЧПУ, код 2  05"_866);
    EXPECT_EQ(proc_text(), "");
}

// ESC in the overwrite question: the controller's question is answered N
// and nothing more goes out; the status line says so.
TEST_F(CtrlTest, OutputEscInTheOverwriteQuestionCancels) {
    write_file("PROG", "N1\n");
    line.step(COP_OUT + "\r\n", S(ACK) + FOUR + S(DC1));
    line.step("%", reply17("2  04"));
    key_on_proc(K_ESC, " ФАЙЛ СУЩЕСТВУЕТ, ПЕРЕЗАПИСАТЬ (Д/Y):");
    EXPECT_EQ(OUTPUT("PROG", "MP1", "PROG", 1), Outcome::cancelled);
    // The N and its line end are the last bytes: unlike a refusal, a cancelled overwrite sends no
    // closing '%'.
    EXPECT_EQ(hex(line.tx), hex(COP_OUT + "\r\n%N\r\n"));
    EXPECT_EQ(proc_text(), " Отменено клавишей ESC: файл в УЧПУ не перезаписан");
    EXPECT_EQ(done, 0);
    EXPECT_EQ(aborted, 0);
}

TEST_F(CtrlTest, OutputEscBeforeAck) {
    write_file("PROG", "N1\n");
    // No step is scripted, so the ACK never comes and ESC is the only way out of the wait.
    env.keys({K_ESC});
    EXPECT_EQ(OUTPUT("PROG", "MP1", "PROG", 1), Outcome::aborted);
    EXPECT_EQ(hex(line.tx), hex(COP_OUT + "\r\n")) << "no '%' after an abort";
    EXPECT_EQ(env.pauses, (std::vector<int>{3000, 1000}));
    EXPECT_EQ(done, 0);
    EXPECT_EQ(aborted, 1);
    EXPECT_EQ(scrlist->_wv, 0);
}

TEST_F(CtrlTest, OutputEscTakesEffectAfterTheLine) {
    write_file("PROG", "N1G1\nN2X10\n");
    line.step(COP_OUT + "\r\n", S(ACK) + FOUR + S(DC1));
    line.step("%", S(DC1));
    line.step("N1G1\n", S(DC1));
    // ESC becomes available in the middle of the first line, yet the rest of it, "G1" and LF,
    // still goes out. That gives five character pauses before the 3000 and the 1000, and the
    // second line is not started.
    env.key_when(K_ESC, [&] { return line.tx.find("N1") != std::string::npos; });
    EXPECT_EQ(OUTPUT("PROG", "MP1", "PROG", 1), Outcome::aborted);
    EXPECT_EQ(hex(line.tx), hex(COP_OUT + "\r\n%N1G1\n"));
    EXPECT_EQ(env.pauses, send_pauses(5));
    EXPECT_EQ(done, 0);
    EXPECT_EQ(aborted, 1);
}

TEST_F(CtrlTest, OutputEscDuringReply) {
    write_file("PROG", "N1\n");
    line.step(COP_OUT + "\r\n", S(ACK) + FOUR + S(DC1));
    line.step("%", "R12"); // the reply stops short
    // The ACK, the four bytes and DC1 make six, so more than six taken with rx empty means that
    // "R12" has been read and the sender is waiting for the other 14 bytes.
    env.key_when(K_ESC, [&] { return line.rx.empty() && line.taken > 6; });
    EXPECT_EQ(OUTPUT("PROG", "MP1", "PROG", 1), Outcome::aborted);
    EXPECT_EQ(hex(line.tx), hex(COP_OUT + "\r\n%"));
    EXPECT_EQ(env.pauses, (std::vector<int>{3000, 1000}));
    EXPECT_EQ(aborted, 1);
}

struct OpenCase {
    const char *what;
    const char *name;
    const char *said;
};
void PrintTo(const OpenCase &c, std::ostream *os) {
    *os << c.what;
}

class OutputNotOpened : public CtrlTest, public ::testing::WithParamInterface<OpenCase> {};

// The directory and the outside file are made for each case, so "../x" names a file that exists
// and its refusal comes from the location alone. Nothing is sent because the file is opened before
// the command goes out.
TEST_P(OutputNotOpened, ReportsAndSendsNothing) {
    fs::create_directory("work");
    fs::create_directory("work/DIRNAME");
    write_file("x", "N1\n"); // exists, but outside the working directory
    fs::current_path("work");
    key_on_proc(kc('q'), std::string(GetParam().said) + "Нажмите ESC");
    EXPECT_EQ(OUTPUT(GetParam().name, "MP1", GetParam().name, 1), Outcome::failed)
        << GetParam().what;
    EXPECT_TRUE(line.tx.empty()) << GetParam().what;
    EXPECT_TRUE(env.pauses.empty()) << GetParam().what;
    EXPECT_TRUE(env.script.empty()) << GetParam().what;
    EXPECT_EQ(proc_text(), "") << GetParam().what;
    EXPECT_EQ(scrlist->_wv, 0) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Names, OutputNotOpened,
    ::testing::Values(OpenCase{"missing", "NOFILE", "   Файл NOFILE не открыт: нет такого файла "},
                      OpenCase{"a directory", "DIRNAME", "   Файл DIRNAME не открыт: это папка "},
                      OpenCase{"outside", "../x", "   Файл ../x не открыт "}));

// A FIFO with no writer would block the open: it is refused, and why is said.
TEST_F(CtrlTest, OutputRefusesAFifoAtOnce) {
    ASSERT_EQ(mkfifo("PROG", 0644), 0);
    key_on_proc(kc('q'), "   Файл PROG не открыт: это не обычный файл Нажмите ESC");
    // SIGALRM kills the process by default; the alarm(0) after the call cancels it for the tests
    // that follow.
    alarm(10); // ends the test should the open block
    EXPECT_EQ(OUTPUT("PROG", "MP1", "PROG", 1), Outcome::failed);
    alarm(0);
    EXPECT_TRUE(line.tx.empty());
    EXPECT_TRUE(env.script.empty()) << "the message was shown";
}

TEST_F(CtrlTest, OutputFailureRequestInAccent) {
    // The failure report's request stands in proc's accent colour.
    const std::string said = "   Файл NOFILE не открыт: нет такого файла ";
    key_on_proc(kc('q'), said + "Нажмите ESC");
    bool accent = false;
    // The size in code page 866 equals the number of screen columns, so it is the column where the
    // request begins; the UTF-8 size would point too far right.
    int at = static_cast<int>(cp866::from_utf8(said).size());
    // This replaces the condition of the key queued just above, so no other key may be added
    // between the two. The colours are read while the message is still up, because proc is cleared
    // once the key is taken.
    env.script.back().when = [&] {
        if (proc_text() != said + "Нажмите ESC") return false;
        accent = wattr(proc, at, 0) == proc->wcolor[ACCENT] &&
                 wattr(proc, at - 1, 0) == proc->_pn && wattr(proc, 0, 0) == proc->_pn;
        return true;
    };
    OUTPUT("NOFILE", "MP1", "NOFILE", 1);
    EXPECT_TRUE(accent);
}

} // namespace

namespace {

// A read error ends the data like the end of the file; the transfer is
// closed as usual but reported as a failure, not as done.
TEST_F(CtrlTest, OutputReadFailureIsReported) {
    if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
    // The link leads to a file that opens normally, so the failure comes at the first read, when
    // the command and the opening '%' are already on their way.
    fs::create_symlink("/proc/self/mem", "PROG"); // reading at offset 0 fails with EIO
    serve_send(line, COP_OUT, {});
    key_on_proc(kc('q'), "   Ошибка чтения файла PROG Нажмите ESC");
    EXPECT_EQ(OUTPUT("PROG", "MP1", "PROG", 1), Outcome::failed);
    // The closing '%' is sent even so, which leaves the controller with an ended text and not one
    // waiting for more.
    EXPECT_EQ(hex(line.tx), hex(COP_OUT + "\r\n%%"));
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(env.script.empty());
    EXPECT_EQ(scrlist->_wv, 0);
}

} // namespace

// Every byte sent and every pause of one OUTPUT, in order (record_sends).
std::string send_record(CtrlTest &t, int delay_index) {
    inte[3] = static_cast<int16_t>(delay_index);
    std::string rec;
    // The recorder keeps a pointer to the local rec, so it must be detached before the next pause
    // that follows this function's return.
    record_sends(t.env, t.line, &rec);
    write_file("PROG", "N1G1\nN2X10\n");
    // The target exists: the overwrite question is answered by the program.
    t.line.step(COP_OUT + "\r\n", S(ACK) + FOUR + S(DC1));
    t.line.step("%", reply17("2  04"));
    t.line.step("Y\r\n", S(DC1));
    t.line.step("N1G1\n", S(DC1));
    t.line.step("N2X10\n", S(DC1));
    t.line.step("%", TAIL);
    OUTPUT("PROG", "MP1", "PROG", 0);
    return rec;
}

TEST_F(CtrlTest, OutputPausesTheConfiguredDelayAfterEachCharacter) {
    const std::string rec30 = send_record(*this, 0);
    // Only the characters of the file are followed by the configured delay; the command, the
    // answer and the '%' signs go out without it.
    std::string want = COP_OUT + "\r\n%<1000>Y\r\n";
    for (char c : std::string("N1G1\nN2X10\n"))
        want += std::string(1, c) + "<30>";
    EXPECT_EQ(rec30, want + "<3000>%");
    // The position in this table is the value of inte[3]; index 0 was covered by the run above, so
    // the loop starts at 1.
    const int ms[6] = {30, 20, 10, 5, 2, 0};
    for (int k = 1; k < 6; k++) {
        app_reset();
        ASSERT_TRUE(app_start());
        // A fresh line drops the old traffic and the recorder's hooks on it, and clearing on_pause
        // drops the one in env. The line is then attached again, after the restart.
        line = ScriptLine{};
        env.on_pause = nullptr;
        app_com1(&line);
        EXPECT_EQ(send_record(*this, k), with_pause(rec30, 30, ms[k])) << "delay index " << k;
        EXPECT_TRUE(line.steps.empty()) << k;
    }
}

TEST_F(CtrlTest, OutputDelayOutsideItsTableIs30Ms) {
    // Valid indexes are 0 to 5, so these are the neighbours on both sides and one far beyond; each
    // falls back to the delay of index 0.
    for (int k : {-1, 6, 100}) {
        inte[3] = static_cast<int16_t>(k);
        EXPECT_EQ(CharDelay(), 30) << k;
    }
}
namespace {

// A line that never ends: a dead line ends it after the character in flight;
// ESC ends it once the line has passed 1000 characters, not only between lines.
struct HangingLine : ScriptLine {
    bool hung = false;
    bool hung_up() const override { return hung; }
};

struct EndlessLine : CtrlTest {
    HangingLine dead;
    const std::string endless = std::string(5000, 'X');

    // The base set-up runs first, then dead takes the place of the fixture's own line, so these
    // tests must look at dead.tx and not at line.tx.
    void SetUp() override {
        CtrlTest::SetUp();
        app_com1(&dead);
        write_file("PROG", endless);
        dead.step(COP_OUT + "\r\n", S(ACK) + FOUR + S(DC1));
        dead.step("%", S(DC1));
    }
    // The command has 17 characters; CR, LF and the opening '%' make 20, and what follows is the
    // text. Before that point the unsigned difference wraps to a huge number, which cannot equal
    // the 100 that on_put compares it with.
    std::size_t line_chars() const { return dead.tx.size() - (COP_OUT.size() + 3); }
};

TEST_F(EndlessLine, HangUpEndsTheSendingAtOnce) {
    dead.on_put = [this](ScriptLine &, uint8_t) {
        if (line_chars() == 100) dead.hung = true;
    };
    key_on_proc(kc('q'), "   Связь с УЧПУ потеряна, команда не выполнена Нажмите ESC");
    EXPECT_EQ(OUTPUT("PROG", "MP1", "PROG", 1), Outcome::lost);
    EXPECT_EQ(dead.tx, COP_OUT + "\r\n%" + std::string(100, 'X'));
    // Nothing is waited for on a dead line, and no box tells of an end.
    EXPECT_EQ(env.pauses, std::vector<int>(100, 30));
    EXPECT_EQ(aborted, 0);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(env.script.empty());
}

TEST_F(EndlessLine, EscEndsItOnceTheLinePassedAThousandCharacters) {
    // ESC is ready after 11 characters but is not acted on until the count exceeds 1000, which is
    // why 1001 characters go out.
    env.key_when(K_ESC, [this] { return dead.tx.size() > COP_OUT.size() + 3 + 10; });
    EXPECT_EQ(OUTPUT("PROG", "MP1", "PROG", 1), Outcome::aborted);
    EXPECT_EQ(line_chars(), 1001u) << "the character in flight goes, no more";
    // The search starts after the opening '%', at offset 20.
    EXPECT_EQ(dead.tx.find('%', COP_OUT.size() + 3), std::string::npos) << "no closing '%'";
    EXPECT_EQ(env.pauses.size(), 1001u + 2) << "the pauses: per character, 3000, the box";
    EXPECT_EQ(aborted, 1);
}

// This is the boundary case: 1000 characters do not yet exceed the limit, so the LF goes out as
// the 1001st and the line ends in the ordinary way. N2 is not sent.
TEST_F(EndlessLine, EscWaitsForTheEndOfAnOrdinaryLine) {
    write_file("PROG", std::string(1000, 'Y') + "\nN2\n");
    // The steps from SetUp were written for a text without LF; this one needs a DC1 after its line
    // end.
    dead.steps.clear();
    dead.step(COP_OUT + "\r\n", S(ACK) + FOUR + S(DC1));
    dead.step("%", S(DC1));
    dead.step("\n", S(DC1));
    env.key_when(K_ESC, [this] { return dead.tx.size() > COP_OUT.size() + 3 + 10; });
    EXPECT_EQ(OUTPUT("PROG", "MP1", "PROG", 1), Outcome::aborted);
    EXPECT_EQ(dead.tx, COP_OUT + "\r\n%" + std::string(1000, 'Y') + "\n");
}

} // namespace
