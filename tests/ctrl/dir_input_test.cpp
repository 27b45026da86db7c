// DIR and INPUT against a scripted controller: the bytes both ways, the
// windows, the disk file, the pauses.
#include <csignal>
#include <sys/resource.h>

#include "ctrl_fixture.h"

using namespace ctrl;

using namespace ctrltest;

namespace {

// Neither command carries its CR LF: serve_text and text_tx append it, and tests that script a
// step by hand add it themselves. DIR_MP0 is 13 bytes, so 15 go out on the line.
const std::string DIR_MP0 = "DIR,/MP0,/TY1";
const std::string COP_IN = "COP,PROG/MP1,/TY1";

// Two lines make serve_text send two open blocks and a closing one, so the PC sends the 15 command
// bytes and two DC3 DC1 pairs, 19 bytes in all. The tail "FFz" puts two 'F' bytes before the one
// that ends the closing wait.
TEST_F(CtrlTest, DirListsEachLineIntoScrdir) {
    serve_text(line, DIR_MP0, {"F1      12", "CIKL     3"}, "FFz");
    EXPECT_EQ(DIR("MP0", 1), Outcome::done);
    EXPECT_EQ(hex(line.tx.substr(0, 15)), "44 49 52 2C 2F 4D 50 30 2C 2F 54 59 31 0D 0A");
    EXPECT_EQ(hex(line.tx), hex(text_tx(DIR_MP0, 2)));
    EXPECT_TRUE(line.rx.empty()) << "the closing wait reads the 'F' bytes and the byte after";
    EXPECT_EQ(rtrim(wtext(scrdir, 0)), "F1      12");
    EXPECT_EQ(rtrim(wtext(scrdir, 1)), "CIKL     3");
    EXPECT_EQ(rtrim(wtext(scrdir, 2)), "");
    EXPECT_EQ(scrdir->_wv, 0) << "DIR never shows scrdir itself";
    // The fixture counts done only when the completion box is on screen during a 1000 ms pause.
    // Checking the pause list as well shows that there was no other pause.
    EXPECT_EQ(env.pauses, std::vector<int>{1000});
    EXPECT_EQ(done, 1);
    EXPECT_EQ(textwnd, nullptr);
}

// The second argument is 0 here. The listing still lands in scrdir, but there is neither a pause
// nor a completion box.
TEST_F(CtrlTest, DirAutomaticCallShowsNoMessage) {
    serve_text(line, DIR_MP0, {"F1"}, "z");
    DIR("MP0", 0);
    EXPECT_EQ(rtrim(wtext(scrdir, 0)), "F1");
    EXPECT_TRUE(env.pauses.empty());
    EXPECT_EQ(done, 0);
}

// Both members are std::string rather than C strings because one case has a zero byte inside the
// name and the command.
struct DeviceCase {
    std::string device; // the bytes of the name
    std::string command;
};
// The parameter is printed as hex so that trailing blanks and a zero byte in the name stay visible
// in a failure message.
void PrintTo(const DeviceCase &c, std::ostream *os) {
    *os << hex(c.device);
}

class DirDevice : public CtrlTest, public ::testing::WithParamInterface<DeviceCase> {};

// The name is taken by length, not up to a terminator: "MP01" loses its last character, "MP  "
// keeps one blank, and a zero as the third byte is sent as it is. The empty listing keeps DC3 and
// DC1 out of the bytes compared.
TEST_P(DirDevice, TakesExactlyThreeBytes) {
    const DeviceCase &c = GetParam();
    serve_text(line, c.command, {}, "z");
    DIR(c.device.c_str(), 1);
    EXPECT_EQ(hex(line.tx), hex(c.command + "\r\n"));
}

// The explicit lengths are needed because a string built from a plain literal would end at the
// embedded zero. The 13 is 5 for "DIR,/", 3 for the name and 5 for ",/TY1".
INSTANTIATE_TEST_SUITE_P(
    Names, DirDevice,
    ::testing::Values(DeviceCase{"MP01", "DIR,/MP0,/TY1"}, DeviceCase{"MP  ", "DIR,/MP ,/TY1"},
                      DeviceCase{std::string("MP\0", 3), std::string("DIR,/MP\0,/TY1", 13)}));

TEST_F(CtrlTest, DirEmptyDeviceLeavesScrdirCleared) {
    wprintf(scrdir, "OLD LISTING\n");
    // With no lines, serve_text puts the ACK, a block holding only "%", the closing block and the
    // tail into a single step, so nothing in the script waits for a DC1.
    serve_text(line, DIR_MP0, {}, "z");
    DIR("MP0", 1);
    EXPECT_EQ(rtrim(wtext(scrdir, 0)), "");
    EXPECT_EQ(scrdir->_cr, 0);
    EXPECT_EQ(scrdir->_wsp, 0);
    EXPECT_EQ(hex(line.tx), hex(DIR_MP0 + "\r\n")) << "no DC3 or DC1 without a line";
    EXPECT_EQ(done, 1);
}

// No step is scripted, so no ACK ever comes and only the ESC can end the wait. The key is queued
// before DIR starts, yet the whole command must still go out.
TEST_F(CtrlTest, DirEscBeforeAckIsReportedAsAborted) {
    wprintf(scrdir, "OLD LISTING\n");
    env.keys({K_ESC});
    EXPECT_EQ(DIR("MP0", 1), Outcome::aborted);
    EXPECT_EQ(hex(line.tx), hex(DIR_MP0 + "\r\n"));
    EXPECT_EQ(rtrim(wtext(scrdir, 0)), "") << "cleared before the command went out";
    EXPECT_EQ(env.pauses, std::vector<int>{1000});
    EXPECT_EQ(done, 0);
    EXPECT_EQ(aborted, 1);
}

TEST_F(CtrlTest, DirEscDuringListingKeepsLinesSoFar) {
    line.step(DIR_MP0 + "\r\n", S(ACK) + block("%L1\r\n"));
    line.step(S(DC1), S(DC2) + "L2\r\n"); // the block never closes
    // This is 17 bytes: the command with its CR LF, and one DC3 DC1 pair for the first block.
    // Waiting also for rx to be empty holds the ESC back until DIR has read all of the unfinished
    // second block; an earlier key would not test that L2 is dropped.
    std::size_t sent = text_tx(DIR_MP0, 1).size();
    env.key_when(K_ESC, [&] { return line.tx.size() == sent && line.rx.empty(); });
    EXPECT_EQ(DIR("MP0", 1), Outcome::aborted);
    EXPECT_EQ(rtrim(wtext(scrdir, 0)), "L1");
    EXPECT_EQ(rtrim(wtext(scrdir, 1)), "") << "a line of the block being received is lost";
    EXPECT_EQ(hex(line.tx), hex(text_tx(DIR_MP0, 1)));
    EXPECT_EQ(done, 0);
    EXPECT_EQ(aborted, 1);
}

// Each line ends with a line feed, so 17 lines need 18 rows. In a window of 15 the first three
// scroll away and row 0 shows LINE4.
TEST_F(CtrlTest, DirLongListingScrollsAndClips) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 16; i++)
        lines.push_back("LINE" + std::to_string(i));
    // Index 15 is the sixteenth line, so this replaces LINE16, and LINE15 is the last numbered
    // line left on screen.
    lines[15] = std::string(200, 'W'); // longer than the window and the old line buffer
    lines.push_back("LAST");
    serve_text(line, DIR_MP0, lines, "z");
    DIR("MP0", 0);
    // 17 lines in 15 rows: the window ends with the last 14 above an empty row.
    for (int r = 0; r < 12; r++)
        EXPECT_EQ(rtrim(wtext(scrdir, r)), "LINE" + std::to_string(r + 4));
    // wtext reads the full interior width by default, so this comparison also fixes the width of
    // scrdir at 43 cells.
    EXPECT_EQ(wtext(scrdir, 12), std::string(43, 'W'));
    EXPECT_EQ(rtrim(wtext(scrdir, 13)), "LAST") << "a long line still ends its row";
    EXPECT_EQ(rtrim(wtext(scrdir, 14)), "");
}

// A line without an end is a malformed answer: the operator is told (nw 1),
// nothing more is read, no completion message; INPUT keeps the lines before it.
TEST_F(CtrlTest, AnEndlessLineIsAMalformedAnswer) {
    // One character more than the limit and no CR LF, the shortest text that must be rejected as
    // endless.
    const std::string endless(max_answer_line + 1, 'A');
    const std::string shown = "   Ответ УЧПУ искажен: слишком длинная строка Нажмите ESC";
    line.step(DIR_MP0 + "\r\n", S(ACK) + "\x12%" + endless);
    // The key is held until the message is on the status line. It is 'q' although the text asks
    // for ESC, so another key must end the wait too.
    key_on_proc(kc('q'), shown);
    EXPECT_EQ(DIR("MP0", 1), Outcome::malformed);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(line.rx.empty());

    // The same answer is scripted again for a call with 0 as second argument. The outcome is still
    // malformed, but no key is scripted because no message is expected.
    line.step(DIR_MP0 + "\r\n", S(ACK) + "\x12%" + endless);
    EXPECT_EQ(DIR("MP0", 0), Outcome::malformed) << "an automatic call reports nothing";
    EXPECT_EQ(proc_text().find("Ответ"), std::string::npos);

    // Receiving lists the device first; a text cut off by the endless line
    // leaves no file.
    serve_listing(line, "MP1", {"PROG"});
    line.step(COP_IN + "\r\n", S(ACK) + block("%N1G1\r\n"));
    // The 'Z' marks where reading stops. It follows the character that breaks the limit and must
    // still be unread in rx afterwards.
    line.step(S(DC1), "\x12" + endless + "Z");
    key_on_proc(kc('q'), shown);
    EXPECT_EQ(INPUT("PROG", "MP1", 1), Outcome::malformed);
    EXPECT_EQ(dir_entries(), std::vector<std::string>{});
    EXPECT_EQ(std::string(line.rx.begin(), line.rx.end()), "Z");
    EXPECT_EQ(done, 0);
}

// --- INPUT ---

const std::string LIST_MP1 = listing_tx("MP1", 1); // the listing of MP1 holding PROG

// Every INPUT test starts from MP1's listing that holds PROG.
struct InputTest : CtrlTest {
    // The base SetUp has to run first, since it starts the program and connects the line. The
    // listing is scripted before the steps of the test body because INPUT asks for it before it
    // sends COP.
    void SetUp() override {
        CtrlTest::SetUp();
        serve_listing(line, "MP1", {"PROG"});
    }
};

// "N1G1" and "N2X10" with their CR LF take 6 and 7 bytes, which gives the 13 checked below. The PC
// sends the listing's exchange first, then COP and one DC3 DC1 pair per line.
TEST_F(InputTest, InputStoresLinesWithCrLf) {
    serve_text(line, COP_IN, {"N1G1", "N2X10"}, "");
    EXPECT_EQ(INPUT("PROG", "MP1", 1), Outcome::done);
    EXPECT_EQ(hex(line.tx), hex(LIST_MP1 + text_tx(COP_IN, 2)));
    EXPECT_TRUE(line.rx.empty());
    std::string file = read_file("PROG");
    EXPECT_EQ(file.size(), 13u);
    EXPECT_EQ(hex(file), hex("N1G1\r\nN2X10\r\n"));
    EXPECT_EQ(rtrim(wtext(scrlist, 0)), "N1G1");
    EXPECT_EQ(rtrim(wtext(scrlist, 1)), "N2X10");
    EXPECT_EQ(rtrim(wtext(scrdir, 0)), "PROG         12") << "the listing stays in view";
    EXPECT_EQ(scrlist->_wv, 0) << "hidden at the end";
    EXPECT_EQ(list_seen, std::vector<bool>{true}) << "shown while the message stands";
    EXPECT_EQ(env.pauses, (std::vector<int>{1000, 1000})) << "between the commands, the message";
}

// The top bit of each byte is dropped: 0xB1 becomes 0x31, the digit 1.
TEST_F(InputTest, InputStoresSevenBits) {
    serve_text(line, COP_IN, {"X\xB1Y"}, "");
    INPUT("PROG", "MP1", 1);
    EXPECT_EQ(hex(read_file("PROG")), hex("X1Y\r\n"));
}

// Every complete line reaches the file: several in one block, and the last
// one in the block that also closes the text.
TEST_F(InputTest, InputKeepsEveryLineOfABlock) {
    line.step(COP_IN + "\r\n", S(ACK) + block("%N1G1\r\nN2\r\n"));
    // The '%' after a complete line closes the text in the same block, so block is called with
    // open false and adds no fill bytes. This last block gets no DC3 DC1, hence the single pair
    // expected after COP.
    line.step(S(DC1), block("N3X10\r\n%", false));
    INPUT("PROG", "MP1", 1);
    EXPECT_EQ(hex(read_file("PROG")), hex("N1G1\r\nN2\r\nN3X10\r\n"));
    EXPECT_EQ(hex(line.tx), hex(LIST_MP1 + text_tx(COP_IN, 1))) << "one pause per block";
    EXPECT_EQ(rtrim(wtext(scrlist, 2)), "N3X10");
    EXPECT_EQ(done, 1);
}

// Here the '%' comes alone, so both line blocks are answered with DC3 DC1 and the closing block
// must add no empty line to the file.
TEST_F(InputTest, InputClosingPercentInItsOwnBlockLosesNothing) {
    line.step(COP_IN + "\r\n", S(ACK) + block("%N1G1\r\n"));
    line.step(S(DC1), block("N2X10\r\n"));
    line.step(S(DC1), CLOSE);
    INPUT("PROG", "MP1", 1);
    EXPECT_EQ(hex(read_file("PROG")), hex("N1G1\r\nN2X10\r\n"));
    EXPECT_TRUE(line.rx.empty());
}

// The screen shows the first 78 of the 200 characters, while the file holds all of them. The short
// line after it shows that the clipped line took only one row.
TEST_F(InputTest, InputLongLineClippedOnScreenWholeOnDisk) {
    std::string longl;
    for (int i = 0; i < 200; i++)
        longl += static_cast<char>('A' + i % 26);
    serve_text(line, COP_IN, {longl, "END"}, "");
    INPUT("PROG", "MP1", 1);
    EXPECT_EQ(read_file("PROG"), longl + "\r\nEND\r\n");
    EXPECT_EQ(wtext(scrlist, 0), longl.substr(0, 78));
    EXPECT_EQ(rtrim(wtext(scrlist, 1)), "END");
}

// Seven lines and the empty row after them need eight rows, and scrlist has six. Two lines scroll
// away, so row 0 shows N3 and row 4 shows N7.
TEST_F(InputTest, InputScrollsFromTheSixthLine) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 7; i++)
        lines.push_back("N" + std::to_string(i));
    serve_text(line, COP_IN, lines, "");
    INPUT("PROG", "MP1", 1);
    for (int r = 0; r < 5; r++)
        EXPECT_EQ(rtrim(wtext(scrlist, r)), "N" + std::to_string(r + 3));
    EXPECT_EQ(rtrim(wtext(scrlist, 5)), "");
}

TEST_F(InputTest, InputReplacesFileOfAnySpelling) {
    // The old content is longer than the new, so a file overwritten in place without being cut
    // would keep a tail and fail the comparison.
    write_file("prog", "OLD CONTENT THAT IS LONGER\r\n");
    serve_text(line, COP_IN, {"N1"}, "");
    INPUT("PROG", "MP1", 1);
    EXPECT_EQ(read_file("prog"), "N1\r\n");
    std::vector<std::string> names;
    // The folder is listed instead of testing for names, so a second file spelled PROG would show
    // up beside prog.
    for (auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"prog"}) << "one file, under its old spelling";
}

// This derives from CtrlTest, not InputTest, because the target is checked before the line is
// used: not even the DIR command goes out, so there is no listing to script.
TEST_F(CtrlTest, InputFileNotOpenedReportsAndSendsNothing) {
    fs::create_directory("PROG"); // cannot be replaced
    key_on_proc(kc('x'), "   Файл PROG не открыт: это папка Нажмите ESC");
    EXPECT_EQ(INPUT("PROG", "MP1", 1), Outcome::failed);
    EXPECT_TRUE(line.tx.empty());
    EXPECT_TRUE(env.pauses.empty());
    EXPECT_EQ(proc_text(), "") << "cleared after the key";
    EXPECT_EQ(scrlist->_wv, 0);
    // An empty script means the held key was taken, and so that the message really appeared.
    EXPECT_TRUE(env.script.empty());
}

TEST_F(CtrlTest, InputRefusesNameOutsideWorkingDirectory) {
    fs::create_directory("work");
    // Working one folder down keeps "../x" inside the scratch directory, where the test can look
    // for a file written by mistake.
    fs::current_path("work");
    key_on_proc(kc('x'), "   Файл ../x не открыт Нажмите ESC");
    INPUT("../x", "MP1", 1);
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_TRUE(line.tx.empty());
    EXPECT_TRUE(env.script.empty());
}

// The controller's refusals leave no PC file, and a file of that name that
// was there stays as it was: a name the listing lacks is not asked for, a
// refusal text that comes all the same is no file.
struct Refusal {
    const char *what;
    std::vector<std::string> listed; // the names MP1 lists
    std::vector<std::string> text;   // what COP,PROG brings; none: COP is not sent
    std::string said;                // the status line
};

void PrintTo(const Refusal &r, std::ostream *os) {
    *os << r.what;
}

class InputRefusal : public CtrlTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(InputRefusal, LeavesThePcFileAsItWas) {
    const Refusal &r = GetParam();
    for (bool before : {false, true}) {
        SCOPED_TRACE(before ? "an older PROG" : "no PROG");
        if (before) write_file("PROG", "OLD\r\n");
        // Both passes share one line and tx keeps growing, so each pass compares only the bytes
        // sent after this point.
        std::size_t sent = line.tx.size();
        serve_listing(line, "MP1", r.listed);
        if (!r.text.empty()) serve_text(line, COP_IN, r.text, "");
        key_on_proc(kc('x'), r.said + "Нажмите ESC");
        EXPECT_EQ(INPUT("PROG", "MP1", 1), Outcome::refused);
        // A refusal text arrives in blocks like a file and is acknowledged like one, so COP is
        // followed by one DC3 DC1 pair per text line. When the listing lacks the name, nothing
        // follows the DIR exchange.
        EXPECT_EQ(hex(line.tx.substr(sent)),
                  hex(listing_tx("MP1", r.listed.size()) +
                      (r.text.empty() ? "" : text_tx(COP_IN, r.text.size()))));
        EXPECT_EQ(dir_entries(),
                  before ? std::vector<std::string>{"PROG"} : std::vector<std::string>{})
            << "no staging file left";
        if (before) {
            EXPECT_EQ(read_file("PROG"), "OLD\r\n");
        }
        EXPECT_EQ(done, 0);
        EXPECT_TRUE(env.script.empty());
    }
}

// NotListed includes "PROGRAM" so that a listed name which merely begins with PROG is not taken
// for it. GoneSinceTheListing passes the listing check and is refused only by the text that COP
// brings.
INSTANTIATE_TEST_SUITE_P(
    Receiving, InputRefusal,
    ::testing::Values(
        Refusal{"NotListed",
                {"OTHER", "PROGRAM"},
                {},
                "   ВЫВОД ИЗ УЧПУ PROG/MP1: файла нет в каталоге УЧПУ "},
        Refusal{"EmptyDevice", {}, {}, "   ВЫВОД ИЗ УЧПУ PROG/MP1: файла нет в каталоге УЧПУ "},
        Refusal{"GoneSinceTheListing",
                {"PROG"},
                {"FILE PROG/MP1 NOT FOUND"},
                "ВЫВОД ИЗ УЧПУ PROG/MP1: нет такого файла: FILE PROG/MP1 NOT FOUND "}),
    [](const auto &info) { return std::string(info.param.what); });

// The controller answers DIR for an unknown device with one line of text in the place of a
// listing. INPUT must recognise it as a refusal and stop there, without sending COP.
TEST_F(CtrlTest, InputFromADeviceThatDoesNotExist) {
    serve_text(line, "DIR,/MP9,/TY1", {"NO DEVICE MP9"}, "z");
    key_on_proc(kc('x'),
                "   ВЫВОД ИЗ УЧПУ PROG/MP9: нет такого устройства: NO DEVICE MP9 Нажмите ESC");
    EXPECT_EQ(INPUT("PROG", "MP9", 1), Outcome::refused);
    EXPECT_EQ(hex(line.tx), hex(listing_tx("MP9", 1)));
    EXPECT_EQ(dir_entries(), std::vector<std::string>{});
    EXPECT_EQ(last_refusal(), "нет такого устройства: NO DEVICE MP9"_866);
}

TEST_F(InputTest, InputEscBeforeAckKeepsTheOlderFile) {
    write_file("PROG", "OLD\r\n");
    // The ESC waits until the listing is over and COP has gone out in full, 17 and 19 bytes. A key
    // pressed sooner would abort the listing instead.
    env.key_when(K_ESC, [&] { return line.tx.size() == (LIST_MP1 + COP_IN + "\r\n").size(); });
    EXPECT_EQ(INPUT("PROG", "MP1", 1), Outcome::aborted);
    EXPECT_EQ(hex(line.tx), hex(LIST_MP1 + COP_IN + "\r\n"));
    EXPECT_EQ(read_file("PROG"), "OLD\r\n");
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"PROG"});
    EXPECT_EQ(rtrim(wtext(scrlist, 0)), "");
    EXPECT_EQ(done, 0);
    EXPECT_EQ(aborted, 1);
}

// No step answers DIR, so the ESC falls in the first wait of INPUT and tx must hold the DIR
// command alone.
TEST_F(CtrlTest, InputEscDuringTheListingSendsNoCopy) {
    env.keys({K_ESC});
    EXPECT_EQ(INPUT("PROG", "MP1", 1), Outcome::aborted);
    EXPECT_EQ(hex(line.tx), hex("DIR,/MP1,/TY1\r\n"));
    EXPECT_EQ(dir_entries(), std::vector<std::string>{});
    EXPECT_EQ(aborted, 1);
}

TEST_F(InputTest, InputEscDuringTransferWritesNothing) {
    line.step(COP_IN + "\r\n", S(ACK) + block("%N1G1\r\n"));
    // The second block is complete and gets its DC3 DC1; the third starts at once but never ends.
    // The key condition counts both pairs, so two whole lines have arrived when ESC comes, and
    // still no file may appear.
    line.step(S(DC1), block("N2X10\r\n") + S(DC2) + "N3"); // the third block stalls
    env.key_when(K_ESC, [&] { return line.tx.size() == (LIST_MP1 + text_tx(COP_IN, 2)).size(); });
    EXPECT_EQ(INPUT("PROG", "MP1", 1), Outcome::aborted);
    EXPECT_EQ(dir_entries(), std::vector<std::string>{}) << "no file from a text cut short";
    EXPECT_EQ(done, 0);
    EXPECT_EQ(aborted, 1);
    EXPECT_EQ(scrlist->_wv, 0);
}

// A failed write ends in a failure report, never in the completion message;
// nothing of the text is left.
TEST_F(InputTest, InputWriteFailureIsReported) {
    rlimit old_lim{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_lim), 0);
    // Going over the file size limit raises SIGXFSZ, which by default kills the process. With the
    // signal ignored, the write returns an error that INPUT can report.
    auto old_sig = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_lim;
    // Only the soft limit is lowered, so the process can raise it again afterwards. The first line
    // takes 6 bytes and the second would bring the file to 13. The older PROG, written below under
    // the same limit, has only 5.
    lim.rlim_cur = 8; // room for "N1G1\r\n", not for the next line
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);

    write_file("PROG", "OLD\r\n");
    serve_text(line, COP_IN, {"N1G1", "N2X10", "N3"}, "");
    key_on_proc(kc('x'), "   Ошибка записи файла PROG Нажмите ESC");
    EXPECT_EQ(INPUT("PROG", "MP1", 1), Outcome::failed);

    // The limit and the signal handling belong to the whole process, so they are restored before
    // the remaining checks and before other tests write files.
    setrlimit(RLIMIT_FSIZE, &old_lim);
    std::signal(SIGXFSZ, old_sig);
    EXPECT_EQ(read_file("PROG"), "OLD\r\n");
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"PROG"});
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(env.script.empty());
    EXPECT_EQ(hex(line.tx), hex(LIST_MP1 + text_tx(COP_IN, 3)))
        << "the transfer is still received to its end";
    EXPECT_EQ(rtrim(wtext(scrlist, 2)), "N3");
    EXPECT_EQ(scrlist->_wv, 0);
    EXPECT_EQ(proc_text(), "");
}

TEST_F(InputTest, InputDiskFullIsReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The link leads to a character device, and the message expected is that PROG is no regular
    // file. The case therefore covers a refusal to open the target, not a write that fails
    // halfway.
    fs::create_symlink("/dev/full", "PROG");
    key_on_proc(kc('x'), "   Файл PROG не открыт: это не обычный файл Нажмите ESC");
    EXPECT_EQ(INPUT("PROG", "MP1", 1), Outcome::failed);
    EXPECT_EQ(done, 0);
}

} // namespace

namespace {

// Cyrillic names typed in the program become UTF-8 on disk; ВАЛ then вал
// received from the controller is one file, under its first spelling.
TEST_F(CtrlTest, InputCyrillicNamesAreOneFileInUtf8WhateverTheCase) {
    // Both rounds are scripted up front and used in order. Each COP carries the name in the case
    // it was asked for; only the file on disk keeps its first spelling.
    serve_listing(line, "MP1", {"ВАЛ"_866});
    serve_text(line, cp866::from_utf8("COP,ВАЛ/MP1,/TY1"), {"N1"}, "");
    serve_listing(line, "MP1", {"вал"_866});
    serve_text(line, cp866::from_utf8("COP,вал/MP1,/TY1"), {"N2"}, "");
    EXPECT_EQ(INPUT("ВАЛ"_866, "MP1", 1), Outcome::done);
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"ВАЛ"});
    EXPECT_EQ(INPUT("вал"_866, "MP1", 1), Outcome::done);
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"ВАЛ"});
    EXPECT_EQ(read_file("ВАЛ"), "N2\r\n");
    EXPECT_EQ(done, 2);
}

// A file named in code page 866 bytes, as the program wrote names before, is
// still the file of that name.
TEST_F(CtrlTest, InputFindsAFileNamedInCodePage866Bytes) {
    write_file(std::string("\x82\x80\x8B"), "OLD\r\n"); // ВАЛ in code page 866
    serve_listing(line, "MP1", {"вал"_866});
    serve_text(line, cp866::from_utf8("COP,вал/MP1,/TY1"), {"N2"}, "");
    EXPECT_EQ(INPUT("вал"_866, "MP1", 1), Outcome::done);
    // The old file keeps its three name bytes: it is matched ignoring case and refilled, neither
    // renamed to UTF-8 nor joined by a second file.
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"\x82\x80\x8B"});
    EXPECT_EQ(read_file(std::string("\x82\x80\x8B")), "N2\r\n");
}

} // namespace
