// DELET, REMOV and CREAT against a scripted controller: the command, the
// reply read to its code, the deletion question.
#include "ctrl_fixture.h"

using namespace ctrl;

using namespace ctrltest;

namespace {

// The reply: a line ending in LF, one byte, eleven ending in the code.
std::string reply(const std::string &code) {
    // The code must be five characters: with the six of "abcdef" it makes the eleven bytes read
    // after "x". One byte short, and the call goes on waiting, as the last case of ShortAbort
    // shows.
    return "FILE F1\r\n"
           "x"
           "abcdef" +
           code;
}

TEST_F(CtrlTest, DeletAsksTheOperator) {
    // Nonzero beforehand, so that the zeros checked at the end show that DELET reset both.
    scrlist->_cr = 5;
    scrlist->_wsp = 3;
    line.step("DEL,F1/MP2\r\n", S(ACK) + reply("2  02"));
    key_on_proc(kc('Y'), " УДАЛИТЬ ФАЙЛ F1/MP2 (Y/N):");
    env.keys({K_ENTER});
    DELET("F1", "MP2", 1);
    EXPECT_EQ(hex(line.tx), hex("DEL,F1/MP2\r\nY\r\n"));
    // The whole reply was read; bytes left here would be met by the next command.
    EXPECT_TRUE(line.rx.empty());
    // One pause belongs to the deletion and is there with a last argument of 0 too; the other
    // comes with the 1, as REMOV pauses once with 1 and not at all with 0.
    EXPECT_EQ(env.pauses, (std::vector<int>{1000, 1000}));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(proc_text(), " УДАЛИТЬ ФАЙЛ F1/MP2 (Y/N): Y") << "question and answer stay";
    EXPECT_EQ(scrlist->_cr, 0);
    EXPECT_EQ(scrlist->_wsp, 0);
    EXPECT_EQ(scrlist->_wv, 0);
}

// Enter with no letter typed still sends an answer line: one space, then CR LF.
TEST_F(CtrlTest, DeletAnswerEnterSendsSpace) {
    line.step("DEL,F1/MP2\r\n", S(ACK) + reply("2  02"));
    key_on_proc(K_ENTER, " УДАЛИТЬ ФАЙЛ F1/MP2 (Y/N):");
    DELET("F1", "MP2", 1);
    EXPECT_EQ(hex(line.tx), hex("DEL,F1/MP2\r\n \r\n"));
}

// With a last argument of 0 no key is scripted: Y goes out without a question, proc stays empty
// and no completion is counted.
TEST_F(CtrlTest, DeletAutomaticAnswersY) {
    line.step("DEL,F/MP2\r\n", S(ACK) + reply("2  02"));
    DELET("F", "MP2", 0);
    EXPECT_EQ(hex(line.tx), hex("DEL,F/MP2\r\nY\r\n"));
    EXPECT_EQ(env.pauses, std::vector<int>{1000});
    EXPECT_EQ(proc_text(), "");
    EXPECT_EQ(done, 0);
}

// ESC in the question: answered N, said in the status line, no message.
TEST_F(CtrlTest, DeletEscInTheQuestionCancels) {
    line.step("DEL,F1/MP2\r\n", S(ACK) + reply("2  02"));
    key_on_proc(K_ESC, " УДАЛИТЬ ФАЙЛ F1/MP2 (Y/N):");
    // ESC at the question gives cancelled, after N has gone out to the controller. ESC while
    // waiting for the controller's bytes gives aborted and sends nothing more, see ShortAbort.
    EXPECT_EQ(DELET("F1", "MP2", 1), Outcome::cancelled);
    EXPECT_EQ(hex(line.tx), hex("DEL,F1/MP2\r\nN\r\n"));
    EXPECT_EQ(proc_text(), " Отменено клавишей ESC: файл не удален");
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(env.pauses.empty());
}

// Any code but the question is a refusal: said with the name and the code,
// nothing sent after the command.
struct RefusedCase {
    const char *what;
    // Wrapping the call lets one test body drive DELET, REMOV and CREAT, whose argument lists
    // differ.
    std::function<Outcome()> call;
    std::string command, code, said;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of its struct.
void PrintTo(const RefusedCase &c, std::ostream *os) {
    *os << c.what;
}

class ShortRefused : public CtrlTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ShortRefused, IsSaidWithTheNameAndTheCode) {
    const RefusedCase &c = GetParam();
    line.step(c.command + "\r\n", S(ACK) + reply(c.code));
    // A key other than ESC, so the report has to end on that as well.
    key_on_proc(kc('x'), c.said + "Нажмите ESC");
    EXPECT_EQ(c.call(), Outcome::refused);
    EXPECT_EQ(hex(line.tx), hex(c.command + "\r\n"));
    EXPECT_TRUE(env.script.empty()) << "the report waited for its key";
    EXPECT_EQ(done, 0);
    EXPECT_EQ(proc_text(), "");
}

// "2  07" begins like the question "2  02", so the whole code has to be compared, not its first
// digit. The longest report takes 67 characters, and the 11 of "Нажмите ESC" bring it to 78, the
// most the progress tests allow in proc; longer wording would not fit. The labels become test
// names here, which is why they hold letters only.
INSTANTIATE_TEST_SUITE_P(
    Codes, ShortRefused,
    ::testing::Values(
        RefusedCase{"DeleteMissing", [] { return DELET("F1", "MP2", 1); }, "DEL,F1/MP2", "3  01",
                    "   УДАЛЕНИЕ F1/MP2: нет такого файла (код 3  01) "},
        RefusedCase{"DeleteUnknownCode", [] { return DELET("F1", "MP2", 1); }, "DEL,F1/MP2",
                    "2  07", "   УДАЛЕНИЕ F1/MP2: отказ УЧПУ, код 2  07 "},
        RefusedCase{"CreateOnNoDevice", [] { return CREAT("F1", "MP3M", "80", "10", 1); },
                    "CRE,F1/MP3M,80,10", "3  06",
                    "   СОЗДАНИЕ ФАЙЛА F1/MP3M: нет такого устройства (код 3  06) "},
        RefusedCase{"RenameToATakenName", [] { return REMOV("F1", "MP1", "F2", 1); },
                    "REN,F1/MP1,F2", "3  03",
                    "   ПЕРЕИМЕНОВАНИЕ F1/MP1: имя уже занято (код 3  03) "},
        // The longest names still leave room for "Нажмите ESC".
        RefusedCase{"LongestNames", [] { return REMOV("ABCDEFGH", "MP01", "X", 1); },
                    "REN,ABCDEFGH/MP01,X", "3  06",
                    "   ПЕРЕИМЕНОВАНИЕ ABCDEFGH/MP01: нет такого устройства (код 3  06) "}),
    [](const auto &info) { return std::string(info.param.what); });

// Masked with 0x7F, 0x8A is LF (0x0A), and B2 20 20 B0 B2 reads "2  02".
TEST_F(CtrlTest, DeletReplyComparedOnSevenBits) {
    // Noise before the LF, an LF with bit 7 set, a code with bit 7 set.
    line.step("DEL,F1/MP2\r\n", S(ACK) + "\x01\x92junk\x8A"
                                         "x"
                                         "abcdef"
                                         "\xB2  \xB0\xB2");
    DELET("F1", "MP2", 0);
    // The Y shows that the masked code was taken for the question; after another code nothing
    // follows the command.
    EXPECT_EQ(hex(line.tx), hex("DEL,F1/MP2\r\nY\r\n"));
    EXPECT_TRUE(line.rx.empty());
}

TEST_F(CtrlTest, DeletFullLengthCommand) {
    // A refusal, so that line.tx holds the command alone: 4 for "DEL,", 8 for the name, 1 for the
    // slash and 4 for the device make 17, plus CR LF.
    line.step("DEL,ABCDEFGH/MP01\r\n", S(ACK) + reply("3  01"));
    DELET("ABCDEFGH", "MP01", 0);
    EXPECT_EQ(line.tx.size(), 17u + 2u);
    EXPECT_EQ(line.tx, "DEL,ABCDEFGH/MP01\r\n");
}

struct AbortCase {
    const char *what;
    std::string reply; // what the controller sends before falling silent
};
void PrintTo(const AbortCase &c, std::ostream *os) {
    *os << c.what;
}

class ShortAbort : public CtrlTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(ShortAbort, EscIsReportedAsAborted) {
    line.step("DEL,F1/MP2\r\n", GetParam().reply);
    // ESC is held back until the scripted bytes have been read, so it falls in the wait the case
    // is named after. With an empty reply the condition holds from the start.
    env.key_when(K_ESC, [&] { return line.rx.empty(); });
    EXPECT_EQ(DELET("F1", "MP2", 1), Outcome::aborted) << GetParam().what;
    EXPECT_EQ(hex(line.tx), hex("DEL,F1/MP2\r\n")) << GetParam().what;
    EXPECT_EQ(env.pauses, std::vector<int>{1000}) << GetParam().what;
    EXPECT_EQ(done, 0) << GetParam().what;
    EXPECT_EQ(aborted, 1) << GetParam().what;
}

// One case for each stage of reading: the ACK, the line up to its LF, and the eleven bytes, where
// "2  0" lacks the last digit and must not pass for the question.
INSTANTIATE_TEST_SUITE_P(
    Points, ShortAbort,
    ::testing::Values(AbortCase{"before ACK", ""}, AbortCase{"before the LF", S(ACK) + "FILE"},
                      AbortCase{"in the code", S(ACK) + "FILE\r\nxabcdef2  0"}));

struct CommandCase {
    const char *what;
    std::function<void()> call;
    std::string command;
};
void PrintTo(const CommandCase &c, std::ostream *os) {
    *os << c.what;
}

class ShortCommand : public CtrlTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ShortCommand, SendsFieldsAsTyped) {
    // REMOV and CREAT succeed with the code "0  00".
    line.step(GetParam().command + "\r\n", S(ACK) + reply("0  00"));
    GetParam().call();
    EXPECT_EQ(hex(line.tx), hex(GetParam().command + "\r\n")) << GetParam().what;
    EXPECT_TRUE(line.rx.empty()) << GetParam().what;
    EXPECT_EQ(env.pauses, std::vector<int>{1000}) << GetParam().what;
    EXPECT_EQ(done, 1) << GetParam().what;
    EXPECT_EQ(proc_text(), "") << GetParam().what;
}

// An empty field keeps its comma, so the fields after it stay in place: no size and a count of 5
// give ",,5". The size "x" goes out as it is, without a check that it is a number.
INSTANTIATE_TEST_SUITE_P(
    Commands, ShortCommand,
    ::testing::Values(
        CommandCase{"rename", [] { REMOV("F1", "MP1", "F2", 1); }, "REN,F1/MP1,F2"},
        CommandCase{"rename, empty new name", [] { REMOV("F1", "MP1", "", 1); }, "REN,F1/MP1,"},
        CommandCase{"create", [] { CREAT("F1", "MP1", "80", "100", 1); }, "CRE,F1/MP1,80,100"},
        CommandCase{"create, no size", [] { CREAT("F1", "MP1", "", "5", 1); }, "CRE,F1/MP1,,5"},
        CommandCase{"create, no count", [] { CREAT("F1", "MP1", "x", "", 1); }, "CRE,F1/MP1,x,"},
        CommandCase{"create, full length", [] { CREAT("ABCDEFGH", "MP01", "1234", "5678", 1); },
                    "CRE,ABCDEFGH/MP01,1234,5678"}));

TEST_F(CtrlTest, ShortCommandsLeaveScrlistText) {
    wprintf(scrlist, "KEPT");
    line.step("REN,A/MP1,B\r\n", S(ACK) + reply("0  00"));
    // Unlike the calls with 1 in ShortCommand, success here brings neither a pause nor a
    // completion.
    REMOV("A", "MP1", "B", 0);
    EXPECT_EQ(rtrim(wtext(scrlist, 0)), "KEPT");
    EXPECT_EQ(scrlist->_cr, 0);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(env.pauses.empty());
}

} // namespace
