// The work menu's items with scripted keys: the prompts and fields, the entry
// buffers, and the operations each item runs (the window and the keys it
// shares with the processing menu: tests/pulldown).
#include "ctrl_fixture.h"

using namespace ctrltest;

namespace {

// Builds the answer to DEL, REN and CRE that follows the ACK: a line naming F1, seven filler
// bytes, then the five-character code, such as "2  02". The line says F1 even where the command
// was about PROG or AB, and the messages expected there still carry the typed name.
std::string reply(const std::string &code) {
    return "FILE F1\r\n"
           "x"
           "abcdef" +
           code;
}

using WorkMenu = CtrlTest;

// One field: the prompt shown before the first key, what is typed, the
// status line just before Enter.
struct Field {
    std::string prompt;
    std::string typed;
    std::string shown;
};

// Script keys for a run of fields: each field's first key waits for its
// prompt, Enter waits for the field to show what was typed.
void enter_fields(CtrlTest &t, const std::vector<Field> &fields) {
    for (const Field &f : fields) {
        // Code page 866 has one byte per character, so each byte becomes one key; in UTF-8 a
        // Cyrillic letter would give two.
        std::string keys = cp866::from_utf8(f.typed);
        // With nothing typed there is no first key to wait for the prompt, so Enter waits for it
        // instead and the field keeps its contents.
        if (keys.empty()) {
            t.key_on_proc(K_ENTER, f.prompt);
            continue;
        }
        // The cast keeps bytes above 0x7F, the Cyrillic letters, from turning negative where char
        // is signed.
        t.key_on_proc(kc(static_cast<uint8_t>(keys[0])), f.prompt);
        // The middle keys carry no condition: they are queued behind the first one, which has
        // already waited for the field to open.
        for (size_t i = 1; i < keys.size(); i++)
            t.env.keys({kc(static_cast<uint8_t>(keys[i]))});
        t.key_on_proc(K_ENTER, f.shown);
    }
}

// ESC for the menu, once the script has run out and the menu is back.
void leave_when_done(CtrlTest &t) {
    // The condition is evaluated later, while Rabchpu runs, so the fixture captured by reference
    // has to outlive that call. Waiting for the steps and the received bytes to run out keeps this
    // ESC from reaching an operation still in progress, where it would abort it.
    t.env.key_when(K_ESC, [&t] {
        return t.line.steps.empty() && t.line.rx.empty() && rabchpu && rabchpu->_wv == 1;
    });
}

// Items count from zero at the top, so this works only right after the menu opens with its
// highlight on the first item. Item 3 is three downs and Enter.
void go_to(CtrlTest &t, int item) {
    for (int i = 0; i < item; i++)
        t.env.keys({K_DOWN});
    t.env.keys({K_ENTER});
}

const Field FILE_F1{" Имя файла:", "F1", " Имя файла: F1"};
const Field DEV_MP2{" Имя устройства:", "MP2", " Имя устройства: MP2"};
const std::string DIR_MP2 = "DIR,/MP2,/TY1";

// The controller is a function because the table is built before a fixture exists; the test body
// calls it with its own line. tx and pauses hold the complete expected traffic and waits,
// including those of the refresh that follows items 2 to 5.
struct ItemCase {
    const char *what;
    int item;
    std::vector<Field> fields;
    std::function<void(ScriptLine &)> controller;
    std::string tx;
    std::vector<int> pauses;
};

// GoogleTest finds this overload by argument type and prints the label instead of the raw bytes of
// the struct.
void PrintTo(const ItemCase &c, std::ostream *os) {
    *os << c.what;
}

class WorkMenuItem : public CtrlTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(WorkMenuItem, PromptsThenRunsTheOperation) {
    const ItemCase &c = GetParam();
    // Only the send case reads this file. Its three characters, the LF included, are the 3 passed
    // to sent_pauses.
    write_file("F1", "N1\n");
    c.controller(line);
    go_to(*this, c.item);
    enter_fields(*this, c.fields);
    leave_when_done(*this);
    // 27 is the code of ESC, the key that closed the menu.
    EXPECT_EQ(Rabchpu(), 27);
    // Both sides go through hex so that control bytes can be read in a failure message.
    EXPECT_EQ(hex(line.tx), hex(c.tx));
    EXPECT_EQ(env.pauses, c.pauses);
    EXPECT_TRUE(env.script.empty());
    // An assertion that stops the test, because the next check indexes the first element.
    ASSERT_EQ(proc_seen.size(), 1u);
    EXPECT_EQ(proc_seen[0], c.fields.back().shown) << "the last prompt stays while it runs";
    // Items 2 to 5 change the controller's directory, so the menu reads it again afterwards into
    // scrdir without showing the window.
    if (c.item >= 2) {
        EXPECT_EQ(rtrim(wtext(scrdir, 0)), "F1") << "the refreshed listing";
        EXPECT_EQ(scrdir->_wv, 0) << "written while hidden";
    }
}

// Each sent character costs 30 ms, the closing '%' is preceded by 3000 and the message takes 1000.
// The last 3000 also ends the delete, rename and create cases, which refresh the listing too. For
// "N1\n" the result is 30, 30, 30, 3000, 1000, 3000.
std::vector<int> sent_pauses(int chars) {
    std::vector<int> p(chars, 30);
    p.insert(p.end(), {3000, 1000, 3000});
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Items, WorkMenuItem,
    ::testing::Values(
        ItemCase{"receive",
                 1,
                 {FILE_F1, DEV_MP2},
                 [](ScriptLine &l) {
                     // Receiving asks for the device's listing before it copies the file, so the
                     // listing has to be scripted first.
                     serve_listing(l, "MP2", {"F1"});
                     serve_text(l, "COP,F1/MP2,/TY1", {"N7"}, "");
                 },
                 listing_tx("MP2", 1) + text_tx("COP,F1/MP2,/TY1", 1),
                 {1000, 1000}},
        ItemCase{"send",
                 2,
                 {FILE_F1, DEV_MP2},
                 [](ScriptLine &l) {
                     // Steps are matched in order, which is why '%' can stand twice: the first one
                     // opens the text and is answered by DC1, the second closes it and gets the
                     // tail ending in z.
                     l.step("COP,/TY1,F1/MP2\r\n", S(ACK) + "abcd" + S(DC1));
                     l.step("%", S(DC1));
                     l.step("N1\n", S(DC1));
                     l.step("%", "xFz");
                     serve_text(l, DIR_MP2, {"F1"}, "z");
                 },
                 "COP,/TY1,F1/MP2\r\n%N1\n%" + text_tx(DIR_MP2, 1),
                 sent_pauses(3)},
        ItemCase{"delete",
                 3,
                 {FILE_F1,
                  DEV_MP2,
                  {" УДАЛИТЬ ФАЙЛ F1/MP2 (Y/N):", "Y", " УДАЛИТЬ ФАЙЛ F1/MP2 (Y/N): Y"}},
                 [](ScriptLine &l) {
                     // Code "2  02" makes the controller wait for a confirmation, hence the third
                     // field. The "Y\r\n" that answers it shows up in tx but needs no step, since
                     // nothing is sent back before the DIR command.
                     l.step("DEL,F1/MP2\r\n", S(ACK) + reply("2  02"));
                     serve_text(l, DIR_MP2, {"F1"}, "z");
                 },
                 "DEL,F1/MP2\r\nY\r\n" + text_tx(DIR_MP2, 1),
                 {1000, 1000, 3000}},
        ItemCase{"rename",
                 4,
                 {FILE_F1, {" Имя нового файла:", "F2", " Имя нового файла: F2"}, DEV_MP2},
                 [](ScriptLine &l) {
                     // REN carries the device only with the old name, although the operator is
                     // asked for the device last.
                     l.step("REN,F1/MP2,F2\r\n", S(ACK) + reply("0  00"));
                     serve_text(l, DIR_MP2, {"F1"}, "z");
                 },
                 "REN,F1/MP2,F2\r\n" + text_tx(DIR_MP2, 1),
                 {1000, 3000}},
        ItemCase{"create",
                 5,
                 {FILE_F1,
                  DEV_MP2,
                  {" Размер строки:", "80", " Размер строки:80"},
                  {" Количество строк:", "100", " Количество строк:100"}},
                 [](ScriptLine &l) {
                     l.step("CRE,F1/MP2,80,100\r\n", S(ACK) + reply("0  00"));
                     serve_text(l, DIR_MP2, {"F1"}, "z");
                 },
                 "CRE,F1/MP2,80,100\r\n" + text_tx(DIR_MP2, 1),
                 {1000, 3000}}));

TEST_F(WorkMenu, DirectoryItemShowsScrdirAndSpaceHidesIt) {
    serve_text(line, "DIR,/MP ,/TY1", {"F1"}, "z"); // two characters: the third is a space
    go_to(*this, 0);
    enter_fields(*this, {{" Имя устройства:", "MP", " Имя устройства: MP"}});
    bool shown = false;
    // The key is released without looking at scrdir, so a listing that failed to appear is
    // reported by the check on shown below and does not leave the script waiting.
    env.key_when(K_SPACE, [&] {
        shown = scrdir->_wv == 1 && scrd == 1 && line.steps.empty() && rabchpu->_wv == 1;
        return line.steps.empty() && rabchpu->_wv == 1;
    });
    env.keys({K_ESC});
    EXPECT_EQ(Rabchpu(), 27);
    EXPECT_EQ(hex(line.tx), hex(text_tx("DIR,/MP ,/TY1", 1)));
    EXPECT_TRUE(shown);
    EXPECT_EQ(scrdir->_wv, 0) << "the first space hides it";
    EXPECT_EQ(scrd, 0);
    EXPECT_EQ(proc_seen, std::vector<std::string>{""}) << "proc cleared before the listing";
    EXPECT_EQ(rtrim(wtext(scrdir, 0)), "F1");
    EXPECT_EQ(env.pauses, std::vector<int>{1000});
}

// Sending turns the first space of the device name into a zero, and the refresh then uses the same
// three-character buffer. "MP " therefore goes out as "MP" and a zero byte, whereas the directory
// item, which cuts nothing, sends the space.
TEST_F(WorkMenu, RefreshTakesTheCutDeviceName) {
    write_file("F1", "");
    line.step("COP,/TY1,F1/MP\r\n", S(ACK) + "abcd" + S(DC1));
    line.step("%", S(DC1));
    line.step("%", "xz");
    // The explicit length of 13 is needed because a string built from the bare literal would stop
    // at the zero byte.
    serve_text(line, std::string("DIR,/MP\0,/TY1", 13), {}, "z");
    go_to(*this, 2);
    enter_fields(*this, {FILE_F1, {" Имя устройства:", "MP", " Имя устройства: MP"}});
    leave_when_done(*this);
    EXPECT_EQ(Rabchpu(), 27);
    EXPECT_EQ(hex(line.tx), hex("COP,/TY1,F1/MP\r\n%%" + std::string("DIR,/MP\0,/TY1\r\n", 15)));
}

TEST_F(WorkMenu, EntriesKeptWithinAnOpeningAndResetAtTheNext) {
    serve_listing(line, "MP1", {"PROG"});
    serve_text(line, "COP,PROG/MP1,/TY1", {"N1"}, "");
    // Code "3  01" is reported as a missing file, and the listing is still refreshed after the
    // report.
    line.step("DEL,PROG/MP1\r\n", S(ACK) + reply("3  01"));
    serve_text(line, "DIR,/MP1,/TY1", {}, "z");
    go_to(*this, 1);
    enter_fields(*this, {{" Имя файла:", "PROG", " Имя файла: PROG"},
                         {" Имя устройства:", "MP1", " Имя устройства: MP1"}});
    // Enter at once keeps what was typed before.
    env.key_when(K_DOWN, [&] { return line.steps.size() == 2 && rabchpu->_wv == 1; });
    env.keys({K_DOWN, K_ENTER});
    key_on_proc(K_ENTER, " Имя файла: PROG");
    key_on_proc(K_ENTER, " Имя устройства: MP1");
    key_on_proc(kc('x'), "   УДАЛЕНИЕ PROG/MP1: нет такого файла (код 3  01) Нажмите ESC");
    leave_when_done(*this);
    EXPECT_EQ(Rabchpu(), 27);
    EXPECT_EQ(hex(line.tx), hex(listing_tx("MP1", 1) + text_tx("COP,PROG/MP1,/TY1", 1) +
                                "DEL,PROG/MP1\r\n" + text_tx("DIR,/MP1,/TY1", 0)));

    // A new opening starts from spaces.
    line.tx.clear();
    // mark goes back to zero together with the emptied tx, so that the second opening is matched
    // from its own first byte.
    line.mark = 0;
    line.step("DEL,/\r\n", S(ACK) + reply("3  01"));
    // An untouched device field is three spaces. Cutting at the first one leaves a zero and two
    // spaces, which the refresh sends as they are.
    serve_text(line, std::string("DIR,/\0  ,/TY1", 13), {}, "z"); // the cut name: a zero first
    go_to(*this, 3);
    key_on_proc(K_ENTER, " Имя файла:");
    key_on_proc(K_ENTER, " Имя устройства:");
    key_on_proc(kc('x'), "   УДАЛЕНИЕ /: нет такого файла (код 3  01) Нажмите ESC");
    leave_when_done(*this);
    EXPECT_EQ(Rabchpu(), 27);
    EXPECT_EQ(hex(line.tx.substr(0, 7)), hex("DEL,/\r\n"));
    // The deletion command takes seven bytes, so the directory command starts at offset 7.
    EXPECT_EQ(hex(line.tx.substr(7, 13)), hex(std::string("DIR,/\0  ,/TY1", 13)));
}

TEST_F(WorkMenu, EntriesCutAtTheirFirstSpace) {
    line.step("DEL,AB/M\r\n", S(ACK) + reply("2  07"));
    // The literal is split because "\01" would be read as a single octal escape and not as a zero
    // followed by the digit 1.
    serve_text(line, std::string("DIR,/M\0", 7) + "1,/TY1", {}, "z"); // "M", zero, "1 " left
    go_to(*this, 3);
    // The field shows the whole entry; the cut is made only when the command is built, so "AB CD"
    // and "M 1" become AB/M.
    enter_fields(*this, {{" Имя файла:", "AB CD", " Имя файла: AB CD"},
                         {" Имя устройства:", "M 1", " Имя устройства: M 1"}});
    key_on_proc(kc('x'), "   УДАЛЕНИЕ AB/M: отказ УЧПУ, код 2  07 Нажмите ESC");
    leave_when_done(*this);
    EXPECT_EQ(Rabchpu(), 27);
    EXPECT_EQ(hex(line.tx.substr(0, 10)), hex("DEL,AB/M\r\n"));
}

// ESC in any field of an item cancels it: nothing goes to the controller,
// no refresh follows, and the status line says so.
struct EscCase {
    const char *what;
    int item;
    std::vector<Field> before; // the fields filled before the one left with ESC
    std::string prompt;        // the field left with ESC
};
void PrintTo(const EscCase &c, std::ostream *os) {
    *os << c.what;
}

class WorkMenuEsc : public CtrlTest, public ::testing::WithParamInterface<EscCase> {};

TEST_P(WorkMenuEsc, CancelsTheItem) {
    const EscCase &c = GetParam();
    write_file("F1", "N1\n");
    go_to(*this, c.item);
    enter_fields(*this, c.before);
    // A letter goes in first, so ESC is tried on a field that already holds input.
    key_on_proc(kc('X'), c.prompt);
    env.keys({K_ESC});
    leave_when_done(*this);
    EXPECT_EQ(Rabchpu(), 27);
    EXPECT_EQ(line.tx, "") << "nothing sent";
    EXPECT_TRUE(env.pauses.empty());
    // Neither counter may move: a cancelled item is not a finished operation and not an aborted
    // one either.
    EXPECT_EQ(done + aborted, 0);
    EXPECT_EQ(proc_text(), " Отменено клавишей ESC: в УЧПУ ничего не передано");
    EXPECT_TRUE(env.script.empty());
}

// The label becomes part of the test's name here, so it must be unique and contain no spaces.
INSTANTIATE_TEST_SUITE_P(
    Fields, WorkMenuEsc,
    ::testing::Values(EscCase{"Directory", 0, {}, " Имя устройства:"},
                      EscCase{"ReceiveFile", 1, {}, " Имя файла:"},
                      EscCase{"SendDevice", 2, {FILE_F1}, " Имя устройства:"},
                      EscCase{"DeleteDevice", 3, {FILE_F1}, " Имя устройства:"},
                      EscCase{"RenameNewName", 4, {FILE_F1}, " Имя нового файла:"},
                      EscCase{"CreateLineCount",
                              5,
                              {FILE_F1, DEV_MP2, {" Размер строки:", "80", " Размер строки:80"}},
                              " Количество строк:"}),
    [](const auto &info) { return std::string(info.param.what); });

// Letters typed in the menu are letters: H, P, K and M do not move it, so a
// name typed after a report has been answered reaches no item.
TEST_F(WorkMenu, LettersDoNotMoveTheMenu) {
    bool shown = false, first_lit = false;
    // On a PC keyboard the arrow keys have scan codes 72, 80, 75 and 77, which are also the
    // character codes of H, P, K and M. Code that looked at the number alone would confuse the
    // two.
    env.keys({kc('P'), kc('H'), kc('K'), kc('M'), kc('p')});
    env.key_when(K_ESC, after_keys([&] {
                     shown = rabchpu->_wv == 1;
                     // wattr takes the column before the row: the first item must be lit and the
                     // second must not.
                     first_lit = wattr(rabchpu, 2, 0) == rabchpu->wcolor[ACCENT] &&
                                 wattr(rabchpu, 2, 1) != rabchpu->wcolor[ACCENT];
                 }));
    EXPECT_EQ(Rabchpu(), 27);
    EXPECT_TRUE(shown) << "K and M did not leave the menu";
    EXPECT_TRUE(first_lit) << "P and H did not move the highlight";
    EXPECT_EQ(line.tx, "");
}

// No file is written to disk here, since a deletion concerns only the controller's copy. The
// listing that comes back is empty, so the refresh acknowledges no lines.
TEST_F(WorkMenu, DeletionQuestionAskedFromTheMenu) {
    line.step("DEL,F1/MP2\r\n", S(ACK) + reply("2  02"));
    serve_text(line, DIR_MP2, {}, "z");
    go_to(*this, 3);
    enter_fields(*this, {FILE_F1, DEV_MP2});
    key_on_proc(kc('Y'), " УДАЛИТЬ ФАЙЛ F1/MP2 (Y/N):");
    env.keys({K_ENTER});
    leave_when_done(*this);
    EXPECT_EQ(Rabchpu(), 27);
    EXPECT_EQ(hex(line.tx), hex("DEL,F1/MP2\r\nY\r\n" + text_tx(DIR_MP2, 0)));
    EXPECT_EQ(env.pauses, (std::vector<int>{1000, 1000, 3000}));
    EXPECT_EQ(proc_text(), " УДАЛИТЬ ФАЙЛ F1/MP2 (Y/N): Y");
}

} // namespace

namespace {

// A file made in the shell under a Cyrillic UTF-8 name is sent by typing its
// name, in either case; the command carries the name as typed, code page 866.
TEST_F(WorkMenu, ACyrillicFileFromTheShellIsSentByItsTypedName) {
    write_file("ДЕТ1", "N1\n");
    // The step has to be in code page 866 because it is compared with the bytes on the line, not
    // with the UTF-8 text on the screen.
    const std::string cmd = cp866::from_utf8("COP,/TY1,дет1/MP2");
    line.step(cmd + "\r\n", S(ACK) + "abcd" + S(DC1));
    line.step("%", S(DC1));
    line.step("N1\n", S(DC1));
    line.step("%", "xFz");
    serve_text(line, DIR_MP2, {"F1"}, "z");
    go_to(*this, 2);
    enter_fields(*this, {{" Имя файла:", "дет1", " Имя файла: дет1"}, DEV_MP2});
    leave_when_done(*this);
    EXPECT_EQ(Rabchpu(), 27);
    EXPECT_EQ(hex(line.tx), hex(cmd + "\r\n%N1\n%" + text_tx(DIR_MP2, 1)));
    EXPECT_EQ(done, 1);
    // A second file under the lower-case spelling would appear here as an extra entry.
    EXPECT_EQ(dir_entries(), (std::vector<std::string>{"nclnk-journal.csv", "ДЕТ1"}))
        << "nothing made on the way but the journal";
}

} // namespace
