// The progress line of a loading on the virtual clock: the start's pauses and
// the 30-second pause count down, each step names what goes where, and the
// prompt and the reports stand in proc exactly as without the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "fake_cnc.h"
#include "platform/cp866.h"
#include "process/process.h"
#include "screen/windows.h"
#include "support/app_fixture.h"
#include "support/fake.h"
#include "support/scratch.h"
#include "window/twindowl.h"

namespace {

std::string proc_row() {
    return screen_text(1, 21, 78);
}
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

const std::string PROMPT = " Подайте команду SPG,START/MP3 и кнопку <ПУСК>";

// The pause rows of a pause of s seconds, counting down.
std::vector<std::string> countdown(const std::string &head, int s) {
    std::vector<std::string> v;
    for (int k = s; k >= 1; k--)
        v.push_back(head + ": осталось " + std::to_string(k) + " с");
    return v;
}

class LoadingProgress : public ::testing::Test {
  protected:
    FakeEnv env;
    FakeCnc cnc;
    ScratchCwd cwd{"nclnk-progress"};
    std::vector<std::string> rows; // proc's row at each show, where it changed, its context apart
    std::vector<std::string> contexts; // the loading's context before them, as it changed

    void SetUp() override {
        app_reset();
        app_com1(&cnc);
        ASSERT_TRUE(app_start());
        env.on_pause = [this](int ms) { cnc.note_pause(ms); };
        env.on_show = [this] {
            static const std::regex context("^Часть \\d+ из \\d+, ещё ~\\d+:\\d\\d: ");
            std::string r = rtrim(proc_row());
            std::smatch m;
            if (std::regex_search(r, m, context)) {
                if (contexts.empty() || contexts.back() != m.str()) contexts.push_back(m.str());
                r = m.suffix();
            }
            if (rows.empty() || rows.back() != r) rows.push_back(r);
        };
    }
    void TearDown() override {
        app_reset();
        EXPECT_TRUE(cnc.errors.empty()) << cnc.errors.front();
        EXPECT_TRUE(env.script.empty()) << "a scripted key was never taken";
    }
    void prepare(int parts, int ciklf) {
        write_file("cikl", std::to_string(parts) + "\r\n");
        write_file("ciklf", std::to_string(ciklf) + "\r\n");
        for (int k = 1; k <= parts; k++)
            write_file("F" + std::to_string(k), "P" + std::to_string(k) + "\r\n");
    }
    // want appears in rows in this order, each right after the one before.
    ::testing::AssertionResult shown_in_turn(const std::vector<std::string> &want) {
        auto at = std::search(rows.begin(), rows.end(), want.begin(), want.end());
        if (at != rows.end()) return ::testing::AssertionSuccess();
        std::string all;
        for (const std::string &r : rows)
            all += "\n  " + r;
        return ::testing::AssertionFailure() << "not shown in turn; rows:" << all;
    }
};

TEST_F(LoadingProgress, TheStartAndTheLongPauseCountDownAndThePromptStandsWhileWaiting) {
    prepare(2, 1);
    cnc.signals = {"%"};
    std::vector<std::string> at_signal;
    env.key_when(K_F2, [&] { // a key that changes nothing, taken at the signal point
        if (!(cnc.at_signal_point() && cnc.signals.size() == 1)) return false;
        at_signal.push_back(proc_row());
        return true;
    });
    Podkach();

    // The fake controller answers at once, so the first row seen is the pause.
    std::vector<std::string> start = countdown("Пауза 5 с после \"Чтение каталога MP0\"", 5);
    std::string empty_bar;
    for (int i = 0; i < 20; i++)
        empty_bar += "░";
    // Beside the part of the whole, the sending's own time left gives way.
    start.push_back("Передача CIKL в MP0: 0 из 2 [" + empty_bar + "]");
    EXPECT_TRUE(shown_in_turn(start));
    // After a sending its full bar stays in view, the pause counted down beside it.
    auto bar_row = std::find_if(rows.begin(), rows.end(), [](const std::string &r) {
        return r.rfind("Передача F1 в MP2 как F: ", 0) == 0 &&
               r.find(" пауза 5 с") != std::string::npos;
    });
    ASSERT_NE(bar_row, rows.end());
    std::string full = bar_row->substr(0, bar_row->find(" пауза 5 с"));
    EXPECT_EQ(full.find("░"), std::string::npos) << full;
    std::vector<std::string> paused;
    for (int k = 5; k >= 1; k--)
        paused.push_back(full + " пауза " + std::to_string(k) + " с");
    EXPECT_TRUE(shown_in_turn(paused));
    EXPECT_TRUE(shown_in_turn(countdown("Пауза 30 с перед загрузкой части 2", 30)));
    EXPECT_TRUE(shown_in_turn(countdown("Пауза 5 с после \"Удаление F на MP2\"", 5)));
    auto sending = [&](const std::string &head) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const std::string &r) { return r.rfind(head, 0) == 0; });
    };
    EXPECT_TRUE(sending("Передача CIKL в MP0: 0 из 2 ["));
    EXPECT_TRUE(sending("Передача F2 в MP2 как F: 3 из 3 ["));
    // "CIKLF" goes out from its staging file; beside the part of the whole
    // its long step keeps its count, the bar gives way.
    EXPECT_TRUE(sending("Передача ciklf.new в MP0 как CIKLF: 2 из 2"));
    // While the controller has the turn, the prompt alone; at the end, the count.
    ASSERT_EQ(at_signal.size(), 1u);
    EXPECT_EQ(rtrim(at_signal[0]), PROMPT);
    EXPECT_EQ(rtrim(proc_row()), " Загрузка завершена: 2 части");
    // Each part's steps say which part of the whole they place, and the time
    // the rest takes counts down.
    ASSERT_GE(contexts.size(), 2u);
    EXPECT_EQ(contexts.front().rfind("Часть 1 из 2, ещё ~", 0), 0u) << contexts.front();
    EXPECT_EQ(contexts.back().rfind("Часть 2 из 2, ещё ~", 0), 0u) << contexts.back();
    auto seconds_left = [](const std::string &c) {
        std::smatch m;
        std::regex_search(c, m, std::regex("~(\\d+):(\\d\\d)"));
        return std::stoi(m[1]) * 60 + std::stoi(m[2]);
    };
    for (std::size_t i = 1; i < contexts.size(); i++)
        if (contexts[i].substr(0, 20) == contexts[i - 1].substr(0, 20)) {
            EXPECT_LT(seconds_left(contexts[i]), seconds_left(contexts[i - 1])) << contexts[i];
        }
    // Nothing else shows in proc but the steps, pauses and the prompt.
    for (const std::string &r : rows)
        EXPECT_TRUE(r.empty() || r == PROMPT || r == " Загрузка завершена: 2 части" ||
                    r.rfind("Пауза ", 0) == 0 || r.rfind("Чтение каталога ", 0) == 0 ||
                    r.rfind("Передача ", 0) == 0 || r.rfind("Удаление ", 0) == 0)
            << r;
}

// A report after steps were shown: the line is gone, cell for cell, before it.
TEST_F(LoadingProgress, AReportStandsAloneInProcAfterThePausesShown) {
    prepare(2, 1);
    std::filesystem::remove("F1");
    // "CIKL" has gone out; the first part cannot.
    const std::string stop = "Часть 1 не загружена: файл F1 не открыт Нажмите ESC";
    env.key_when(K_ENTER, [&] { return rtrim(proc_row()) == stop; });
    Podkach();
    // The key above is taken only once proc holds the report and nothing else.
    EXPECT_TRUE(env.script.empty());
    // The pause after "CIKL" keeps its sending's full bar in view.
    std::vector<std::string> paused;
    for (int k = 5; k >= 1; k--) {
        std::string bar;
        for (int i = 0; i < 13; i++)
            bar += "█";
        paused.push_back("Передача CIKL в MP0: 2 из 2 [" + bar + "] пауза " + std::to_string(k) +
                         " с");
    }
    EXPECT_TRUE(shown_in_turn(paused));
    EXPECT_EQ(rtrim(proc_row()), "");
}

TEST_F(LoadingProgress, TheContinuationsLongPauseAfterEscSaysTheLoadingEnds) {
    prepare(5, 3);
    cnc.storage["MP2"]["F"] = "P3\n";
    cnc.storage["MP0"]["CIKLF"] = "3\n";
    cnc.storage["MP0"]["CIKL"] = "5\n";
    env.key_when(K_ESC, [this] { return cnc.points == 1 && cnc.at_signal_point(); });
    Podcon();
    EXPECT_TRUE(shown_in_turn(countdown("Пауза 30 с перед концом загрузки", 30)));
    EXPECT_EQ(rtrim(proc_row()), "") << "proc as the continuation found it";
}

} // namespace

namespace {

// The continuation's reading back of MP2's part counts what came against the
// size of the part the PC names, and ESC in it ends the continuation with
// nothing sent.
TEST_F(LoadingProgress, TheReadBackCountsItsCharactersAndEscEndsItWithNothingSent) {
    std::string part;
    for (int i = 1; i <= 40; i++)
        part += "N" + std::to_string(1000 + i) + "G1X" + std::to_string(i) + "\r\n";
    prepare(5, 3);
    write_file("F3", part);
    std::string stored = part;
    std::erase(stored, '\r');
    cnc.storage["MP2"]["F"] = stored;
    // The count as the program looks for keys between the bytes; ESC once
    // part of the text has come.
    std::vector<std::string> counts;
    env.key_when(K_ESC, [&] {
        std::string r = rtrim(proc_row());
        if (r.rfind("Прием F из MP2: ", 0) != 0) return false;
        counts.push_back(r);
        return true;
    });
    Podcon();
    EXPECT_EQ(cnc.log, (std::vector<std::string>{"GET F/MP2"}));
    ASSERT_FALSE(counts.empty());
    const std::string &last = counts.back();
    // The first line's characters of the text's, its LF counted.
    EXPECT_EQ(last.rfind("Прием F из MP2: 10 из " + std::to_string(stored.size()) + " [", 0), 0u)
        << last;
    EXPECT_NE(last.find("] осталось 0:0"), std::string::npos) << last;
    EXPECT_EQ(read_file("ciklf"), "3\r\n");
    EXPECT_EQ(rtrim(proc_row()), "");
}

} // namespace
