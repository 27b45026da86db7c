// Podup and Prodol on the headless screen with scripted keys and the virtual
// clock: the prompts in proc, the listing in scrlist, the pause, the
// failure reports and what each leaves on the screen and on disk.
#include "link/line.h"
#include "platform/cp866.h"
#include "prep_fixture.h"
#include "prepare/prepare.h"
#include "prepare/restart_block.h"
#include "process/process.h"
#include "screen/windows.h"
#include "shell/shell.h"
#include "support/app_fixture.h"
#include "support/fake.h"
#include "window/twindowl.h"

using namespace prep_test;

namespace {

// Interior row 0 of proc and interior row r of scrlist as UTF-8. A hidden
// window keeps its cells in its buffer.
std::string proc_row() {
    // Reads the screen and not the buffer of the window, so the keys held back on this text wait
    // until the prompt is really displayed.
    return screen_text(1, 21, 78);
}

std::string scrlist_row(int r) {
    // A visible scrlist has its interior row 0 at screen row 13. In the buffer the border takes
    // the first row and column, so row 0, column 1 is cell _ww + 1. Both ways give UTF-8, so the
    // tests compare them alike.
    if (scrlist->_wv) return screen_text(1, 13 + r, 78);
    std::string out;
    for (int c = 1; c <= 78; c++)
        out += cp866::glyph_utf8(static_cast<uint8_t>(scrlist->_ws[(r + 1) * scrlist->_ww + c]));
    return out;
}

// Fills up to width characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are not counted, so
// "Имя" counts as 3 although it takes 6 bytes. The text must not exceed width, as the subtraction
// is unsigned.
std::string padded(const std::string &utf8, std::size_t width = 78) {
    std::size_t chars = 0;
    for (unsigned char c : utf8)
        chars += (c & 0xC0) != 0x80;
    return utf8 + std::string(width - chars, ' ');
}

// 23 characters in all (1 + 5 + 17), which program() relies on for its first cut. Z5 set here must
// still appear in the positions listed at later cuts.
const Words HEAD = {"%", "N1G90", "N2G1Z5A1.5B-2F200"};

class Screen : public TempDir {
  protected:
    FakeEnv env;

    void SetUp() override {
        app_reset();
        ASSERT_TRUE(app_start());
        // The part size for which program() is built; another value moves or removes the cuts that
        // the tests expect.
        razch = 100;
    }
    void TearDown() override { app_reset(); }

    // A program with two cuts at razch 100, the first at N120G1X15.5Y-2F300.
    static Words program() {
        // HEAD has 23 characters and the first M word 77, which makes exactly 100, so N120 crosses
        // the limit. The crossing word is not counted again in part 2: the second M word brings
        // 100 by itself and N130 crosses. That gives three parts.
        Words w = HEAD;
        w.push_back("M" + std::string(100 - 23 - 1, '0'));
        w.push_back("N120G1X15.5Y-2F300");
        w.push_back("M" + std::string(99, '0'));
        w.push_back("N130G1X20");
        return w;
    }

    // Keys typed as the answer to a prompt, the first held back until proc shows it.
    void answer(const std::string &prompt_utf8, const std::string &text) {
        // An empty text sends code 13, the Enter key, as its single key. The prompt is compared as
        // a beginning of the row, so whatever the entry field shows after it does not matter.
        env.key_when(kc(static_cast<uint8_t>(text.empty() ? 13 : text[0])),
                     [prompt_utf8] { return proc_row().rfind(prompt_utf8, 0) == 0; });
        // The remaining keys need no condition of their own, because the script hands them out
        // after the one held back.
        if (!text.empty()) {
            for (std::size_t i = 1; i < text.size(); i++)
                env.keys({kc(static_cast<uint8_t>(text[i]))});
            env.keys({K_ENTER});
        }
    }

    // Any key once proc shows text at col followed by "Нажмите ESC".
    // The file name and the W value typed at once.
    void type_answers(const std::string &name, const std::string &w) {
        env.type(name);
        env.keys({K_ENTER});
        env.type(w);
        env.keys({K_ENTER});
    }
    void answer_report(const std::string &utf8, int col) {
        env.key_when(K_SPACE, [utf8, col] {
            std::string sp =
                !utf8.empty() && utf8.back() != ' ' ? " " : ""; // the space before the request
            return proc_row().substr(col).rfind(utf8 + sp + "Нажмите ESC", 0) == 0;
        });
    }
};

TEST_F(Screen, PodupAsksForTheFileAndWThenCutsAndHidesTheListing) {
    write_file("prog.nc", dos(program()));
    env.key_when(kc('p'), [] { return proc_row() == padded(" Имя файла:"); });
    env.type("rog.nc");
    env.keys({K_ENTER});
    answer(" Введите значение координаты W:", "10");
    Podup();
    // An empty script proves that each scripted key was taken, so both questions were asked and no
    // prompt was skipped.
    EXPECT_TRUE(env.script.empty());
    EXPECT_EQ(read_file("cikl"), "3\r\n");
    // The crossing block N120 opens part 2 after the start block. At the next cut the crossing
    // block N130G1X20 is written with G9 and four decimals to close the part, followed by the W
    // block with 10 + 1.
    EXPECT_EQ(read_file("F2"), dos({"N1W10.000", "N120G1X15.5Y-2F300", "M" + std::string(99, '0'),
                                    "N130G9X20.0000", "N1W11.000"}));
    EXPECT_EQ(scrlist->_wv, 0);
    // Two rows for each cut. The TX row has the axes of the crossing block itself, with 0 for
    // those it does not name; the X row has the position reached, where missing axes keep their
    // last value: Z=5 from HEAD, and Y=-2 at the second cut.
    EXPECT_EQ(scrlist_row(0), padded("TX=15.500000 TY=-2.000000 TZ=0.000000"));
    EXPECT_EQ(scrlist_row(1), padded("X=15.500000 Y=-2.000000 Z=5.000000"));
    EXPECT_EQ(scrlist_row(2), padded("TX=20.000000 TY=0.000000 TZ=0.000000"));
    EXPECT_EQ(scrlist_row(3), padded("X=20.000000 Y=-2.000000 Z=5.000000"));
    // The picture of the three parts beside them.
    std::string svg = read_file("parts.svg");
    EXPECT_NE(svg.find("data-part=\"3\""), std::string::npos);
    EXPECT_EQ(svg.find("data-part=\"4\""), std::string::npos);
    // proc tells how many parts were written.
    EXPECT_EQ(proc_row(), padded(" Подготовлено частей: 3"));
    EXPECT_TRUE(env.pauses.empty());
}

// Names of the working folder longer than a DOS name, and a W value as long
// as "%.3f" writes within 12 characters, are taken whole.
TEST_F(Screen, PodupTakesLongNamesAndWValues) {
    const std::string name = "programma_frezerovki_2026.nc";
    write_file(name, dos(program()));
    env.key_when(kc(static_cast<uint8_t>(name[0])),
                 [] { return proc_row() == padded(" Имя файла:"); });
    env.type(name.substr(1));
    env.keys({K_ENTER});
    // The value has 12 characters: the sign, seven digits, the point and three decimals. The CR LF
    // in the check below shows that nothing of it was dropped.
    answer(" Введите значение координаты W:", "-1234567.125");
    Podup();
    EXPECT_TRUE(env.script.empty());
    EXPECT_EQ(read_file("cikl"), "3\r\n");
    EXPECT_NE(read_file("F2").find("N1W-1234567.125\r\n"), std::string::npos);
}

// The screen is brought up to date while a long preparation runs, with the
// listing window shown, not only at its end.
TEST_F(Screen, PodupShowsTheListingWhileItRuns) {
    Words words;
    for (int k = 1; k <= 5000; k++)
        words.push_back("N" + std::to_string(k) + "G1X" + std::to_string(k));
    write_file("prog.nc", dos(words));
    int shown = 0;
    // Counts the screen updates made while scrlist is visible. One is enough for the test, as
    // their exact number is not part of the rule.
    env.on_flush = [&shown] { shown += scrlist->_wv ? 1 : 0; };
    env.key_when(kc('p'), [] { return proc_row() == padded(" Имя файла:"); });
    env.type("rog.nc");
    env.keys({K_ENTER});
    answer(" Введите значение координаты W:", "10");
    Podup();
    // The callback refers to the local variable shown, while env lives on through TearDown, so it
    // has to be removed before the test returns.
    env.on_flush = nullptr;
    EXPECT_TRUE(env.script.empty());
    EXPECT_GE(shown, 1);
    EXPECT_EQ(scrlist->_wv, 0);
}

// F1 and nacht are opened before the listing appears, so their failures leave it hidden. F3 is
// needed at the second cut, and cikl and ciklf after the cutting, so by then scrlist is visible
// and stays so. CIKL blocks cikl because the case of names is ignored.
TEST_F(Screen, PodupReportsEachFileThatCannotBeOpened) {
    struct Case {
        std::string blocker; // folder in the way; "" for a missing input
        std::string message;
        int col;
        bool listing_shown;
    } cases[] = {
        {"", "   Файл не открыт", 1, false},
        {"F1", "   Файл2 не открыт", 0, false},
        {"nacht", "   Файл nacht не открыт", 0, false},
        {"F3", "   Файл2 не открыт", 0, true},
        {"CIKL", "   Файл cikl не открыт", 0, true},
        {"ciklf", "   Файл ciklf не открыт", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        CaseDir in("case-" + c.blocker);
        if (!c.blocker.empty()) {
            write_file("prog.nc", dos(program()));
            fs::create_directory(c.blocker);
        }
        // Both answers are scripted even for the missing input file: it is opened after the W
        // question, so the error comes when both entries are done.
        env.type("prog.nc");
        env.keys({K_ENTER});
        env.type("10");
        env.keys({K_ENTER});
        answer_report(c.message, c.col);
        Podup();
        EXPECT_TRUE(env.script.empty());
        EXPECT_EQ(proc_row(), padded(""));
        EXPECT_EQ(scrlist->_wv, c.listing_shown ? 1 : 0);
        if (c.listing_shown) {
            EXPECT_EQ(scrlist_row(0), padded("TX=15.500000 TY=-2.000000 TZ=0.000000"));
        }
        // After a late failure the listing stays on the screen; it is hidden here so that the next
        // case starts with a hidden window.
        if (scrlist->_wv) hide_window(scrlist);
    }
}

TEST_F(Screen, PodupTellsOnceThatLinesWithSpacesWereJoined) {
    // Blocks with spaces from line 5 on; two cuts as in program().
    Words w = program();
    w[4] = "N120 G1 X15.5 Y-2 F300";
    w.push_back("N140 G1 X30");
    write_file("prog.nc", dos(w));
    env.type("prog.nc");
    env.keys({K_ENTER});
    answer(" Введите значение координаты W:", "10");
    Podup();
    EXPECT_TRUE(env.script.empty());
    EXPECT_EQ(read_file("cikl"), "3\r\n");
    EXPECT_NE(read_file("F2").find("\r\nN120G1X15.5Y-2F300\r\n"), std::string::npos);
    std::string note = padded("Строки с пробелами соединены в кадры, первая: строка 5");
    int notes = 0;
    // Two cuts fill four rows and the note takes one more, so six rows cover the listing wherever
    // the note stands among them.
    for (int r = 0; r < 6; r++)
        notes += scrlist_row(r) == note;
    EXPECT_EQ(notes, 1);
}

// A program that is no text is refused with its line and byte, and the
// earlier set stays; one whose lines end in a CR alone is cut by those
// lines, and the listing says once which line ends it has.
TEST_F(Screen, PodupRefusesBinaryAndTellsCrLineEnds) {
    write_file("cikl", "7\r\n");
    write_file("F1", "EARLIER\r\n");
    write_file("prog.nc", "N1G1X1\r\nN2G1\x01X2\r\n");
    type_answers("prog.nc", "10");
    answer_report("   Не текст программы: в строке 2 байт 0x01 ", 0);
    Podup();
    EXPECT_TRUE(env.script.empty());
    EXPECT_EQ(read_file("cikl"), "7\r\n");
    EXPECT_EQ(read_file("F1"), "EARLIER\r\n");
    EXPECT_EQ(scrlist->_wv, 0);

    std::string cr;
    for (const std::string &l : program())
        cr += l + "\r";
    write_file("prog.nc", cr);
    type_answers("prog.nc", "10");
    Podup();
    EXPECT_TRUE(env.script.empty());
    EXPECT_EQ(read_file("cikl"), "3\r\n");
    int notes = 0;
    for (int r = 0; r < 6; r++)
        notes += scrlist_row(r) == padded("Концы строк: CR");
    EXPECT_EQ(notes, 1);
}

TEST_F(Screen, PodupRefusesABlockTooLongAndLeavesNoPart) {
    Words w = program();
    w.push_back("N200G1X" + std::string(1000, '1'));
    write_file("prog.nc", dos(w));
    type_answers("prog.nc", "10");
    answer_report("   Кадр в строке 8 длиннее 1000 символов ", 0);
    Podup();
    EXPECT_TRUE(env.script.empty());
    EXPECT_FALSE(fs::exists("F1"));
    EXPECT_FALSE(fs::exists("nacht"));
    EXPECT_FALSE(fs::exists("cikl"));
    EXPECT_EQ(scrlist->_wv, 0);
}

TEST_F(Screen, PodupReportsAFullDisk) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    write_file("prog.nc", dos(program()));
    // The second part is the one that fails, so the report must name F2 although F1 could be
    // written.
    ASSERT_EQ(symlink("/dev/full", "F2"), 0);
    env.type("prog.nc");
    env.keys({K_ENTER});
    env.type("10");
    env.keys({K_ENTER});
    answer_report("   Ошибка записи файла F2 ", 0);
    Podup();
    EXPECT_TRUE(env.script.empty());
    // cikl holds the number of parts, so it must not exist for a preparation that stopped halfway.
    EXPECT_FALSE(fs::exists("cikl"));
}

TEST_F(Screen, PodupTakesTheNameUpToItsFirstSpace) {
    write_file("a", dos({"N1G1X1"}));
    env.type("a b");
    env.keys({K_ENTER});
    env.type("7.5");
    env.keys({K_ENTER});
    Podup();
    EXPECT_EQ(read_file("F1"), dos({"N1G1X1"}));
    EXPECT_EQ(read_file("cikl"), "1\r\n");
}

// ESC in any question of the two preparations cancels it: nothing is
// written, and the status line says so.
TEST_F(Screen, EscInAnyQuestionCancelsAndWritesNothing) {
    struct Case {
        bool restart;
        std::vector<std::string> answered; // the questions answered before ESC
    } cases[] = {{false, {}},   {false, {"a"}},     {true, {}},
                 {true, {"1"}}, {true, {"1", "Y"}}, {true, {"1", "Y", "X"}}};
    write_file("a", dos({"N1G1X1"}));
    write_file("F1", dos({"%", "N1G90", "N2G17", "N3G1X10Y10F200"}));
    write_file("nacht", "N2X15.5000Y-2.0000Z5.0000A0.0000B0.0000F300\r\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.answered.size()) + (c.restart ? " restart" : " preparation"));
        for (const std::string &a : c.answered) {
            env.type(a);
            env.keys({K_ENTER});
        }
        env.type("9");
        env.keys({K_ESC});
        auto files = [] { // the journal records the cancelling
            std::vector<std::string> v = dir_entries();
            std::erase(v, std::string("nclnk-journal.csv"));
            return v;
        };
        std::vector<std::string> before = files();
        if (c.restart)
            Prodol();
        else
            Podup();
        EXPECT_EQ(files(), before) << "nothing written";
        EXPECT_TRUE(env.script.empty());
        EXPECT_EQ(proc_row(), padded(" Отменено клавишей ESC: ничего не записано"));
        EXPECT_EQ(scrlist->_wv, 0);
    }
}

TEST_F(Screen, ProdolAsksFourQuestionsAndShowsTheCopiedWordsForTwentySeconds) {
    write_file("F1", dos({"%", "N1G90", "N2G17", "N3G1X10Y10F200"}));
    write_file("nacht", "N2X15.5000Y-2.0000Z5.0000A0.0000B0.0000F300\r\n");
    // Each question alone in proc, its field blank.
    env.key_when(kc('2'), [] { return proc_row() == padded(" Введите номер части:"); });
    env.keys({K_ENTER});
    env.key_when(kc('Y'), [] { return proc_row() == padded(" Работа от 0 станка Y/N:"); });
    env.keys({K_ENTER});
    env.key_when(kc('X'),
                 [] { return proc_row() == padded(" Введите подход по координатам в точку:"); });
    env.type("Y");
    env.keys({K_ENTER});
    answer(" Введите значение координаты W:", "10");
    std::vector<std::string> during, counted;
    env.on_pause = [&](int) {
        for (int r = 0; r < 5; r++)
            during.push_back(scrlist_row(r));
        during.push_back(scrlist->_wv ? "shown" : "hidden");
    };
    // The wait counts down in the status line, which says what was written.
    env.on_show = [&] {
        std::string r = proc_row();
        if (r.rfind("Пауза", 0) == 0 && (counted.empty() || counted.back() != r))
            counted.push_back(r);
    };
    Prodol();
    EXPECT_TRUE(env.script.empty());
    EXPECT_EQ(env.pauses, std::vector<int>{20000});
    EXPECT_EQ(during, (Words{padded("%"), padded("N2XY"), padded("N1G90"), padded("N2G17"),
                             padded(""), "shown"}));
    Words want;
    for (int k = 20; k >= 1; k--)
        want.push_back(padded("Пауза 20 с - prodol записан: часть 2, подход в точку XY: осталось " +
                              std::to_string(k) + " с"));
    EXPECT_EQ(counted, want);
    EXPECT_EQ(proc_row(), padded(" Файл prodol записан: часть 2, подход в точку XY"))
        << "it stays after the wait";
    EXPECT_EQ(scrlist->_wv, 0);
    EXPECT_EQ(read_file("prodol"),
              dos({"%", "N2XY", "N1G90", "N2G17", "N5W11.0000",
                   "N6G28G1G9X15.5000Y-2.0000A0.0000B0.0000F300", "N7G9Z5.0000"}));
}

// A 269-part program: the number field takes every part number, and a
// number that names no part is reported instead of building anything.
TEST_F(Screen, ProdolTakesAnyPartNumberOfTheCountAndReportsOthers) {
    write_file("cikl", "269\r\n");
    write_file("f1", dos({"%", "N1G90", "N2G1X1"}));
    std::string nacht;
    for (int k = 2; k <= 269; k++)
        nacht += "N" + std::to_string(k) + "X" + std::to_string(k) +
                 ".0000Y0.0000Z5.0000A0.0000B0.0000\r\n";
    write_file("nacht", nacht);
    struct Case {
        std::string typed, message; // message empty: the restart program is built
    } cases[] = {
        {"123", ""},
        {"00123", ""},
        {"0", "Части 0 нет, всего частей: 269 "},
        {"270", "Части 270 нет, всего частей: 269 "},
        {"1x", "Ответ 1x: ни номер части, ни N<кадр>, ни L<строка> "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        fs::remove("prodol");
        env.type(c.typed);
        env.keys({K_ENTER});
        if (c.message.empty()) {
            env.type("N");
            env.keys({K_ENTER});
            env.type("XYZ");
            env.keys({K_ENTER});
            env.type("10");
            env.keys({K_ENTER});
        } else {
            answer_report(c.message, 0);
        }
        Prodol();
        EXPECT_TRUE(env.script.empty());
        if (c.message.empty()) {
            EXPECT_EQ(read_file("prodol"), dos({"%", "N1G90", "N4W11.0000",
                                                "N5G28G1G9X123.0000Y0.0000Z5.0000A0.0000B0.0000"}));
        } else {
            EXPECT_FALSE(fs::exists("prodol"));
            EXPECT_EQ(proc_row(), padded(""));
        }
        env.pauses.clear();
    }
}

// No cikl is written here, and parts 1 and 3 get as far as the search in nacht, which then reports
// them. The listing is visible for failures met after copying has begun, and hidden when f1 or
// prodol cannot be opened.
TEST_F(Screen, ProdolReportsEachFailure) {
    const std::string nacht = "N2X15.5000Y-2.0000Z5.0000A0.0000B0.0000F300\r\n";
    struct Case {
        std::string f1, nacht, part;
        bool prodol_dir;
        std::string message;
        bool listing_shown;
    } cases[] = {
        {"-", nacht, "2", false, "Файл f1 не открыт", false},
        {dos({"%", "N1G1"}), nacht, "2", true, "Файл prodol не открыт", false},
        {dos({"%", "N1G1"}), "-", "2", false, "Файл не открыт", true},
        {dos({"%", "N1G90"}), nacht, "2", false, "В файле f1 нет кадра с G1 или G01 ", true},
        {dos({"%", "N1G1"}), nacht, "1", false, "В файле nacht нет части 1 ", true},
        {dos({"%", "N1G1"}), nacht, "3", false, "В файле nacht нет части 3 ", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        CaseDir in("case" + std::to_string(&c - cases));
        if (c.f1 != "-") write_file("f1", c.f1);
        if (c.nacht != "-") write_file("nacht", c.nacht);
        if (c.prodol_dir) fs::create_directory("prodol");
        // The four answers are used up in every case, even without f1, so no file error may come
        // before the last question.
        env.type(c.part);
        env.keys({K_ENTER});
        env.type("Y");
        env.keys({K_ENTER});
        env.type("XY");
        env.keys({K_ENTER});
        env.type("10");
        env.keys({K_ENTER});
        answer_report(c.message, 0);
        Prodol();
        EXPECT_TRUE(env.script.empty());
        // The pause belongs to a finished restart program; after a failure the report waits for a
        // key instead.
        EXPECT_TRUE(env.pauses.empty());
        EXPECT_EQ(proc_row(), padded(""));
        EXPECT_EQ(scrlist->_wv, c.listing_shown ? 1 : 0);
        if (c.listing_shown) {
            EXPECT_EQ(scrlist_row(0), padded("%"));
            EXPECT_EQ(scrlist_row(1), padded("N2XY"));
            // Never the W line: the program is visibly incomplete.
            std::string prodol = read_file("prodol");
            EXPECT_EQ(prodol.find("W11"), std::string::npos);
        }
        if (scrlist->_wv) hide_window(scrlist);
    }
}

// The restart at a block on the screen: the block found is shown before the
// other questions, ESC there writes nothing, a key goes on to the Part's
// questions, and prodol ends with the rest of the block's part.
TEST_F(Screen, ProdolAtABlockShowsWhereTheBlockIsBeforeTheOtherQuestions) {
    Words program = {"%",     "N10G21G90", "N20T1M6", "N30S800M3", "N40G0X1Y1Z5", "N50G1Z-1F100",
                     "N60X9", "N70Y9",     "N80X1",   "N90M30"};
    write_file("prog.nc", dos(program));
    ASSERT_EQ(prepare_program("prog.nc", "10", 40).fail, PrepFail::none);
    ASSERT_TRUE(record_prepared("prog.nc"));
    ASSERT_EQ(read_file("cikl"), "2\r\n");
    const std::string shown = " Часть 2, строка 9, N80, из X9 Y9 Z-1 ESC-отмена";

    // ESC takes the choice back: nothing written.
    answer(" Введите номер части:", "N80");
    env.key_when(K_ESC, [&] { return proc_row() == padded(shown); });
    Prodol();
    EXPECT_TRUE(env.script.empty());
    EXPECT_FALSE(fs::exists("prodol"));
    EXPECT_EQ(proc_row(), padded(""));

    answer(" Введите номер части:", "N80");
    env.key_when(K_SPACE, [&] { return proc_row() == padded(shown); });
    answer(" Работа от 0 станка Y/N:", "N");
    answer(" Введите подход по координатам в точку:", "XYZ");
    answer(" Введите значение координаты W:", "10");
    std::vector<std::string> during;
    env.on_pause = [&](int) {
        for (int r = 0; r < 6; r++)
            during.push_back(scrlist_row(r));
    };
    Prodol();
    EXPECT_TRUE(env.script.empty());
    EXPECT_EQ(env.pauses, std::vector<int>{20000});
    // The listing ends with the lines added before the part's own.
    EXPECT_EQ(during, (Words{padded("N10S800M3"), padded("N11G90"),
                             padded("N12G28G1G9X9.0000Y9.0000Z-1.0000A0.0000B0.0000F100"),
                             padded("N13W10.0000"), padded("N14G1F100"), padded("")}));
    std::string f2 = read_file("F2");
    EXPECT_EQ(read_file("prodol"), dos({"%", "N10G21G90", "N20T1M6", "N30S800M3", "N40G0X1Y1Z5",
                                        "N7W11.0000", "N8G21", "N9T1M6", "N10S800M3", "N11G90",
                                        "N12G28G1G9X9.0000Y9.0000Z-1.0000A0.0000B0.0000F100",
                                        "N13W10.0000", "N14G1F100"}) +
                                       f2.substr(f2.find("N80X1")));
    EXPECT_EQ(scrlist->_wv, 0);

    // A number no block carries: reported, nothing asked further.
    fs::remove("prodol");
    answer(" Введите номер части:", "N85");
    answer_report("Кадр N85 в программе нет ", 0);
    Prodol();
    EXPECT_TRUE(env.script.empty());
    EXPECT_FALSE(fs::exists("prodol"));
}

// What the restart at a block refuses, each said on the status line before
// "Нажмите ESC", with nothing written and no further question.
TEST_F(Screen, ProdolAtABlockReportsWhatItCannotRestart) {
    struct Case {
        Words program;
        std::string typed, message;
    } cases[] = {
        {{"%", "N10G90", "N20G1X1F5", "N30X2", "N20X3"},
         "N20",
         "Кадров N20 несколько, строки 3 5 "},
        {{"%", "N10G90", "(ROUGHING)", "N30G1X1F5"},
         "L3",
         "Строка 3 не кадр; следующий: L4 N30G1X1F5 "},
        {{"%", "N10G90", "(ROUGHING)"}, "L3", "Строка 3 не кадр, дальше кадров нет "},
        {{"%", "N10G1X1F5", "N20M98P100", "N30X2"},
         "N30",
         "Нельзя продолжить с кадра: подпрограмма M98 "},
        {{"%", "N10G90G81X1Y1Z-2R1F50", "N20X2"},
         "L3",
         "Нельзя продолжить с кадра: действует цикл G81 "},
        {{"%", "N10G90"}, "L9", "В программе нет кадра со строки 9 "},
        {{"%", "N10G90"}, "X5", "Ответ X5: ни номер части, ни N<кадр>, ни L<строка> "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        CaseDir in("case" + std::to_string(&c - cases));
        write_file("prog.nc", dos(c.program));
        ASSERT_EQ(prepare_program("prog.nc", "10", 1000).fail, PrepFail::none);
        ASSERT_TRUE(record_prepared("prog.nc"));
        answer(" Введите номер части:", c.typed);
        answer_report(c.message, 0);
        Prodol();
        EXPECT_TRUE(env.script.empty());
        EXPECT_FALSE(fs::exists("prodol"));
        EXPECT_EQ(proc_row(), padded(""));
    }
}

} // namespace
