// The console layer on the fake machine: key codes of get_char, the help key,
// the console reader's 0 + scan code sequence, push-back and kbhit, and the
// video services.
#include <gtest/gtest.h>

#include "console/ibmpc.h"
#include "platform/video.h"
#include "support/fake.h"

namespace {

// Scripted keys go in through FakeEnv, and the codes, help calls and screen cells that come out
// are compared. Two readers share one input state: con_getch hands an extended key over as 0 and
// then its scan code, while get_char joins the two into scan code + 128. A pushed-back code is
// served first, then an owed scan code, then the script. That state and the public variables
// outlive a test, so the Console fixture resets them. This first test stays outside the fixture to
// see the values before SetUp has assigned them.
TEST(ConsoleInitial, PublicVariables) {
    EXPECT_EQ(7, attrid);
    EXPECT_EQ(0, helpkey);
    EXPECT_EQ(nullptr, helpfunc);
    EXPECT_EQ(0, helping);
}

class Console : public ::testing::Test {
  protected:
    FakeEnv fake;
    // fake is already built here but holds no keys yet, so the draining loop ends once the
    // push-back and the owed scan code are gone.
    void SetUp() override {
        helpkey = 0;
        helpfunc = nullptr;
        helping = 0;
        attrid = 7;
        // Leave no push-back or owed scan code from an earlier test.
        while (con_kbhit())
            con_getch();
    }
    void TearDown() override {
        helpkey = 0;
        helpfunc = nullptr;
    }
};

// The extended keys follow scan code + 128: Up is 72 + 128 = 200, Del 83 + 128 = 211, and the
// both-zero key 0 + 128 = 128.
TEST_F(Console, GetCharCodes) {
    struct {
        KeyEvent key;
        int code;
    } cs[] = {
        {K_UP, 200},    {K_DOWN, 208},  {K_LEFT, 203},    {K_RIGHT, 205}, {K_DEL, 211},
        {K_ENTER, 13},  {K_ESC, 27},    {K_BS, 8},        {K_TAB, 9},     {K_HOME, 199},
        {K_END, 207},   {K_PGUP, 201},  {K_PGDN, 209},    {K_INS, 210},   {K_F1, 187},
        {{0, 0}, 128},  {kc('a'), 'a'}, {kc(0x80), 0x80}, // Cyrillic А as its code
        {kc(200), 200},                                   // "╚" typed cannot be told from Up
    };
    // The whole script is queued before the first read, so the second loop also proves that
    // reading one key takes nothing from the next.
    for (const auto &c : cs)
        fake.keys({c.key});
    for (const auto &c : cs)
        EXPECT_EQ(c.code, get_char()) << "key " << int(c.key.ch) << "/" << int(c.key.scan);
    EXPECT_THROW(get_char(), ScriptEnded) << "get_char waits for a key";
}

int help_calls;
int help_saw = -1;
// Runs inside get_char. helping is 1 meanwhile, which is what keeps the nested get_char from
// starting help again on the second F1.
void help_proc() {
    help_calls++;
    EXPECT_EQ(1, helping);
    help_saw = get_char(); // the help key inside help is an ordinary code
}

TEST_F(Console, HelpKeyRunsHelpAndIsNotReturned) {
    help_calls = 0;
    helpkey = 187; // F1
    helpfunc = help_proc;
    fake.keys({kc('x'), K_F1, K_F1, kc('y')});
    EXPECT_EQ('x', get_char());
    // One call takes three keys: F1 starts help, help reads the second F1, and the outer get_char
    // goes on to 'y'.
    EXPECT_EQ('y', get_char()) << "F1 ran help, which read the second F1";
    EXPECT_EQ(1, help_calls);
    EXPECT_EQ(187, help_saw);
    EXPECT_EQ(0, helping);
}

TEST_F(Console, HelpKeyNeedsAProcedure) {
    helpkey = 187;
    fake.keys({K_F1});
    EXPECT_EQ(187, get_char());
}

// A helpkey of 0 means no help key. The pushed-back 0 equals it, so a bare comparison would run
// help_proc here.
TEST_F(Console, HelpKeyZeroNeverCallsHelp) {
    help_calls = 0;
    helpfunc = help_proc;
    fake.keys({{0, 0}, kc('a')});
    con_ungetch(0);
    EXPECT_EQ(0, get_char()) << "a pushed-back 0 is returned, not taken for help";
    EXPECT_EQ(128, get_char());
    EXPECT_EQ('a', get_char());
    EXPECT_EQ(0, help_calls);
}

TEST_F(Console, ConGetchGivesZeroThenScanCode) {
    fake.keys({K_UP, kc('q'), K_DEL, {0, 0}, K_ENTER});
    EXPECT_EQ(0, con_getch());
    EXPECT_EQ(72, con_getch());
    EXPECT_EQ('q', con_getch());
    EXPECT_EQ(0, con_getch());
    EXPECT_EQ(83, con_getch());
    // The owed scan code is itself 0 here, so a non-zero value cannot be the sign that one is
    // owed.
    EXPECT_EQ(0, con_getch());
    EXPECT_EQ(0, con_getch()) << "both-zero key: 0 and its scan code 0";
    EXPECT_EQ(13, con_getch());
}

TEST_F(Console, PushBack) {
    fake.keys({kc('a'), kc('b')});
    EXPECT_EQ('a', con_getch());
    con_ungetch(77);
    // The slot still holds 77, so 75 is dropped and 77 stays; the read after it goes back to the
    // script and finds 'b'.
    con_ungetch(75); // refused: room for one code
    EXPECT_EQ(77, con_getch());
    EXPECT_EQ('b', con_getch());
    con_ungetch(-1); // EOF is no code
    EXPECT_FALSE(con_kbhit());
}

TEST_F(Console, PushBackComesBeforeAnOwedScanCode) {
    fake.keys({K_RIGHT});
    EXPECT_EQ(0, con_getch());
    con_ungetch('z');
    EXPECT_EQ('z', con_getch());
    EXPECT_EQ(77, con_getch());
}

TEST_F(Console, GetCharTakesPushedBackCodeAndOwedScanCode) {
    fake.keys({K_LEFT, kc('c')});
    // 75 is also Left's scan code, but without a 0 read before it nothing is added. After
    // con_getch has taken Left's 0, the same 75 comes out as 75 + 128 = 203.
    con_ungetch(75);
    EXPECT_EQ(75, get_char()) << "a pushed-back code counts as that code";
    EXPECT_EQ(0, con_getch());
    EXPECT_EQ(203, get_char()) << "the owed scan code completes Left";
    EXPECT_EQ('c', get_char());
}

TEST_F(Console, Kbhit) {
    EXPECT_FALSE(con_kbhit());
    con_ungetch('k');
    EXPECT_TRUE(con_kbhit()) << "a pushed-back code";
    con_getch();
    EXPECT_FALSE(con_kbhit());
    fake.keys({K_DOWN});
    EXPECT_TRUE(con_kbhit()) << "a scripted key";
    EXPECT_EQ(0, con_getch());
    EXPECT_TRUE(con_kbhit()) << "the owed scan code";
    EXPECT_EQ(80, con_getch());
    EXPECT_FALSE(con_kbhit());
    bool open = false;
    // The condition is looked up again at a later con_kbhit, so flipping open is enough to make
    // the key appear.
    fake.key_when(kc('w'), [&] { return open; });
    EXPECT_FALSE(con_kbhit()) << "a key held back is not waiting";
    open = true;
    EXPECT_TRUE(con_kbhit());
    EXPECT_EQ(0, fake.waits) << "kbhit never blocks";
}

TEST_F(Console, CursorAndShape) {
    cursor(12, 7);
    int c = -1, r = -1;
    curr_cursor(&c, &r);
    EXPECT_EQ(12, c);
    EXPECT_EQ(7, r);
    set_cursor_type(-1);
    // -1 cut to 16 bits is 0xFFFF, the shape that hides the cursor.
    EXPECT_EQ(0xFFFF, video_cursor_shape());
    EXPECT_FALSE(video_cursor_visible());
    cursor(3, 24); // still moves, stays invisible
    curr_cursor(&c, &r);
    EXPECT_EQ(3, c);
    EXPECT_EQ(24, r);
    EXPECT_FALSE(video_cursor_visible());
    set_cursor_type(0x0607);
    EXPECT_TRUE(video_cursor_visible());
}

TEST_F(Console, ClearScreen) {
    // Fills the screen with something other than blanks first, so a cell that clear_screen misses
    // is noticed. A cell is attribute * 256 + character: 0x17 and a space (0x20) give 0x1720.
    video_fill(0x1E41);
    cursor(40, 12);
    attrid = 0x17;
    clear_screen();
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++)
            ASSERT_EQ(0x1720, video_get(c, r)) << c << "," << r;
    int c = -1, r = -1;
    curr_cursor(&c, &r);
    EXPECT_EQ(0, c);
    EXPECT_EQ(0, r);
    attrid = 7;
    clear_screen();
    EXPECT_EQ(0x0720, video_get(79, 24));
}

TEST_F(Console, ModeAndScrollLock) {
    EXPECT_EQ(3, vmode());
    EXPECT_EQ(0, scroll_lock());
}

} // namespace
