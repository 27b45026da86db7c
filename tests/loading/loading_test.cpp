// Loading in parts and its continuation against a reactive fake controller,
// on the virtual clock: the order of every controller command and long pause,
// what reaches the controller, the files left on the PC, the messages shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include "fake_cnc.h"
#include "platform/cp866.h"
#include "port/uart.h"
#include "process/process.h"
#include "screen/windows.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "support/app_fixture.h"
#include "support/fake.h"
#include "support/scratch.h"
#include "window/twindowl.h"

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

namespace {

Log operator+(Log a, const Log &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The start of a loading: "CIKL" (its text as the controller receives it) and
// F1 sent, "CIKLF" holding 1 sent, each with its pauses and listings.
Log start(const std::string &cikl = "3") {
    return {"DIR MP0", "p5000", "COP CIKL/MP0 " + cikl, "p5000",
            "DIR MP0", "p5000", "COP F/MP2 P1",         "p5000",
            "DIR MP2", "p5000", "COP CIKLF/MP0 1",      "p5000",
            "DIR MP0"};
}

// Part n placed: "F" replaced on MP2, "CIKLF" holding n sent.
Log place(int n, bool file_there = true) {
    std::string k = std::to_string(n);
    Log l = {"DIR MP2", "p5000", "DEL F/MP2", "p5000"};
    if (file_there) l.push_back("COP F/MP2 P" + k);
    return l + Log{"p5000", "DIR MP2", "p5000", "COP CIKLF/MP0 " + k, "p5000", "DIR MP0"};
}

const Log SIGNAL = {"signal", "p30000"};
// The continuation first reads back what the controller holds.
const Log ASK = {"GET F/MP2", "GET CIKLF/MP0", "GET CIKL/MP0"};

int window_count() {
    int n = 0;
    for (WINDOW *w = listhead; w; w = w->_nx)
        n++;
    return n;
}

// Interior row 0 of proc as UTF-8.
std::string proc_row() {
    return screen_text(1, 21, 78);
}
bool proc_starts(const std::string &utf8) {
    return proc_row().rfind(utf8, 0) == 0;
}

const std::string PROMPT = "Подайте команду SPG,START/MP3 и кнопку <ПУСК>";

class Loading : public ::testing::Test {
  protected:
    FakeEnv env;
    FakeCnc cnc;
    ScratchCwd cwd{"nclnk-load"};
    int windows_before = 0;

    void SetUp() override {
        app_reset();
        app_com1(&cnc);
        ASSERT_TRUE(app_start());
        windows_before = window_count();
        env.on_pause = [this](int ms) { cnc.note_pause(ms); };
    }

    void TearDown() override {
        app_reset();
        EXPECT_TRUE(cnc.errors.empty()) << cnc.errors.front();
        EXPECT_TRUE(env.script.empty()) << "a scripted key was never taken";
    }

    // A prepared program as preparation leaves it (lower-case data files).
    void prepare(int parts, int ciklf, std::initializer_list<int> missing = {}) {
        write_file("cikl", std::to_string(parts) + "\r\n");
        write_file("ciklf", std::to_string(ciklf) + "\r\n");
        for (int k = 1; k <= parts; k++)
            if (std::find(missing.begin(), missing.end(), k) == missing.end())
                write_file("F" + std::to_string(k), "P" + std::to_string(k) + "\r\n");
    }

    // The controller as a loading of parts leaves it with part k placed.
    void controller_at(int k, int parts) {
        cnc.storage["MP2"]["F"] = "P" + std::to_string(k) + "\n";
        cnc.storage["MP0"]["CIKLF"] = std::to_string(k) + "\n";
        cnc.storage["MP0"]["CIKL"] = std::to_string(parts) + "\n";
    }

    // ESC once the PC waits for the signal at the n-th signal point.
    void esc_at_point(int n) {
        env.key_when(K_ESC, [this, n] {
            return cnc.points == n && cnc.at_signal_point() && cnc.signals.empty();
        });
    }

    // A key once proc shows the report text followed by "Нажмите ESC".
    void answer_report(const std::string &utf8, int col = 0) {
        env.key_when(K_ENTER, [utf8, col] {
            std::string sp =
                !utf8.empty() && utf8.back() != ' ' ? " " : ""; // the space before the request
            return proc_row().substr(col).rfind(utf8 + sp + "Нажмите ESC", 0) == 0;
        });
    }

    // Every event recorded while a message was shown, as "event [message]".
    std::vector<std::string> events_with_messages() const {
        std::vector<std::string> v;
        for (std::size_t i = 0; i < cnc.log.size(); i++)
            v.push_back(cnc.log[i] + " [" + cnc.msgs[i] + "]");
        return v;
    }
};

TEST_F(Loading, ThreePartsPlacesEachPartAfterItsSignalAndEndsAtTheLast) {
    prepare(3, 1);
    cnc.signals = {"%", "%"};
    Podkach();

    EXPECT_EQ(cnc.log, start() + SIGNAL + place(2) + SIGNAL + place(3));
    EXPECT_EQ(cnc.storage["MP2"]["F"], "P3\n");
    EXPECT_EQ(cnc.storage["MP0"]["CIKLF"], "3\n");
    EXPECT_EQ(cnc.storage["MP0"]["CIKL"], "3\n");
    EXPECT_EQ(read_file("ciklf"), "3\r\n");
    // "CIKLF" was rewritten under the spelling it had; nothing else was left
    // but the journal.
    EXPECT_EQ(dir_entries(),
              (std::vector<std::string>{"F1", "F2", "F3", "cikl", "ciklf", "nclnk-journal.csv"}));
    EXPECT_TRUE(cnc.rx.empty());
    EXPECT_EQ(textwnd, nullptr);
    EXPECT_EQ(window_count(), windows_before);
    EXPECT_TRUE(proc_starts(" Загрузка завершена: 3 части")) << "the prompt gives way to the end";
}

TEST_F(Loading, MessagesShowTheStateOfTheLoading) {
    prepare(2, 1);
    cnc.signals = {"%"};
    Podkach();

    std::vector<std::string> want;
    for (auto &e : start("2"))
        want.push_back(e + " []");
    want.push_back("signal [  Ожидание  ]");
    want.push_back("p30000 [  Ожидание  ]");
    for (auto &e : place(2))
        want.push_back(e + " [   Загрузка   ]");
    EXPECT_EQ(events_with_messages(), want);
    EXPECT_EQ(env.bells, 2); // one box at a time, each opened once
}

TEST_F(Loading, OnlyThePercentSignCountsAsTheSignalWhateverItsEighthBit) {
    prepare(2, 1);
    cnc.signals = {std::string("A\x11\x13\0Z\x85\xA5", 7)};
    Podkach();

    EXPECT_EQ(cnc.log, start("2") + SIGNAL + place(2));
    EXPECT_EQ(read_file("ciklf"), "2\r\n");
}

TEST_F(Loading, OtherBytesAloneDoNotPlaceAPart) {
    prepare(2, 1);
    cnc.signals = {std::string("xy\x05\x25\x7f", 3)}; // the '%' after the third byte is never sent
    esc_at_point(1);
    Podkach();

    EXPECT_EQ(cnc.log, start("2") + Log{"signal"});
    EXPECT_TRUE(cnc.rx.empty()); // the stray bytes were read and dropped
    EXPECT_EQ(read_file("ciklf"), "1\r\n");
}

TEST_F(Loading, EscWhileWaitingEndsAtOnceAndKeepsThePrompt) {
    prepare(3, 1);
    cnc.signals = {"%"};
    esc_at_point(2);
    Podkach();

    EXPECT_EQ(cnc.log, start() + SIGNAL + place(2)); // no pause after ESC
    EXPECT_EQ(read_file("ciklf"), "2\r\n");
    EXPECT_EQ(cnc.storage["MP0"]["CIKLF"], "2\n");
    EXPECT_EQ(textwnd, nullptr);
    EXPECT_EQ(window_count(), windows_before);
    EXPECT_TRUE(proc_starts(" " + PROMPT));
}

TEST_F(Loading, OtherKeysWhileWaitingChangeNothing) {
    prepare(2, 1);
    for (KeyEvent k : {kc('a'), K_ENTER, K_F2, K_UP})
        env.key_when(k, [this] { return cnc.points == 1 && cnc.at_signal_point(); });
    esc_at_point(1);
    Podkach();
    EXPECT_EQ(cnc.log, start("2"));
    EXPECT_FALSE(key_queued());
}

TEST_F(Loading, TheWaitBlocksInsteadOfSpinning) {
    prepare(2, 1);
    // Nothing will ever come: the fake machine reports a wait that cannot end;
    // a loop that polled without blocking would be caught spinning instead.
    EXPECT_THROW(Podkach(), ScriptEnded);
    EXPECT_EQ(cnc.log, start("2"));
}

// A part that cannot arrive stops the loading with "CIKLF" naming the part
// before, on both sides, so that the continuation places it.
TEST_F(Loading, AMissingPartFileStopsTheLoadingAndTheContinuationPlacesIt) {
    prepare(3, 1, {2});
    cnc.signals = {"%"};
    answer_report("Часть 2 не загружена: файл F2 не открыт ");
    Podkach();

    EXPECT_EQ(cnc.log, start() + SIGNAL);
    EXPECT_EQ(read_file("ciklf"), "1\r\n");
    EXPECT_EQ(cnc.storage["MP0"]["CIKLF"], "1\n");
    EXPECT_EQ(textwnd, nullptr);

    write_file("F2", "P2\r\n");
    cnc.log.clear();
    cnc.signals = {"%"};
    Podcon();
    EXPECT_EQ(cnc.log, ASK + place(2) + SIGNAL + place(3));
    EXPECT_EQ(read_file("ciklf"), "3\r\n");
}

// ESC in any of a part's operations: the part is not counted as placed.
TEST_F(Loading, EscDuringAPartsOperationsStopsWithTheReportNamingThePart) {
    prepare(3, 1);
    cnc.signals = {"%"};
    // ESC in the closing wait of the copy of F2.
    env.key_when(K_ESC, [this] { return cnc.log.back() == "COP F/MP2 P2"; });
    answer_report("Часть 2 не загружена: команда прервана ");
    Podkach();

    Log want = start() + SIGNAL + place(2);
    want.resize(want.size() - 3); // the listing after the copy, then the report
    EXPECT_EQ(cnc.log, want);
    EXPECT_EQ(read_file("ciklf"), "1\r\n");
    EXPECT_EQ(cnc.storage["MP0"]["CIKLF"], "1\n");
    EXPECT_EQ(textwnd, nullptr);
}

// Stopped between the controller's "CIKLF" and the PC's: the controller's
// number is taken, said in proc, and its next part placed.
TEST_F(Loading, TheContinuationGoesOnFromTheControllersPart) {
    prepare(5, 3);
    controller_at(4, 5);
    cnc.signals = {};
    Podcon();

    EXPECT_EQ(cnc.log, ASK + place(5));
    EXPECT_TRUE(proc_starts(" Продолжение завершено: 1 часть, всего 5")) << proc_row();
    EXPECT_EQ(read_file("ciklf"), "5\r\n");
    EXPECT_EQ(dir_entries(), (std::vector<std::string>{"F1", "F2", "F3", "F4", "F5", "cikl",
                                                       "ciklf", "nclnk-journal.csv"}))
        << "no staging or scratch file is left";
}

TEST_F(Loading, TheControllerAtTheLastPartEndsTheContinuation) {
    prepare(5, 4);
    controller_at(5, 5);
    answer_report("Все части уже загружены. ");
    Podcon();
    EXPECT_EQ(cnc.log, ASK);
    EXPECT_EQ(read_file("ciklf"), "5\r\n") << "the PC takes the controller's number";
}

TEST_F(Loading, NoCiklReportsBeforeAnythingIsSent) {
    write_file("F1", "P1\r\n");
    answer_report("Файл не открыт");
    Podkach();

    EXPECT_EQ(cnc.log, Log{});
    EXPECT_EQ(dir_entries(), (std::vector<std::string>{"F1", "nclnk-journal.csv"}));
    EXPECT_EQ(proc_row(), std::string(78, ' '));
}

TEST_F(Loading, CiklfThatCannotBeCreatedAtTheStartEndsTheLoading) {
    prepare(3, 1);
    fs::remove("ciklf");
    fs::create_directory("CIKLF");
    answer_report("Файл C не открыт");
    Podkach();

    Log want = start();
    want.resize(11); // the controller has its copy; the PC's cannot be written
    EXPECT_EQ(cnc.log, want);
    EXPECT_TRUE(fs::is_directory("CIKLF"));
    EXPECT_EQ(dir_entries(), (std::vector<std::string>{"CIKLF", "F1", "F2", "F3", "cikl",
                                                       "nclnk-journal.csv", "zagruzka"}))
        << "the loading is known as begun, with no part placed";
}

TEST_F(Loading, CiklfThatCannotBeCreatedAfterAPartEndsTheLoadingWithoutTheMessage) {
    prepare(3, 1);
    cnc.signals = {"%", "%"};
    cnc.on_event = [](const std::string &e) {
        if (e == "DEL F/MP2" && !fs::is_directory("CIKLF")) {
            fs::remove("ciklf");
            fs::create_directory("CIKLF");
        }
    };
    env.key_when(K_ENTER,
                 [] { return textwnd == nullptr && proc_starts("Файл C не открыт Нажмите ESC"); });
    Podkach();

    Log want = start() + SIGNAL + place(2);
    want.resize(want.size() - 2); // sent to the controller, but not written on the PC
    EXPECT_EQ(cnc.log, want);
    EXPECT_EQ(cnc.storage["MP2"]["F"], "P2\n");
    EXPECT_EQ(cnc.storage["MP0"]["CIKLF"], "2\n");
    EXPECT_EQ(window_count(), windows_before);
}

class OnePart : public Loading, public ::testing::WithParamInterface<const char *> {};

TEST_P(OnePart, EndsRightAfterTheStart) {
    write_file("cikl", std::string(GetParam()) + "\r\n");
    write_file("F1", "P1\r\n");
    Podkach(); // a wait would end in ScriptEnded: there is neither a key nor a signal

    EXPECT_EQ(cnc.log, start(GetParam()));
    EXPECT_EQ(read_file("CIKLF"), "1\r\n");
    EXPECT_TRUE(proc_starts(" Загрузка завершена: "));
    EXPECT_EQ(textwnd, nullptr);
}

INSTANTIATE_TEST_SUITE_P(CountsOfOneOrLess, OnePart, ::testing::Values("1", "0", "-2", "x"));

TEST_F(Loading, ContinuationPlacesTheNextPartAtOnceThenWaits) {
    prepare(5, 3);
    controller_at(3, 5);
    cnc.signals = {"%"};
    Podcon();

    EXPECT_EQ(cnc.log, ASK + place(4) + SIGNAL + place(5));
    EXPECT_EQ(read_file("ciklf"), "5\r\n");
    EXPECT_EQ(cnc.storage["MP2"]["F"], "P5\n");
    EXPECT_EQ(cnc.storage["MP0"]["CIKLF"], "5\n");
    EXPECT_EQ(std::count_if(cnc.log.begin(), cnc.log.end(),
                            [](const std::string &e) {
                                return e.rfind("COP CIKL/", 0) == 0 || e == "COP F/MP2 P1";
                            }),
              0)
        << "neither \"CIKL\" nor F1 is sent again";
    EXPECT_EQ(cnc.msgs[cnc.log.size() - place(5).size() - 2], "   Ожидание   ");
    EXPECT_EQ(cnc.msgs[ASK.size() + 1], "   Загрузка   ");
    EXPECT_EQ(env.bells, 4); // "Ожидание" on both passes, even where it is replaced at once
    EXPECT_EQ(textwnd, nullptr);
    EXPECT_EQ(window_count(), windows_before);
    EXPECT_FALSE(proc_starts(" " + PROMPT));
}

TEST_F(Loading, EscInTheContinuationEndsOnlyAfterTheLongPause) {
    prepare(5, 3);
    controller_at(3, 5);
    esc_at_point(1);
    Podcon();

    EXPECT_EQ(cnc.log, ASK + place(4) + Log{"p30000"});
    EXPECT_EQ(cnc.msgs.back(), "   Ожидание   "); // shown through the pause
    EXPECT_EQ(textwnd, nullptr);
    EXPECT_EQ(read_file("ciklf"), "4\r\n");
}

TEST_F(Loading, ALoadingStoppedByEscIsCompletedByTheContinuation) {
    prepare(4, 1);
    cnc.signals = {"%"};
    esc_at_point(2);
    Podkach();
    ASSERT_EQ(read_file("ciklf"), "2\r\n");

    cnc.log.clear();
    cnc.signals = {"%"};
    Podcon();
    EXPECT_EQ(cnc.log, ASK + place(3) + SIGNAL + place(4));
    EXPECT_EQ(cnc.storage["MP2"]["F"], "P4\n");
    EXPECT_EQ(read_file("ciklf"), "4\r\n");
}

// Every byte sent and every pause of a loading of three parts and of a
// continuation from part 3 of 5, on a controller of their own, with the
// character delay of index k.
std::string loading_record(FakeEnv &env, int k) {
    FakeCnc c;
    app_reset();
    app_com1(&c);
    EXPECT_TRUE(app_start());
    inte[3] = static_cast<int16_t>(k);
    env.on_pause = [&c](int ms) { c.note_pause(ms); };
    std::string rec;
    record_sends(env, c, &rec);
    write_file("cikl", "3\r\n");
    write_file("ciklf", "1\r\n");
    for (int n = 1; n <= 5; n++)
        write_file("F" + std::to_string(n), "P" + std::to_string(n) + "\r\nX1\r\n");
    c.signals = {"%", "%"};
    Podkach();
    rec += "|";
    write_file("cikl", "5\r\n");
    write_file("ciklf", "3\r\n");
    c.storage["MP0"]["CIKL"] = "5\n";
    c.signals = {"%"};
    Podcon();
    EXPECT_TRUE(c.errors.empty()) << k << ": " << c.errors.front();
    EXPECT_TRUE(c.signals.empty()) << k;
    app_reset();
    env.on_pause = nullptr;
    return rec;
}

TEST_F(Loading, TheCharacterDelayChangesOnlyThePausesAfterTheCharacters) {
    const std::string rec30 = loading_record(env, 0);
    // Three parts, then two: each part file of 6 characters and each "CIKLF"
    // and "CIKL" of 2 (their CR is dropped), each followed by its pause.
    std::size_t chars = 0;
    for (std::size_t i = rec30.find("<30>"); i != std::string::npos; i = rec30.find("<30>", i + 1))
        chars++;
    EXPECT_EQ(chars, 2u + 3 * (6 + 2) + 2 * (6 + 2));
    const int ms[6] = {30, 20, 10, 5, 2, 0};
    for (int k = 1; k < 6; k++)
        EXPECT_EQ(loading_record(env, k), with_pause(rec30, 30, ms[k])) << "delay index " << k;
    app_com1(&cnc); // as the fixture left it, for its TearDown
}

struct RefusedCase {
    const char *name;
    const char *cikl;  // null: no file
    const char *ciklf; // null: no file; "/": a directory
    const char *f;     // the controller's "F"; null: none
    const char *report;
    bool asks; // the controller's files are read back first
};

class ContinuationRefused : public Loading, public ::testing::WithParamInterface<RefusedCase> {};

// Nothing is sent when the PC's files cannot be read or when MP2 holds no
// part of this preparation; the report fits the status line.
TEST_P(ContinuationRefused, ReportsAndSendsNothing) {
    const RefusedCase &c = GetParam();
    if (c.cikl) write_file("cikl", c.cikl);
    if (c.ciklf && std::string(c.ciklf) == "/")
        fs::create_directory("CIKLF");
    else if (c.ciklf)
        write_file("ciklf", c.ciklf);
    for (int k = 1; k <= 5; k++)
        write_file("F" + std::to_string(k), "P" + std::to_string(k) + "\r\n");
    cnc.storage["MP0"]["CIKLF"] = "2\n";
    cnc.storage["MP0"]["CIKL"] = "3\n";
    bool placed = c.f && std::string(c.f) == "P3\n"; // the controller at the last part
    if (c.f) cnc.storage["MP2"]["F"] = c.f;
    if (placed) cnc.storage["MP0"]["CIKLF"] = "3\n";
    answer_report(c.report);
    Podcon();

    EXPECT_EQ(cnc.log, !c.asks ? Log{} : placed ? ASK : ASK + Log{"DIR MP2"});
    EXPECT_LE(cp866::from_utf8(std::string(c.report) + "Нажмите ESC").size(), 78u);
    EXPECT_EQ(proc_row(), std::string(78, ' '));
    EXPECT_EQ(textwnd, nullptr);
    if (c.ciklf && std::string(c.ciklf) != "/" && !placed) {
        EXPECT_EQ(read_file("ciklf"), c.ciklf);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContinuationRefused,
    ::testing::Values(
        RefusedCase{"NoCikl", nullptr, "1\r\n", "P1\n", "Файл не открыт", false},
        RefusedCase{"NoCiklf", "3\r\n", nullptr, "P1\n", "Файл C не открыт", false},
        RefusedCase{"CiklfADirectory", "3\r\n", "/", "P1\n", "Файл C не открыт", false},
        RefusedCase{"AllPlaced", "3\r\n", "3\r\n", "P3\n", "Все части уже загружены. ", true},
        RefusedCase{"NoPartOnTheController", "3\r\n", "1\r\n", nullptr,
                    "В MP2 нет части; CIKLF УЧПУ 2, ПК 1; ЗАГРУЗКА - с части 1 ", true},
        RefusedCase{"AnotherProgramsPart", "3\r\n", "2\r\n", "Q2\n",
                    "В MP2 не часть этой УП; CIKLF УЧПУ 2, ПК 2; ЗАГРУЗКА - с части 1 ", true},
        RefusedCase{"APartBeyondTheCount", "3\r\n", "2\r\n", "P4\n",
                    "В MP2 не часть этой УП; CIKLF УЧПУ 2, ПК 2; ЗАГРУЗКА - с части 1 ", true},
        RefusedCase{"EmptyCount", "", "1\r\n", "P1\n",
                    "В MP2 не часть этой УП; CIKLF УЧПУ 2, ПК 1; ЗАГРУЗКА - с части 1 ", true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
