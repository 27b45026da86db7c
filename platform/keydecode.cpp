// Terminal input bytes to the PC's key pairs.
#include "platform/keydecode.h"

#include <curses.h>

#include "platform/cp866.h"

namespace {

constexpr char ESC = '\x1b';

// Scan codes of the printable ASCII characters on the US layout (the PC's
// keyboard), indexed by code - 0x20.
// clang-format off
constexpr uint8_t ascii_scan[95] = {
    57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53, // space ! " # $ % & ' ( ) * + , - . /
    11, 2,  3,  4,  5,  6,  7,  8,  9,  10,                         // 0..9
    39, 39, 51, 13, 52, 53, 3,                                      // : ; < = > ? @
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,             // A..M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,             // N..Z
    26, 43, 27, 7,  12, 41,                                         // [ backslash ] ^ _ `
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,             // a..m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,             // n..z
    26, 43, 27, 41,                                                 // { | } ~
};

// Scan codes of the Cyrillic letters on the Russian layout (ЙЦУКЕН), indexed
// by the letter's position in А..Я.
constexpr uint8_t cyr_scan[32] = {
    33, 51, 32, 22, 38, 20, 39, 25, 48, 16, 19, 37, 47, 21, 36, 34, // А Б В Г Д Е Ж З И Й К Л М Н О П
    35, 46, 49, 18, 30, 26, 17, 45, 23, 24, 27, 31, 50, 40, 52, 44, // Р С Т У Ф Х Ц Ч Ш Щ Ъ Ы Ь Э Ю Я
};
// clang-format on

void emit(std::vector<KeyEvent> &out, int ch, int scan) {
    out.push_back(KeyEvent{static_cast<uint8_t>(ch), static_cast<uint8_t>(scan)});
}

// A Cyrillic letter (А..Я, а..я, Ё, ё) as its key; anything else is dropped.
void emit_unicode(std::vector<KeyEvent> &out, char32_t u) {
    int idx;
    if (u >= 0x410 && u <= 0x42F)
        idx = static_cast<int>(u - 0x410);
    else if (u >= 0x430 && u <= 0x44F)
        idx = static_cast<int>(u - 0x430);
    else if (u == 0x401 || u == 0x451)
        idx = -1;
    else
        return;
    emit(out, cp866::from_unicode(u), idx < 0 ? 41 : cyr_scan[idx]);
}

enum class Match { complete, partial, none };

Match lookup(const KeyDecoder &d, uint8_t *scan) {
    bool partial = false;
    for (const KeySeq &k : d.table) {
        if (k.bytes == d.esc) {
            *scan = k.scan;
            return Match::complete;
        }
        if (k.bytes.size() > d.esc.size() && k.bytes.compare(0, d.esc.size(), d.esc) == 0)
            partial = true;
    }
    return partial ? Match::partial : Match::none;
}

void step(KeyDecoder &d, unsigned char c, std::vector<KeyEvent> &out);

// The escape sequence has just grown by one byte: finish it, keep waiting, or
// give it up.
void resolve_esc(KeyDecoder &d, std::vector<KeyEvent> &out) {
    uint8_t scan = 0;
    switch (lookup(d, &scan)) {
    case Match::complete:
        d.esc.clear();
        emit(out, 0, scan);
        return;
    case Match::partial: return;
    case Match::none: break;
    }
    // Not a key we know. Sequences of the usual grammar are swallowed whole so
    // that keys such as Ctrl+Up leave nothing behind.
    const std::string &s = d.esc;
    unsigned char last = static_cast<unsigned char>(s.back());
    if (s.size() >= 2 && s[1] == '[') {
        if (s.size() == 2) return;
        if (last >= 0x40 && last <= 0x7E) { // final byte
            d.esc.clear();
            return;
        }
        if (last >= 0x20 && last <= 0x3F) return; // parameter or intermediate
        d.esc.clear();                            // broken off: decode the byte afresh
        step(d, last, out);
        return;
    }
    if (s.size() >= 2 && s[1] == 'O') {
        if (s.size() == 2) return;
        d.esc.clear();
        if (last < 0x20 || last > 0x7E) step(d, last, out);
        return;
    }
    // ESC and a printable character arriving together is Alt (meta) and that
    // character, which the PC keyboard does not have: drop both.
    bool meta = s.size() == 2 && d.esc_at == d.now;
    d.esc.clear();
    if (meta) {
        if (last >= 0x20 && last <= 0x7E) return;
        if (last >= 0xC2 && last <= 0xF4) {
            d.utf8.assign(1, static_cast<char>(last));
            d.utf8_meta = true;
            return;
        }
    }
    // ESC followed by a byte that starts no sequence: Esc, then that byte.
    emit(out, 27, SC_ESC);
    step(d, last, out);
}

void step(KeyDecoder &d, unsigned char c, std::vector<KeyEvent> &out) {
    if (!d.esc.empty()) {
        d.esc += static_cast<char>(c);
        resolve_esc(d, out);
        return;
    }
    if (!d.utf8.empty()) {
        if ((c & 0xC0) == 0x80) {
            d.utf8 += static_cast<char>(c);
            unsigned char lead = static_cast<unsigned char>(d.utf8[0]);
            std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            if (d.utf8.size() < need) return;
            std::size_t i = 0;
            char32_t u = cp866::next_utf8(d.utf8, i);
            d.utf8.clear();
            constexpr char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (u >= least[need] && !d.utf8_meta) emit_unicode(out, u);
            d.utf8_meta = false;
            return;
        }
        d.utf8.clear(); // a character broken off: drop it, decode this byte afresh
        d.utf8_meta = false;
    }
    if (c == 0x1B) {
        d.esc.assign(1, ESC);
        d.esc_at = d.now;
    } else if (c == '\r' || c == '\n') {
        emit(out, 13, SC_ENTER);
    } else if (c == '\t') {
        emit(out, 9, SC_TAB);
    } else if (c == 0x7F || c == 0x08 || static_cast<int>(c) == d.erase) {
        emit(out, 8, SC_BS);
    } else if (c >= 0x20 && c <= 0x7E) {
        emit(out, c, ascii_scan[c - 0x20]);
    } else if (c >= 0xC2 && c <= 0xF4) {
        d.utf8.assign(1, static_cast<char>(c));
    }
    // Other control characters and stray UTF-8 bytes are no PC key.
}

} // namespace

const std::vector<KeySeq> &keydecode_defaults() {
    static const std::vector<KeySeq> table = {
        // Cursor keys, normal and application mode; Home and End in their
        // xterm, VT220 and rxvt forms.
        {"\x1b[A", SC_UP},
        {"\x1bOA", SC_UP},
        {"\x1b[B", SC_DOWN},
        {"\x1bOB", SC_DOWN},
        {"\x1b[C", SC_RIGHT},
        {"\x1bOC", SC_RIGHT},
        {"\x1b[D", SC_LEFT},
        {"\x1bOD", SC_LEFT},
        {"\x1b[H", SC_HOME},
        {"\x1bOH", SC_HOME},
        {"\x1b[1~", SC_HOME},
        {"\x1b[7~", SC_HOME},
        {"\x1b[F", SC_END},
        {"\x1bOF", SC_END},
        {"\x1b[4~", SC_END},
        {"\x1b[8~", SC_END},
        {"\x1b[2~", SC_INS},
        {"\x1b[3~", SC_DEL},
        {"\x1b[5~", SC_PGUP},
        {"\x1b[6~", SC_PGDN},
        // Function keys: SS3 and VT220 forms, and the Linux console's F1..F5.
        {"\x1bOP", SC_F1},
        {"\x1bOQ", SC_F1 + 1},
        {"\x1bOR", SC_F1 + 2},
        {"\x1bOS", SC_F1 + 3},
        {"\x1b[11~", SC_F1},
        {"\x1b[12~", SC_F1 + 1},
        {"\x1b[13~", SC_F1 + 2},
        {"\x1b[14~", SC_F1 + 3},
        {"\x1b[15~", SC_F1 + 4},
        {"\x1b[17~", SC_F1 + 5},
        {"\x1b[18~", SC_F1 + 6},
        {"\x1b[19~", SC_F1 + 7},
        {"\x1b[20~", SC_F1 + 8},
        {"\x1b[21~", SC_F1 + 9},
        {"\x1b[23~", SC_F11},
        {"\x1b[24~", SC_F12},
        {"\x1b[[A", SC_F1},
        {"\x1b[[B", SC_F1 + 1},
        {"\x1b[[C", SC_F1 + 2},
        {"\x1b[[D", SC_F1 + 3},
        {"\x1b[[E", SC_F1 + 4},
    };
    return table;
}

KeyDecoder keydecoder_make(const std::vector<KeySeq> &terminal, int erase) {
    KeyDecoder d;
    auto known = [&](const std::string &b) {
        for (const KeySeq &k : d.table)
            if (k.bytes == b) return true;
        return false;
    };
    for (const KeySeq &k : terminal)
        if (k.bytes.size() >= 2 && k.bytes[0] == ESC && !known(k.bytes)) d.table.push_back(k);
    for (const KeySeq &k : keydecode_defaults())
        if (!known(k.bytes)) d.table.push_back(k);
    bool control = (erase >= 1 && erase < 0x20) || erase == 0x7F;
    bool taken = erase == '\r' || erase == '\n' || erase == '\t' || erase == 0x1B;
    d.erase = control && !taken ? erase : -1;
    return d;
}

void keydecode_feed(KeyDecoder &d, std::string_view bytes, long now_ms,
                    std::vector<KeyEvent> &out) {
    d.now = now_ms;
    for (char c : bytes)
        step(d, static_cast<unsigned char>(c), out);
    if (!d.esc.empty() && !bytes.empty()) d.esc_last = now_ms;
}

void keydecode_expire(KeyDecoder &d, long now_ms, std::vector<KeyEvent> &out) {
    if (d.esc.empty() || now_ms - d.esc_last < KEY_ESC_DELAY_MS) return;
    std::string rest = d.esc.substr(1);
    d.esc.clear();
    emit(out, 27, SC_ESC);
    for (char c : rest)
        step(d, static_cast<unsigned char>(c), out);
    if (!d.esc.empty()) d.esc_last = now_ms;
}

int keydecode_wait_ms(const KeyDecoder &d, long now_ms) {
    if (d.esc.empty()) return -1;
    long left = KEY_ESC_DELAY_MS - (now_ms - d.esc_last);
    return left > 0 ? static_cast<int>(left) : 0;
}

std::vector<KeySeq> keydecode_terminfo() {
    static const struct {
        const char *cap;
        uint8_t scan;
    } caps[] = {
        {"kcuu1", SC_UP},   {"kcud1", SC_DOWN}, {"kcub1", SC_LEFT}, {"kcuf1", SC_RIGHT},
        {"khome", SC_HOME}, {"kend", SC_END},   {"kpp", SC_PGUP},   {"knp", SC_PGDN},
        {"kich1", SC_INS},  {"kdch1", SC_DEL},  {"kf1", SC_F1},     {"kf2", SC_F1 + 1},
        {"kf3", SC_F1 + 2}, {"kf4", SC_F1 + 3}, {"kf5", SC_F1 + 4}, {"kf6", SC_F1 + 5},
        {"kf7", SC_F1 + 6}, {"kf8", SC_F1 + 7}, {"kf9", SC_F1 + 8}, {"kf10", SC_F1 + 9},
        {"kf11", SC_F11},   {"kf12", SC_F12},
    };
    std::vector<KeySeq> out;
    for (const auto &c : caps) {
        const char *s = tigetstr(c.cap);
        if (s && s != reinterpret_cast<const char *>(-1) && *s) out.push_back({s, c.scan});
    }
    return out;
}
