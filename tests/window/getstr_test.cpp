// Line input: the edit rules of the field, the drawn cells and the cursor.
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "window_fixture.h"

namespace {

// One case of the table below: the keys are typed into a field holding `before`, and the other
// members are what must be found when wgetstr returns.
struct Edit {
    const char *name;
    const char *before; // the field's value, 4 characters
    std::vector<KeyEvent> keys;
    // Four characters with the trailing blanks written out, since the test compares four bytes and
    // indexes after[0] to after[3].
    std::string after; // the field afterwards
    // 13 when K_ENTER ended the input, 0 when K_ESC did.
    int result;
    // Runs from 0 to 4, where 4 is the place behind the last character of a full field.
    int pos; // edit position at the end
};

// Found by GoogleTest through argument-dependent lookup, so it has to stay in the namespace of
// Edit; a failure then shows the case's name instead of raw bytes.
void PrintTo(const Edit &e, std::ostream *os) {
    *os << e.name;
}

// A window at (10, 5), 30 x 5, field of 4 at x = 2, y = 1: character k at
// screen column 13 + k, row 6.
class LineInput : public WindowTest, public ::testing::WithParamInterface<Edit> {};

TEST_P(LineInput, EditsTheField) {
    const Edit &e = GetParam();
    WINDOW *w = establish_window(10, 5, 5, 30);
    set_colors(w, NORMAL, 1, 7, 0);
    display_window(w);
    // The buffer is larger than the field and filled with '#', so a write past the terminator
    // shows. The value itself has no zero behind it: wgetstr must stop at the length it is given.
    char s[8];
    std::memset(s, '#', sizeof s);
    std::memcpy(s, e.before, 4);
    for (KeyEvent k : e.keys)
        fake.script.push_back({k, nullptr});
    unsigned char r = wgetstr(w, s, 4, 2, 1);
    EXPECT_EQ(r, e.result);
    EXPECT_EQ(std::string(s, 4), e.after);
    EXPECT_EQ(s[4], 0);
    EXPECT_EQ(s[5], '#');
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(video_get(13 + k, 6), cell(static_cast<unsigned char>(e.after[k]), 0x17))
            << "character " << k;
    // The cells on either side of the field, which covers columns 13 to 16, must stay blank.
    EXPECT_EQ(video_get(12, 6), cell(' ', 0x17));
    EXPECT_EQ(video_get(17, 6), cell(' ', 0x17));
    int col, row;
    video_get_cursor(&col, &row);
    // The cursor column is the window's left edge plus _cr, one less than the column of the
    // character at that position: pos 3 gives column 15 and _cr 5.
    EXPECT_EQ(col, 12 + e.pos);
    EXPECT_EQ(row, 6);
    EXPECT_EQ(w->_cr, 2 + e.pos);
    // An input that ended too early would leave keys in the script.
    EXPECT_TRUE(fake.script.empty());
}

// Editing starts behind the last nonblank character, and a character typed as the very first key
// replaces the whole value. Any other key first keeps it: with "12  " the position starts at 2,
// K_LEFT makes it 1, and X goes in there, giving "1X2 " and position 2. A full field refuses an
// insert rather than pushing its last character out. K_ESC changes the result to 0 but leaves the
// edits in the buffer.
INSTANTIATE_TEST_SUITE_P(
    Getstr, LineInput,
    ::testing::Values(
        Edit{"TypeIntoBlanks", "    ", {kc('A'), kc('B'), kc('C'), K_ENTER}, "ABC ", 13, 3},
        Edit{"FirstKeyReplaces", "1234", {kc('X'), K_ENTER}, "X   ", 13, 1},
        Edit{"StartsAfterTheText", "12  ", {K_LEFT, K_RIGHT, kc('X'), K_ENTER}, "12X ", 13, 3},
        Edit{"LeftThenX", "12  ", {K_LEFT, kc('X'), K_ENTER}, "1X2 ", 13, 2},
        Edit{"FullFieldRefusesInsert", "1234", {K_LEFT, kc('X'), K_ENTER}, "1234", 13, 3},
        Edit{"FullFieldRefusesAtItsEnd", "1234", {K_RIGHT, kc('X'), K_ENTER}, "1234", 13, 4},
        Edit{"OverflowRefused",
             "    ",
             {kc('A'), kc('B'), kc('C'), kc('D'), kc('E'), kc('F'), K_ENTER},
             "ABCD",
             13,
             4},
        Edit{"InsertKeepsTheLast",
             "123 ",
             {K_LEFT, K_LEFT, kc('X'), kc('Y'), K_ENTER},
             "1X23",
             13,
             2},
        Edit{"InsOverwrites", "1234", {K_LEFT, K_LEFT, K_INS, kc('X'), K_ENTER}, "12X4", 13, 3},
        Edit{"InsTwiceInsertsAgain",
             "12  ",
             {K_LEFT, K_INS, K_INS, kc('X'), K_ENTER},
             "1X2 ",
             13,
             2},
        Edit{"OverwriteStopsAtTheEnd", "1234", {K_INS, kc('X'), K_ENTER}, "1234", 13, 4},
        Edit{"DelAtTheEndDoesNothing", "1234", {K_LEFT, K_DEL, K_ENTER}, "1234", 13, 3},
        Edit{"DelAtLengthDoesNothing",
             "    ",
             {kc('A'), kc('B'), kc('C'), kc('D'), K_DEL, K_ENTER},
             "ABCD",
             13,
             4},
        Edit{"DelClosesUp", "1234", {K_HOME, K_RIGHT, K_DEL, K_ENTER}, "134 ", 13, 1},
        Edit{"BackspaceBlanksTheLastTyped",
             "    ",
             {kc('A'), kc('B'), kc('C'), kc('D'), K_BS, K_ENTER},
             "ABC ",
             13,
             3},
        Edit{"BackspaceTakesTheLastOfAValue", "1234", {K_BS, K_ENTER}, "123 ", 13, 3},
        Edit{"BackspaceClosesUp", "1234", {K_LEFT, K_LEFT, K_BS, K_ENTER}, "134 ", 13, 1},
        // The device name offered again: taken back and typed anew.
        Edit{"BackspaceThenRetype",
             "MP1 ",
             {K_BS, K_BS, K_BS, kc('M'), kc('P'), kc('3'), K_ENTER},
             "MP3 ",
             13,
             3},
        Edit{"BackspaceAtZeroDoesNothing", "    ", {K_BS, kc('X'), K_ENTER}, "X   ", 13, 1},
        Edit{"HomeThenInsert", "12  ", {K_HOME, kc('X'), K_END, kc('Y'), K_ENTER}, "X12Y", 13, 4},
        Edit{"EnterFirst", "1234", {K_ENTER}, "1234", 13, 4},
        Edit{"EscAfterEditing", "1234", {kc('X'), kc('Y'), K_ESC}, "XY  ", 0, 2},
        Edit{"EscFirst", "12  ", {K_ESC}, "12  ", 0, 2},
        Edit{"UpEnters200", "1234", {K_UP, K_ENTER}, "\xC8   ", 13, 1},
        Edit{"LeftStopsAtZero", "12  ", {K_LEFT, K_LEFT, K_LEFT, kc('X'), K_ENTER}, "X12 ", 13, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowTest, FieldShowsItsValueUpToTheFirstZero) {
    WINDOW *w = establish_window(0, 0, 4, 30);
    display_window(w);
    // The 'd' behind the zero must become a blank, and the '!' at s[4] is where the terminator
    // goes.
    char s[] = "ab\0d!";
    fake.keys({K_ENTER});
    EXPECT_EQ(wgetstr(w, s, 4, 0, 1), 13);
    EXPECT_EQ(screen_text(1, 1, 4), "ab  ");
    EXPECT_EQ(std::string(s, 4), "ab  ") << "what is edited is what shows";
    EXPECT_EQ(s[4], 0);
}

// A name cut at its first space, offered again: taken back to nothing and
// typed anew to the field's full length.
TEST_F(WindowTest, ACutNameEditsToTheFullLength) {
    // The zero at s[3] must not count as a character: three backspaces empty the field, and then
    // all four new letters have to fit.
    WINDOW *w = establish_window(0, 0, 4, 30);
    display_window(w);
    char s[5] = {'M', 'P', '9', 0, 0};
    fake.keys({K_BS, K_BS, K_BS, kc('M'), kc('P'), kc('3'), kc('M'), K_ENTER});
    EXPECT_EQ(wgetstr(w, s, 4, 0, 1), 13);
    EXPECT_EQ(std::string(s), "MP3M");
}

TEST_F(WindowTest, FieldAfterAPrompt) {
    WINDOW *w = establish_window(5, 5, 4, 40);
    display_window(w);
    // wcursor counts interior rows from 0 while wgetstr is given 1 for the same screen row 6. The
    // prompt takes columns 1 to 16, so the field starts at 17.
    wcursor(w, 1, 0);
    wprintf(w, "%s", "Имя файла:      "_866); // 16 characters
    char s[9] = "        ";
    fake.type("abc");
    fake.keys({K_ENTER});
    EXPECT_EQ(wgetstr(w, s, 8, 17, 1), 13);
    EXPECT_EQ(screen_text(5 + 18, 6, 3), "abc"); // window column 18, first interior row
    EXPECT_EQ(screen_text(5 + 2, 6, 9), "Имя файла");
}

TEST_F(WindowTest, RefusedCharacterIsSaidAndTakenBack) {
    WINDOW *w = establish_window(0, 0, 4, 30);
    display_window(w);
    // Static so that the lambda can use it without a capture; cleared because it outlives a single
    // run of the test.
    static std::vector<std::string> said;
    said.clear();
    getstr_refused = [](WINDOW *, int l, int x, int y, bool on) {
        said.push_back((on ? "on " : "off ") + std::to_string(l) + " " + std::to_string(x) + " " +
                       std::to_string(y));
    };
    char s[5] = "ABCD";
    // K_BS first leaves "ABC" and keeps E from replacing the value. E fills the field, F is
    // refused with one bell, and the last K_BS both ends the refusal and deletes E.
    fake.keys({K_BS, kc('E'), kc('F'), K_BS, K_ENTER});
    EXPECT_EQ(wgetstr(w, s, 4, 2, 1), 13);
    // The hook is a global, so it is reset before the next test can call it.
    getstr_refused = nullptr;
    EXPECT_EQ(std::string(s), "ABC ");
    EXPECT_EQ(said, (std::vector<std::string>{"on 4 2 1", "off 4 2 1"}))
        << "F refused, then taken back";
    EXPECT_EQ(fake.bells, 1);
}

// With length 0 the terminator lands in s[0] and nothing is drawn; 'A' and K_DEL are read without
// effect until K_ESC ends the input.
TEST_F(WindowTest, EmptyFieldOnlyReadsTheEndingKey) {
    WINDOW *w = establish_window(0, 0, 4, 30);
    display_window(w);
    std::vector<uint16_t> before = snapshot();
    char s[2] = {'x', 'y'};
    fake.keys({kc('A'), K_DEL, K_ESC});
    EXPECT_EQ(wgetstr(w, s, 0, 0, 1), 0);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 'y');
    EXPECT_EQ(snapshot(), before);
}

} // namespace
