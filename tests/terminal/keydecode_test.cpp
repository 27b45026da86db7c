// The key decoder: terminal bytes to the PC's (character, scan code) pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keydecode.h"

namespace {

std::string show(const std::vector<KeyEvent> &ks) {
    std::string s;
    for (KeyEvent k : ks)
        s += "{" + std::to_string(k.ch) + "," + std::to_string(k.scan) + "}";
    return s;
}

// Feeds each read 1 ms after the previous one, then lets the decoder look at
// the clock 1 ms later (well inside the Esc delay).
std::vector<KeyEvent> decode(KeyDecoder &d, const std::vector<std::string> &reads) {
    std::vector<KeyEvent> out;
    long t = 1000;
    for (const std::string &r : reads)
        keydecode_feed(d, r, t++, out);
    keydecode_expire(d, t, out);
    return out;
}

struct Case {
    const char *name;
    std::vector<std::string> reads;
    std::vector<KeyEvent> keys;
};

constexpr KeyEvent ESCK{27, 1};

const Case cases[] = {
    // Cursor and editing keys, CSI and SS3 forms.
    {"up csi", {"\x1b[A"}, {{0, 72}}},
    {"up ss3", {"\x1bOA"}, {{0, 72}}},
    {"down", {"\x1b[B"}, {{0, 80}}},
    {"down ss3", {"\x1bOB"}, {{0, 80}}},
    {"left", {"\x1b[D"}, {{0, 75}}},
    {"left ss3", {"\x1bOD"}, {{0, 75}}},
    {"right", {"\x1b[C"}, {{0, 77}}},
    {"right ss3", {"\x1bOC"}, {{0, 77}}},
    {"home H", {"\x1b[H"}, {{0, 71}}},
    {"home ss3", {"\x1bOH"}, {{0, 71}}},
    {"home vt", {"\x1b[1~"}, {{0, 71}}},
    {"home rxvt", {"\x1b[7~"}, {{0, 71}}},
    {"end F", {"\x1b[F"}, {{0, 79}}},
    {"end vt", {"\x1b[4~"}, {{0, 79}}},
    {"pgup", {"\x1b[5~"}, {{0, 73}}},
    {"pgdn", {"\x1b[6~"}, {{0, 81}}},
    {"ins", {"\x1b[2~"}, {{0, 82}}},
    {"del", {"\x1b[3~"}, {{0, 83}}},
    // Function keys.
    {"f1 ss3", {"\x1bOP"}, {{0, 59}}},
    {"f2 ss3", {"\x1bOQ"}, {{0, 60}}},
    {"f3 ss3", {"\x1bOR"}, {{0, 61}}},
    {"f4 ss3", {"\x1bOS"}, {{0, 62}}},
    {"f1 vt", {"\x1b[11~"}, {{0, 59}}},
    {"f4 vt", {"\x1b[14~"}, {{0, 62}}},
    {"f5", {"\x1b[15~"}, {{0, 63}}},
    {"f6", {"\x1b[17~"}, {{0, 64}}},
    {"f7", {"\x1b[18~"}, {{0, 65}}},
    {"f8", {"\x1b[19~"}, {{0, 66}}},
    {"f9", {"\x1b[20~"}, {{0, 67}}},
    {"f10", {"\x1b[21~"}, {{0, 68}}},
    {"f11", {"\x1b[23~"}, {{0, 133}}},
    {"f12", {"\x1b[24~"}, {{0, 134}}},
    {"f1 linux", {"\x1b[[A"}, {{0, 59}}},
    {"f5 linux", {"\x1b[[E"}, {{0, 63}}},
    // Keys with a character.
    {"enter cr", {"\r"}, {{13, 28}}},
    {"enter lf", {"\n"}, {{13, 28}}},
    {"backspace del", {"\x7f"}, {{8, 14}}},
    {"backspace bs", {"\b"}, {{8, 14}}},
    {"tab", {"\t"}, {{9, 15}}},
    {"space", {" "}, {{32, 57}}},
    {"lower", {"a"}, {{'a', 30}}},
    {"upper", {"Q"}, {{'Q', 16}}},
    {"digit", {"1"}, {{'1', 2}}},
    {"tilde", {"~"}, {{'~', 41}}},
    {"several in one read", {"ab\x1b[Bc"}, {{'a', 30}, {'b', 48}, {0, 80}, {'c', 46}}},
    // Cyrillic letters in UTF-8 become code page 866.
    {"cyr A", {"А"}, {{0x80, 33}}},
    {"cyr YA", {"Я"}, {{0x9F, 44}}},
    {"cyr short i", {"Й"}, {{0x89, 16}}},
    {"cyr a", {"а"}, {{0xA0, 33}}},
    {"cyr pe", {"п"}, {{0xAF, 34}}},
    {"cyr er", {"р"}, {{0xE0, 35}}},
    {"cyr ya", {"я"}, {{0xEF, 44}}},
    {"cyr YO", {"Ё"}, {{0xF0, 41}}},
    {"cyr yo", {"ё"}, {{0xF1, 41}}},
    {"cyr word", {"ДА"}, {{0x84, 38}, {0x80, 33}}},
    {"utf8 split", {"\xd0", "\x99"}, {{0x89, 16}}},
    {"utf8 split in word", {"Д\xd0", "\x90!"}, {{0x84, 38}, {0x80, 33}, {'!', 2}}},
    // Other characters are no keys.
    {"euro", {"€"}, {}},
    {"latin e acute", {"é"}, {}},
    {"ukrainian ie", {"є"}, {}},
    {"emoji", {"\xf0\x9f\x98\x80"}, {}},
    {"ctrl c", {"\x03"}, {}},
    {"nul", {std::string(1, '\0')}, {}},
    {"stray continuation", {"\x80x"}, {{'x', 45}}},
    {"broken utf8",
     {"\xd0"
      "a"},
     {{'a', 30}}},
    {"overlong", {"\xc0\xaf"}, {}},
    {"byte ff", {"\xff"}, {}},
    // Unknown sequences leave nothing behind; what follows is decoded.
    {"ctrl up", {"\x1b[1;5A"}, {}},
    {"ctrl up then x", {"\x1b[1;5Ax"}, {{'x', 45}}},
    {"paste start", {"\x1b[200~"}, {}},
    {"unknown ss3", {"\x1bOx"}, {}},
    {"unknown split", {"\x1b[1;", "5", "A", "z"}, {{'z', 44}}},
    {"csi broken by cr", {"\x1b[1\r"}, {{13, 28}}},
    // Escape sequences split across reads.
    {"split esc", {"\x1b", "[", "A"}, {{0, 72}}},
    {"split f5", {"\x1b[1", "5~"}, {{0, 63}}},
    {"split f12", {"\x1b[2", "4", "~"}, {{0, 134}}},
    // ESC and a printable character in one read: a meta key (Alt+letter), no
    // PC key; what follows is decoded.
    {"alt x", {"\x1bx"}, {}},
    {"alt x then y", {"\x1bxy"}, {{'y', 21}}},
    {"alt space", {"\x1b "}, {}},
    {"alt tilde then up", {"\x1b~\x1b[A"}, {{0, 72}}},
    {"alt cyrillic", {"\x1bЖ"}, {}},
    {"alt cyrillic then a", {"\x1bЖa"}, {{'a', 30}}},
    {"alt cyrillic split after esc read", {"\x1b\xd0", "\x96"}, {}},
    {"alt x after down", {"\x1b[B\x1bx"}, {{0, 80}}},
    // ESC, then in a later read a byte that starts no sequence: Esc, then
    // that byte, as typed one after the other.
    {"esc then x", {"\x1b", "x"}, {ESCK, {'x', 45}}},
    {"esc then cyrillic", {"\x1b", "Ж"}, {ESCK, {0x86, 39}}},
    // ESC followed by a control byte: Esc, then that byte's key.
    {"esc esc up", {"\x1b\x1b[A"}, {ESCK, {0, 72}}},
    {"esc enter", {"\x1b\r"}, {ESCK, {13, 28}}},
    {"esc tab", {"\x1b\t"}, {ESCK, {9, 15}}},
};

TEST(KeyDecode, Table) {
    for (const Case &c : cases) {
        KeyDecoder d = keydecoder_make({}, 0x7F);
        std::vector<KeyEvent> got = decode(d, c.reads);
        EXPECT_EQ(show(c.keys), show(got)) << c.name;
        EXPECT_TRUE(d.esc.empty()) << c.name << ": left a sequence pending";
    }
}

TEST(KeyDecode, LoneEscAfterDelay) {
    KeyDecoder d = keydecoder_make({}, 0x7F);
    std::vector<KeyEvent> out;
    EXPECT_EQ(-1, keydecode_wait_ms(d, 0));
    keydecode_feed(d, "\x1b", 100, out);
    EXPECT_EQ(KEY_ESC_DELAY_MS, keydecode_wait_ms(d, 100));
    EXPECT_EQ(KEY_ESC_DELAY_MS - 10, keydecode_wait_ms(d, 110));
    keydecode_expire(d, 100 + KEY_ESC_DELAY_MS - 1, out);
    EXPECT_EQ("", show(out)) << "taken as Esc before the delay";
    EXPECT_EQ(0, keydecode_wait_ms(d, 100 + KEY_ESC_DELAY_MS));
    keydecode_expire(d, 100 + KEY_ESC_DELAY_MS, out);
    EXPECT_EQ(show({ESCK}), show(out));
    EXPECT_EQ(-1, keydecode_wait_ms(d, 200));
}

TEST(KeyDecode, PartialSequenceTimesOutAsEscThenItsBytes) {
    KeyDecoder d = keydecoder_make({}, 0x7F);
    std::vector<KeyEvent> out;
    keydecode_feed(d, "\x1b[", 0, out);
    keydecode_expire(d, 30, out);
    EXPECT_EQ(show({ESCK, {'[', 26}}), show(out));
}

TEST(KeyDecode, DelayCountsFromTheLastByte) {
    KeyDecoder d = keydecoder_make({}, 0x7F);
    std::vector<KeyEvent> out;
    keydecode_feed(d, "\x1b", 0, out);
    keydecode_feed(d, "[1", 20, out);
    keydecode_expire(d, 30, out);
    EXPECT_EQ("", show(out));
    keydecode_feed(d, "~", 40, out);
    EXPECT_EQ(show({{0, 71}}), show(out));
}

TEST(KeyDecode, BytesReadLateStillCompleteTheSequence) {
    // The decoder never times out by itself: bytes that were waiting when the
    // program came back to read still join the sequence.
    KeyDecoder d = keydecoder_make({}, 0x7F);
    std::vector<KeyEvent> out;
    keydecode_feed(d, "\x1b", 0, out);
    keydecode_feed(d, "[B", 500, out);
    EXPECT_EQ(show({{0, 80}}), show(out));
}

TEST(KeyDecode, EraseCharacterIsBackspace) {
    struct {
        int erase;
        std::string in;
        std::vector<KeyEvent> keys;
    } cs[] = {
        {0x17, "\x17", {{8, 14}}}, // a control character becomes Backspace
        {'a', "a", {{'a', 30}}},   // a printable one does not
        {'\r', "\r", {{13, 28}}},  // nor one that is another key
        {0x1B, "\x1b\r", {ESCK, {13, 28}}},
        {-1, "\x17", {}},
    };
    for (const auto &c : cs) {
        KeyDecoder d = keydecoder_make({}, c.erase);
        EXPECT_EQ(show(c.keys), show(decode(d, {c.in}))) << "erase " << c.erase;
    }
}

TEST(KeyDecode, TerminalStringsComeFirst) {
    KeyDecoder d = keydecoder_make({{"\x1b[1~", 79}, {"\x1b[Z", 59}, {"\b", 75}, {"x", 72}}, 0x7F);
    EXPECT_EQ(show({{0, 79}}), show(decode(d, {"\x1b[1~"}))) << "the terminal's meaning wins";
    EXPECT_EQ(show({{0, 59}}), show(decode(d, {"\x1b[Z"}))) << "a string only the terminal has";
    EXPECT_EQ(show({{8, 14}}), show(decode(d, {"\b"}))) << "strings without ESC are skipped";
    EXPECT_EQ(show({{'x', 45}}), show(decode(d, {"x"})));
    EXPECT_EQ(show({{0, 72}}), show(decode(d, {"\x1b[A"}))) << "defaults still there";
}

} // namespace
