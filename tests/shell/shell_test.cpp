// The program start, the main menu and the configuration, driven by scripted keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app_fixture.h"
#include "fake.h"
#include "platform/cp866.h"
#include "platform/video.h"
#include "port/uart.h"
#include "scratch.h"
#include "screen/windows.h"
#include "settings/settings.h"
#include "shell/shell.h"

namespace {

struct Shell : ::testing::Test {
    FakeEnv fake;
    ScriptLine com1, com2;
    ScratchCwd cwd{"nclnk-shell"};

    void SetUp() override {
        app_reset();
        uart_attach(0, &com1);
        uart_attach(1, &com2);
        video_fill(0);
    }
    void TearDown() override { app_reset(); }
    // Starts the program as main does, up to its key loop.
    void start() {
        ASSERT_TRUE(start_windows());
        LoadConf();
        NPortForTest();
        start_screen();
    }
    static void NPortForTest();
};

} // namespace

#include "link/line.h"
void Shell::NPortForTest() {
    NPort();
}

// ---- configuration file ----

struct ConfCase {
    const char *file; // null: no file
    int16_t want[6];
};

TEST_F(Shell, LoadConfCases) {
    const ConfCase cases[] = {
        {nullptr, {0, 7, 5, 0, 0, 0}},
        {"1 3", {1, 3, 5, 0, 0, 0}},
        {"1 3 2 ", {1, 3, 2, 0, 0, 0}},
        {"x 1 2", {0, 7, 5, 0, 0, 0}},
        {"1 x 2", {1, 7, 5, 0, 0, 0}},
        {" \n1\t2\n3", {1, 2, 3, 0, 0, 0}},
        {"1 11 2 ", {1, 11, 2, 0, 0, 0}}, // 115200 baud
        {"1 12 2 ", {1, 7, 2, 0, 0, 0}},
        {"2 7 5 ", {0, 7, 5, 0, 0, 0}},
        {"-1 7 6 ", {0, 7, 5, 0, 0, 0}},
        {"+1 +2 +3", {1, 2, 3, 0, 0, 0}},
        {"1 - 3", {1, 7, 5, 0, 0, 0}},
        {"99999999999 0 0", {0, 0, 0, 0, 0, 0}},
        {"", {0, 7, 5, 0, 0, 0}},
        {"1 3 2 4 ", {1, 3, 2, 4, 0, 0}}, // four values: no verification, the pauses as before
        {"0 7 5 5", {0, 7, 5, 5, 0, 0}},
        {"0 7 5 6 ", {0, 7, 5, 0, 0, 0}},
        {"0 7 5 -1 ", {0, 7, 5, 0, 0, 0}},
        {"0 7 5 x3 ", {0, 7, 5, 0, 0, 0}},
        {"0 7 x 3 ", {0, 7, 5, 0, 0, 0}},
        {"0\r\n7\r\n3\r\n2\r\n", {0, 7, 3, 2, 0, 0}},
        {"0 7 5 0 1 0 ", {0, 7, 5, 0, 1, 0}},
        {"0 7 5 0 2 ", {0, 7, 5, 0, 0, 0}},
        {"0 7 5 0 -1 ", {0, 7, 5, 0, 0, 0}},
        {"0 7 5 0 1 2 ", {0, 7, 5, 0, 1, 2}}, // the pauses of 0.2 s and 1 s
        {"0 7 5 0 0 3 ", {0, 7, 5, 0, 0, 0}},
        {"1 2 3 4 1 1 6 ", {1, 2, 3, 4, 1, 1}},
    };
    for (const ConfCase &c : cases) {
        inte = conf_initial;
        unlink("nclnk.cnf");
        if (c.file) write_file("nclnk.cnf", c.file);
        LoadConf();
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(inte[i], c.want[i]) << (c.file ? c.file : "(none)") << " value " << i;
    }
}

TEST_F(Shell, ReadConfKeepsWhatTheFileDoesNotHold) {
    write_file("nclnk.cnf", "1 2 ");
    EXPECT_EQ(ReadConf(), (Settings{1, 2, 5, 0}));
    EXPECT_EQ(ReadConf(Settings{0, 0, 3, 4}), (Settings{1, 2, 3, 4}));
    unlink("nclnk.cnf");
    EXPECT_EQ(ReadConf(Settings{1, 1, 1, 1}), (Settings{1, 1, 1, 1}));
}

TEST_F(Shell, LoadConfFindsTheFileWhateverItsCase) {
    write_file("NCLNK.CNF", "1 2 3 ");
    LoadConf();
    EXPECT_EQ(inte[0], 1);
    EXPECT_EQ(inte[2], 3);
}

TEST_F(Shell, SaveConfWritesSixNumbersEachFollowedByASpace) {
    EXPECT_TRUE(SaveConf());
    EXPECT_EQ(read_file("nclnk.cnf"), "0 7 5 0 0 0 ");
    EXPECT_TRUE(conf_saved());
    inte = Settings{1, 10, 3, 4, 1, 2};
    EXPECT_TRUE(SaveConf());
    EXPECT_EQ(read_file("nclnk.cnf"), "1 10 3 4 1 2 ");
    inte = conf_initial;
    LoadConf();
    EXPECT_EQ(inte, (Settings{1, 10, 3, 4, 1, 2}));
}

TEST_F(Shell, SaveConfThatCannotWriteSaysWhyAndLeavesNoTornFile) {
    ASSERT_EQ(mkdir("nclnk.cnf", 0755), 0);
    Status saved = SaveConf();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().object, "nclnk.cnf");
    EXPECT_EQ(saved.error().err, EISDIR);
    ASSERT_FALSE(conf_saved());
    EXPECT_EQ(conf_saved().error().err, EISDIR);
    struct stat st;
    ASSERT_EQ(stat("nclnk.cnf", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// A FIFO as "nclnk.cnf" neither blocks the start nor is replaced at the end.
TEST_F(Shell, ConfigurationFifoIsNeitherWaitedOnNorReplaced) {
    ASSERT_EQ(mkfifo("nclnk.cnf", 0644), 0);
    inte[0] = 1, inte[1] = 3, inte[2] = 2;
    alarm(10); // ends the test should an open block
    LoadConf();
    Status saved = SaveConf();
    alarm(0);
    EXPECT_EQ((std::vector<int>{inte[0], inte[1], inte[2]}), (std::vector<int>{1, 3, 2}));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().object, "nclnk.cnf");
    EXPECT_EQ(saved.error().why(), "not a regular file");
    struct stat st;
    ASSERT_EQ(lstat("nclnk.cnf", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// One settings file shared by several working folders through a link.
TEST_F(Shell, ConfigurationLinkStaysALink) {
    write_file("shared.cnf", "1 3 2 4 ");
    ASSERT_EQ(mkdir("work", 0755), 0);
    ASSERT_EQ(symlink("../shared.cnf", "work/nclnk.cnf"), 0);
    ASSERT_EQ(chdir("work"), 0);
    LoadConf();
    inte[1] = 5;
    EXPECT_TRUE(SaveConf());
    struct stat st;
    ASSERT_EQ(lstat("nclnk.cnf", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(chdir(".."), 0);
    EXPECT_EQ(read_file("shared.cnf"), "1 5 2 4 0 0 ");
}

// ---- start screen ----

TEST_F(Shell, StartScreenLayout) {
    start();
    // Menu bar on screen row 1, blocks at columns 1, 17, 33 and 49; item 0 highlighted.
    EXPECT_EQ(screen_text(1, 1, 16), "  РАБОТА С ЧПУ  ");
    EXPECT_EQ(screen_text(17, 1, 16), "  ОБРАБОТКА УП  ");
    EXPECT_EQ(screen_text(33, 1, 16), "  КОНФИГУРАЦИЯ  ");
    EXPECT_EQ(screen_text(49, 1, 9), "  ВЫХОД  ");
    EXPECT_EQ(video_attr(1, 1), 0x70);
    EXPECT_EQ(video_attr(17, 1), 0x07);
    EXPECT_EQ(video_attr(0, 0), 0x16); // mosn border
    EXPECT_EQ(video_char(0, 0), 0xD6);
    // Title on row 6 from column 26.
    EXPECT_EQ(screen_text(26, 6, 30), " Программа связи с УЧПУ M7420 ");
    EXPECT_EQ(video_attr(26, 6), 0x71);
    // Logo rows 9..14 hold full blocks.
    for (int r = 9; r <= 14; r++)
        EXPECT_NE(video_row_text(r).find("█"), std::string::npos) << r;
    // The contact line on row 17 names the help that works without
    // installing; it ends inside the frame, nothing of it clipped.
    std::string contact =
        "   nclnk " NCLNK_VERSION ". Справка: nclnk --help (после установки также man nclnk)";
    auto cells = std::count_if(contact.begin(), contact.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    ASSERT_LE(cells, 78);
    EXPECT_EQ(video_row_text(17), "│" + contact + std::string(78 - cells, ' ') + "│");
    // Key help on row 23, under the bottom border of proc (row 22).
    EXPECT_EQ(screen_text(1, 23, 11), "    ↑↓→← - ");
    EXPECT_NE(video_row_text(23).find("ВЫБОР,   ◄─┘ - ПОДТВЕРЖДЕНИЕ,   ESC - ВЫХОД"),
              std::string::npos);
    EXPECT_EQ(video_attr(1, 23), 0x5F);
    EXPECT_EQ(video_char(0, 22), 0xC8); // proc's double frame covers help's top row
    EXPECT_EQ(video_attr(0, 22), 0x03);
    EXPECT_FALSE(video_cursor_visible());
    EXPECT_FALSE(scrdir->_wv);
    EXPECT_FALSE(scrlist->_wv);
}

TEST_F(Shell, StartFailsQuietlyWhenAWindowCannotBeCreated) {
    for (int n = 0; n < 4; n++) {
        window_fail_after(n);
        EXPECT_EQ(run_program(), 1) << n;
        window_fail_after(-1);
        EXPECT_EQ(listhead, nullptr);
        EXPECT_EQ(listtail, nullptr);
        EXPECT_NE(access("nclnk.cnf", F_OK), 0) << "the configuration is neither read nor written";
    }
}

// ---- main menu ----

TEST_F(Shell, EscEndsWithStatusZeroAndSavesTheConfiguration) {
    fake.keys({K_ESC});
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(read_file("nclnk.cnf"), "0 7 5 0 0 0 ");
    EXPECT_EQ(listhead, nullptr);
}

TEST_F(Shell, ExitItemEndsWithStatusOne) {
    // Left from item 0 wraps to "ВЫХОД"; Down opens it.
    fake.keys({K_LEFT, K_DOWN});
    EXPECT_EQ(run_program(), 1);
    EXPECT_EQ(read_file("nclnk.cnf"), "0 7 5 0 0 0 ");
}

// Each key is released only when the menu asks for it, so the check runs on
// the screen that the previous key left.
#define THEN(key, check)                                                                           \
    fake.key_when(key, [&] {                                                                       \
        check;                                                                                     \
        return true;                                                                               \
    })

int highlighted() {
    int found = -1;
    for (int i = 0; i < 4; i++)
        if (video_attr(1 + 16 * i, 1) == 0x70) found = found < 0 ? i : 9;
    return found;
}

// The start note (the demo's devices) shows in the status line once the port
// is open; a port that failed is reported instead.
TEST_F(Shell, StartNoteShowsWhenThePortOpened) {
    const std::string note = "Демо: устройства MP0..MP3, на MP0 примеры KONTUR, SVERL и PAZ";
    set_start_note(cp866::from_utf8(note));
    std::string row;
    THEN(K_ESC, row = video_row_text(21));
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(row.substr(0, row.find(note)), "║ ") << row;

    uart_attach(0, nullptr);
    uart_set_path(0, "/no/nclnk-port");
    THEN(K_ESC, row = video_row_text(21));
    fake.keys({K_ESC});
    EXPECT_EQ(run_program(), 0);
    EXPECT_NE(row.find("(/no/nclnk-port) не открыт: нет такого устройства Нажмите ESC"),
              std::string::npos)
        << row;
    EXPECT_EQ(row.find("MP0..MP3"), std::string::npos) << row;
    set_start_note("");
    uart_set_path(0, "/dev/ttyS0");
}

TEST_F(Shell, HighlightMovesAndWraps) {
    start();
    struct Step {
        KeyEvent key;
        int item; // highlighted afterwards
    } steps[] = {{K_RIGHT, 1}, {K_RIGHT, 2}, {K_RIGHT, 3}, {K_RIGHT, 0},
                 {K_LEFT, 3},  {kc('K'), 3}, {kc('M'), 3}, {K_LEFT, 2}}; // letters move nothing
    std::vector<int> seen;
    for (const Step &s : steps)
        THEN(s.key, seen.push_back(highlighted()));
    THEN(K_ESC, seen.push_back(highlighted()));
    EXPECT_EQ(main_menu(), 0);
    ASSERT_EQ(seen.size(), 9u);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(seen[i + 1], steps[i].item) << "step " << i;
}

TEST_F(Shell, SpaceTogglesTheDirectoryWindow) {
    start();
    bool shown = false;
    THEN(K_SPACE, );
    THEN(K_SPACE, shown = scrdir->_wv && scrd == 1);
    THEN(K_ESC, EXPECT_TRUE(!scrdir->_wv && scrd == 0));
    EXPECT_EQ(main_menu(), 0);
    EXPECT_TRUE(shown);
}

// P is no Down: on "ВЫХОД" it ends nothing, Down does.
TEST_F(Shell, OnlyTheDownArrowOpensLikeEnter) {
    fake.keys({K_LEFT, kc('P'), kc('M'), K_DOWN});
    EXPECT_EQ(run_program(), 1);
    EXPECT_TRUE(fake.script.empty());
}

TEST_F(Shell, PullDownsHandTheirArrowsBackToTheBar) {
    start();
    bool upprog_open = false, rabchpu_open = false;
    // Enter opens the work menu; Right leaves it; the bar moves to item 1 and,
    // in pull-down mode, opens the processing menu at once. Left from there
    // comes back to item 0 and opens the work menu again.
    fake.keys({K_ENTER});
    THEN(K_RIGHT, );
    THEN(K_LEFT, upprog_open = upprog && upprog->_wv && !rabchpu->_wv && highlighted() == 1);
    THEN(K_ESC, rabchpu_open = rabchpu->_wv && !upprog->_wv && highlighted() == 0);
    THEN(K_ESC, );
    EXPECT_EQ(main_menu(), 0);
    EXPECT_TRUE(upprog_open);
    EXPECT_TRUE(rabchpu_open);
}

TEST_F(Shell, AfterEscInAPullDownArrowsOnlyMove) {
    start();
    bool nothing_open = false;
    fake.keys({K_ENTER, K_ESC, K_RIGHT});
    THEN(K_ESC, nothing_open = highlighted() == 1 && !upprog && !rabchpu->_wv);
    EXPECT_EQ(main_menu(), 0);
    EXPECT_TRUE(nothing_open);
}

TEST_F(Shell, RightThroughConfigurationAndExitReopensTheWorkMenu) {
    start();
    // Open the processing menu, leave it with Right: "КОНФИГУРАЦИЯ" is
    // highlighted and nothing opens; Right, Right (through "ВЫХОД") arrives on
    // item 0, whose pull-down opens.
    bool config_only = false, work_open = false;
    fake.keys({K_RIGHT, K_ENTER});
    THEN(K_RIGHT, );
    THEN(K_RIGHT, config_only = highlighted() == 2 && !rabchpu && !upprog->_wv);
    THEN(K_RIGHT, );
    THEN(K_ESC, work_open = highlighted() == 0 && rabchpu && rabchpu->_wv);
    THEN(K_ESC, );
    EXPECT_EQ(main_menu(), 0);
    EXPECT_TRUE(config_only);
    EXPECT_TRUE(work_open);
}

TEST_F(Shell, NoMemoryForAPullDownShowsABlinkingMessageUntilAKey) {
    start();
    window_fail_after(0);
    bool shown = false, erased = false;
    fake.keys({K_ENTER});
    THEN(kc('x'), shown = screen_text(30, 21, 17) == "Не хватает памяти" &&
                          video_attr(30, 21) == 0x8E && video_attr(1, 21) == 0x8E);
    THEN(K_ESC, erased = screen_text(1, 21, 46) == std::string(46, ' ') &&
                         video_attr(30, 21) == 0x17 && highlighted() == 0);
    EXPECT_EQ(main_menu(), 0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(erased);
}

// ---- configuration dialog ----

TEST_F(Shell, ConfigDialogRowsAndValues) {
    start();
    fake.keys({kc(' ')}); // would be consumed by the dialog; stop before Enter
    EXPECT_THROW(Config(), ScriptEnded);
    // Dialog at column 34, row 3, interior from column 35, row 4.
    EXPECT_EQ(screen_text(35, 4, 34),
              "  ПОРТ" + std::string(17, ' ') + "СОМ2" + std::string(7, ' '));
    EXPECT_EQ(video_attr(35, 4), 0x68);
    EXPECT_EQ(screen_text(35, 5, 34),
              "  СКОРОСТЬ ПЕРЕДАЧИ    9600   бод "); // the last two spaces are cut
    EXPECT_EQ(video_attr(35, 5), 0x17);
    EXPECT_EQ(screen_text(35, 6, 26), "  РАЗМЕР ЧАСТИ         64К");
    EXPECT_EQ(screen_text(35, 7, 34), "  ЗАДЕРЖКА СИМВОЛА     30 мс" + std::string(6, ' '));
    EXPECT_EQ(video_attr(35, 7), 0x17);
    EXPECT_EQ(screen_text(35, 8, 34), "  ПРОВЕРКА ЧАСТЕЙ      НЕТ" + std::string(8, ' '));
    EXPECT_EQ(screen_text(35, 9, 34), "  ПАУЗЫ                5 с/30 с   ");
    EXPECT_EQ(screen_text(35, 5, 1), " ") << "no row scrolled away";
    // One row per setting: frame rows 3 and 10, columns 34 and 69; the title
    // names the device of the port the row shows.
    EXPECT_EQ(video_char(34, 3), 0xC9);
    EXPECT_EQ(video_attr(34, 3), 0x05);
    EXPECT_NE(screen_text(35, 3, 34).find(" COM2 (/dev/ttyS1) "), std::string::npos)
        << screen_text(35, 3, 34);
    EXPECT_EQ(video_char(34, 10), 0xC8);
    EXPECT_EQ(video_char(69, 10), 0xBC);
    EXPECT_EQ(video_char(69, 3), 0xBB);
    EXPECT_NE(video_row_text(23).find("ПРОБЕЛ - ИЗМЕНЕНИЕ, ENTER - ВЫХОД"), std::string::npos);
}

TEST_F(Shell, ConfigDialogKeys) {
    start();
    // Up from row 0 selects row 5, Up three times more row 2; space runs 64К
    // -> 2К; Down to rows 3, 4, 5 and wrapping to row 0; Down to the speed row;
    // twelve spaces come back to 9600 through 115200; ESC does nothing; the
    // letters of the arrows' scan codes move nothing.
    fake.keys({K_UP, K_UP, K_UP, K_UP, K_SPACE, K_DOWN, K_DOWN, K_DOWN, K_DOWN, K_DOWN, K_SPACE,
               K_ESC, kc('H'), kc('P')});
    for (int i = 0; i < 11; i++)
        fake.keys({K_SPACE});
    fake.keys({K_ENTER});
    EXPECT_EQ(Config(), 1);
    EXPECT_EQ(inte[2], 0);
    EXPECT_EQ(inte[1], 7);
    EXPECT_EQ(inte[0], 0);
    EXPECT_EQ(inte[3], 0);
    EXPECT_EQ(razch, 2000); // closing always sets the line up again
    EXPECT_NE(video_row_text(23).find("ПОДТВЕРЖДЕНИЕ"), std::string::npos);
    EXPECT_EQ(screen_text(35, 4, 10), "          ");
}

TEST_F(Shell, ConfigChangesReachTheFileAtTheEnd) {
    // Right, Right to "КОНФИГУРАЦИЯ", Enter; space on the port row; Enter; ESC.
    fake.keys({K_RIGHT, K_RIGHT, K_ENTER, K_SPACE, K_ENTER, K_ESC});
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(read_file("nclnk.cnf"), "1 7 5 0 0 0 ");
    EXPECT_EQ(port, 1);
    EXPECT_EQ(nport, 0x2F8);
}

TEST_F(Shell, ConfigDelayRow) {
    start();
    // Up from the first row selects the last row, Up twice more the delay
    // row, Down from it the row below, Up from there the delay row again.
    fake.key_when(K_UP, [] { return video_attr(35, 4) == 0x68; });
    fake.key_when(K_UP, [] { return video_attr(35, 9) == 0x68 && video_attr(35, 4) == 0x17; });
    fake.key_when(K_UP, [] { return video_attr(35, 8) == 0x68 && video_attr(35, 9) == 0x17; });
    fake.key_when(K_DOWN, [] {
        return video_attr(35, 7) == 0x68 && video_attr(35, 8) == 0x17 && video_attr(35, 6) == 0x17;
    });
    fake.key_when(K_UP, [] { return video_attr(35, 8) == 0x68 && video_attr(35, 7) == 0x17; });
    const char *const texts[] = {"20 мс", "10 мс", "5 мс ", "2 мс ", "0 мс ", "30 мс"};
    std::vector<std::string> seen;
    for (int i = 0; i < 7; i++)
        fake.key_when(K_SPACE, [&seen] {
            seen.push_back(screen_text(58, 7, 5));
            return true;
        });
    fake.key_when(K_ENTER, [&seen] {
        seen.push_back(screen_text(58, 7, 5));
        return video_attr(58, 7) == 0x68;
    });
    EXPECT_EQ(Config(), 1);
    // Seen before each space: the value the space before it left.
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[0], "30 мс");
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(seen[i + 1], texts[i]) << i;
    EXPECT_EQ(seen[7], "20 мс");
    EXPECT_EQ(inte[3], 1);
    EXPECT_EQ(inte[0], 0);
    EXPECT_EQ(inte[1], 7);
    EXPECT_EQ(inte[2], 5);
}

TEST_F(Shell, ConfigDelayReachesTheFileAndComesBack) {
    // "КОНФИГУРАЦИЯ", Up three times to the delay row, three spaces (5 мс), Enter, ESC.
    fake.keys(
        {K_RIGHT, K_RIGHT, K_ENTER, K_UP, K_UP, K_UP, K_SPACE, K_SPACE, K_SPACE, K_ENTER, K_ESC});
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(read_file("nclnk.cnf"), "0 7 5 3 0 0 ");
    app_reset();
    uart_attach(0, &com1);
    fake.keys({K_ESC});
    EXPECT_EQ(run_program(), 0) << "the next run reads the file";
    EXPECT_EQ(inte[3], 3);
    EXPECT_EQ(read_file("nclnk.cnf"), "0 7 5 3 0 0 ");
}

TEST_F(Shell, ConfigCheckRowTogglesAndReachesTheFile) {
    // "КОНФИГУРАЦИЯ", Up twice to its row, a space: "ДА"; Enter, ESC.
    std::vector<std::string> seen;
    fake.keys({K_RIGHT, K_RIGHT, K_ENTER, K_UP, K_UP});
    fake.key_when(K_SPACE, [&seen] {
        seen.push_back(screen_text(35, 8, 26));
        return true;
    });
    fake.key_when(K_ENTER, [&seen] {
        seen.push_back(screen_text(35, 8, 26));
        return true;
    });
    fake.keys({K_ESC});
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"  ПРОВЕРКА ЧАСТЕЙ      НЕТ",
                                              "  ПРОВЕРКА ЧАСТЕЙ      ДА "}));
    EXPECT_EQ(inte[4], 1);
    EXPECT_EQ(read_file("nclnk.cnf"), "0 7 5 0 1 0 ");
}

// The pauses row runs through its three choices, and the choice reaches the
// file as its sixth value and the loading's pauses.
TEST_F(Shell, ConfigPausesRow) {
    start();
    std::vector<std::string> seen;
    std::vector<std::pair<int, int>> pauses;
    fake.keys({K_UP});
    for (int i = 0; i < 3; i++)
        fake.key_when(K_SPACE, [&] {
            seen.push_back(screen_text(58, 9, 10));
            pauses.emplace_back(StepPause(), SignalPause());
            return true;
        });
    fake.key_when(K_ENTER, [&] {
        seen.push_back(screen_text(58, 9, 10));
        pauses.emplace_back(StepPause(), SignalPause());
        return true;
    });
    EXPECT_EQ(Config(), 1);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"5 с/30 с  ", "1 с/5 с   ", "0,2 с/1 с ", "5 с/30 с  "}));
    EXPECT_EQ(pauses, (std::vector<std::pair<int, int>>{
                          {5000, 30000}, {1000, 5000}, {200, 1000}, {5000, 30000}}));
    inte[SET_PAUSES] = 2;
    EXPECT_TRUE(SaveConf());
    EXPECT_EQ(read_file("nclnk.cnf"), "0 7 5 0 0 2 ");
}

// ---- the port failure message ----

TEST_F(Shell, PortFailureFitsTheStatusLineWithTheRequestWhole) {
    std::string path = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI_0123456789-if00-port0";
    path += std::string(80 - path.size(), '7');
    uart_attach(0, nullptr);
    uart_set_path(0, path);
    start();
    std::string row, frame;
    THEN(kc('x'), (row = screen_text(1, 21, 78), frame = screen_text(79, 21, 1)));
    report_port_error();
    uart_set_path(0, "");
    while (!row.empty() && row.back() == ' ')
        row.pop_back();
    const std::string tail = "не открыт: нет такого устройства Нажмите ESC";
    ASSERT_GE(row.size(), tail.size()) << row;
    EXPECT_EQ(row.substr(row.size() - tail.size()), tail) << row;
    EXPECT_EQ(row.rfind(" COM1 (/dev/", 0), 0u) << row;
    EXPECT_NE(row.find("..."), std::string::npos) << row;
    EXPECT_EQ(frame, "║") << "the message stays inside its row";
    EXPECT_EQ(screen_text(1, 21, 78), std::string(78, ' ')) << "proc cleared after the key";
}
