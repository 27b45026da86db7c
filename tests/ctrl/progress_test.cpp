// The progress line in proc during the operations, on the virtual clock: a
// sending's count, bar and time left at the configured pace, redrawn no more
// often than every 200 ms; pauses counting down; the line gone before the
// completion box, the questions and the reports, and long names never cut.
#include <algorithm>
#include <regex>

#include "ctrl_fixture.h"

using namespace ctrl;

using namespace ctrltest;

namespace {

const std::string COP_OUT = "COP,/TY1,PROG/MP1";
const std::string TAIL = "xFFFz";

// proc's row each time the screen would be shown, with the virtual time,
// where it differs from the row before.
struct Seen {
    std::vector<std::string> rows;
    std::vector<long> at_ms;
};

void watch(CtrlTest &t, Seen &seen) {
    t.env.on_show = [&t, &seen] {
        std::string r = t.proc_text();
        if (!seen.rows.empty() && seen.rows.back() == r) return;
        seen.rows.push_back(r);
        seen.at_ms.push_back(t.env.now_ms);
    };
}

void serve_send(ScriptLine &l, const std::string &cmd, const std::string &text) {
    l.step(cmd + "\r\n", S(ACK) + "abcd" + S(DC1));
    l.step("%", S(DC1));
    for (std::size_t from = 0, at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        l.step(text.substr(from, at + 1 - from), S(DC1));
    l.step("%", TAIL);
}

std::string bar(int done, int width = 20) {
    std::string b;
    for (int i = 0; i < width; i++)
        b += i < done ? "█" : "░";
    return b;
}

struct PaceCase {
    int index;              // inte[3]
    int delay_ms;           // the pause after each character
    const char *start_left; // the time left before the first character
};
void PrintTo(const PaceCase &c, std::ostream *os) {
    *os << c.delay_ms << " ms";
}

class SendProgress : public CtrlTest, public ::testing::WithParamInterface<PaceCase> {};

// 2000 characters at 9600 baud: each takes its delay and 10 bit times.
TEST_P(SendProgress, CountsBarAndTimeLeftAtTheConfiguredPace) {
    const PaceCase &c = GetParam();
    inte[3] = static_cast<int16_t>(c.index);
    std::string text;
    for (int i = 0; i < 100; i++)
        text += "N" + std::to_string(1000 + i) + "G1X10.125Y-3.5\n"; // 20 characters
    ASSERT_EQ(text.size(), 2000u);
    write_file("PROG", text);
    serve_send(line, COP_OUT, text);
    Seen seen;
    watch(*this, seen);
    OUTPUT("PROG", "MP1", "PROG", 1);

    // Nothing of the exchange changes.
    EXPECT_EQ(hex(line.tx), hex(COP_OUT + "\r\n%" + text + "%"));
    std::vector<int> pauses(2000, c.delay_ms);
    pauses.push_back(3000);
    pauses.push_back(1000);
    EXPECT_EQ(env.pauses, pauses);

    const std::string head = "Передача PROG в MP1: ";
    ASSERT_GE(seen.rows.size(), 2u);
    EXPECT_EQ(seen.rows[0], head + "0 из 2000 [" + bar(0) + "] осталось " + c.start_left);
    const std::regex form(head + "(\\d+) из 2000 \\[((?:█)*)((?:░)*)\\] осталось (\\d+):(\\d\\d)");
    long last = -1, sends = 0;
    long last_at = 0;
    for (std::size_t i = 0; i < seen.rows.size(); i++) {
        std::smatch m;
        if (!std::regex_match(seen.rows[i], m, form)) continue;
        long n = std::stol(m[1]);
        EXPECT_GT(n, last) << seen.rows[i];
        EXPECT_EQ(static_cast<long>(m[2].length() / std::string("█").size()), n * 20 / 2000)
            << seen.rows[i];
        long rest_us = (2000 - n) * c.delay_ms * 1000L + (2000 - n) * 10000000L / 9600;
        EXPECT_EQ(std::stol(m[4]) * 60 + std::stol(m[5]), (rest_us + 999999) / 1000000)
            << seen.rows[i];
        // Redrawn at most every 200 ms of the clock, and at the last character
        // (the first row stands from before the first character, shown later).
        if (sends > 1 && n != 2000) {
            EXPECT_GE(seen.at_ms[i] - last_at, 200) << seen.rows[i];
        }
        last = n, last_at = seen.at_ms[i], sends++;
    }
    EXPECT_EQ(last, 2000);
    const long total_ms = 2000L * c.delay_ms + 2000L * 10000 / 9600;
    EXPECT_GE(sends, total_ms / 250) << "the count moves";
    EXPECT_LE(sends, total_ms / 200 + 2);
    // The closing pause counts down beside the full bar, and the line is gone
    // before the box.
    const std::string full = head + "2000 из 2000 [" + bar(20) + "]";
    ASSERT_GE(seen.rows.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(seen.rows.end() - 5, seen.rows.end()),
              (std::vector<std::string>{full + " осталось 0:00", full + " пауза 3 с",
                                        full + " пауза 2 с", full + " пауза 1 с", ""}));
    EXPECT_EQ(proc_seen, std::vector<std::string>{""});
    EXPECT_EQ(proc_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Delays, SendProgress,
                         ::testing::Values(PaceCase{0, 30, "1:03"}, PaceCase{3, 5, "0:13"},
                                           PaceCase{5, 0, "0:03"}));

TEST_F(CtrlTest, TheLineGivesWayToTheOverwriteQuestionAndTheStatusLineComesBack) {
    write_file("PROG", "N1\n");
    line.step(COP_OUT + "\r\n", S(ACK) + "abcd" + S(DC1));
    line.step("%", "R" + std::string("stuvwxabcde") + "2  04");
    line.step("\r\n", S(DC1));
    line.step("N1\n", S(DC1));
    line.step("%", TAIL);
    // The prompt the work menu leaves in proc.
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", "Имя устройства: MP1"_866);
    key_on_proc(kc('Y'), " ФАЙЛ СУЩЕСТВУЕТ, ПЕРЕЗАПИСАТЬ (Д/Y):");
    env.keys({K_ENTER});
    Seen seen;
    watch(*this, seen);
    OUTPUT("PROG", "MP1", "PROG", 1);
    EXPECT_EQ(hex(line.tx), hex(COP_OUT + "\r\n%Y\r\nN1\n%"));
    // The controller asks at once; the count comes back after the answer.
    const std::string question = " ФАЙЛ СУЩЕСТВУЕТ, ПЕРЕЗАПИСАТЬ (Д/Y): Y";
    auto q = std::find(seen.rows.begin(), seen.rows.end(), question);
    ASSERT_NE(q, seen.rows.end());
    EXPECT_NE(std::find(q, seen.rows.end(),
                        "Передача PROG в MP1: 3 из 3 [" + bar(20) + "] осталось 0:00"),
              seen.rows.end());
    // The question and its answer stand at the box as without the line.
    EXPECT_EQ(proc_seen, std::vector<std::string>{" ФАЙЛ СУЩЕСТВУЕТ, ПЕРЕЗАПИСАТЬ (Д/Y): Y"});
}

TEST_F(CtrlTest, TheStatusLineIsBackCellForCellAfterAnOperation) {
    wcursor(proc, 1, 0);
    wprintf(proc, "%s", "Имя устройства: MP1"_866);
    std::vector<int> before;
    for (int x = 0; x < 80; x++)
        before.push_back(dget(proc, x, 1));
    const int cr = proc->_cr, wsp = proc->_wsp;
    serve_text(line, "DIR,/MP1,/TY1", {"F1"}, "x");
    bool shown = false; // while the command goes out
    line.on_put = [&](ScriptLine &, uint8_t) {
        shown = shown || proc_text() == "Чтение каталога MP1";
    };
    DIR("MP1", 0);
    EXPECT_TRUE(shown);
    for (int x = 0; x < 80; x++)
        EXPECT_EQ(dget(proc, x, 1), before[x]) << x;
    EXPECT_EQ(proc->_cr, cr);
    EXPECT_EQ(proc->_wsp, wsp);
}

struct NameCase {
    const char *what;
    std::string name;
    std::string send_row;  // the first row of the sending
    std::string pause_row; // the first row of the pause before the deletion's answer
};
void PrintTo(const NameCase &c, std::ostream *os) {
    *os << c.what;
}

class LongNames : public CtrlTest, public ::testing::WithParamInterface<NameCase> {};

// Fields as wide as the status line allows give names the line cannot hold
// with everything else: the name is left out rather than cut.
TEST_P(LongNames, FitTheStatusLineWithoutCuttingANname) {
    const NameCase &c = GetParam();
    write_file(c.name, "N1\n");
    serve_send(line, "COP,/TY1," + c.name + "/MP1", "N1\n");
    Seen seen;
    watch(*this, seen);
    OUTPUT(c.name.c_str(), "MP1", c.name.c_str(), 0);
    ASSERT_FALSE(seen.rows.empty());
    EXPECT_EQ(seen.rows[0], c.send_row);

    seen = {};
    line.step("DEL," + c.name + "/MP1\r\n", S(ACK) + "FILE F1\r\nxabcdef2  02");
    DELET(c.name.c_str(), "MP1", 0);
    auto p = std::find_if(seen.rows.begin(), seen.rows.end(),
                          [](const std::string &r) { return r.rfind("Пауза", 0) == 0; });
    ASSERT_NE(p, seen.rows.end());
    EXPECT_EQ(*p, c.pause_row);
    for (const std::string &r : seen.rows)
        EXPECT_LE(cp866::from_utf8(r).size(), 78u);
}

const std::string LONG(56, 'L');

INSTANTIATE_TEST_SUITE_P(
    Names, LongNames,
    ::testing::Values(NameCase{"eight", "ABCDEFGH",
                               "Передача ABCDEFGH в MP1: 0 из 3 [" + bar(0) + "] осталось 0:01",
                               "Пауза 1 с после \"Удаление ABCDEFGH на MP1\": осталось 1 с"},
                      NameCase{"long", LONG, "Передача: 0 из 3 [" + bar(0) + "] осталось 0:01",
                               "Пауза 1 с: осталось 1 с"}));

} // namespace
