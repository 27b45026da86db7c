// Terminal keyboard input turned into the PC's keys: each byte sequence a
// terminal sends becomes one pair of character code (code page 866) and scan
// code, in this one place. Escape sequences are looked up in a table (the
// terminal's own key strings first, then the common CSI and SS3 forms); a
// sequence is complete, partial (wait for more) or none. A partial one that
// sees no further byte within KEY_ESC_DELAY_MS is a lone Esc. ESC and a
// printable character arriving together (in one read, or in the same
// millisecond) is a meta key (Alt+letter), no PC key: both are dropped.
// Cyrillic letters typed in UTF-8 become their code page 866 codes; anything
// else that is not a key of the PC keyboard is dropped. Pure: time comes in
// as "now" in ms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

constexpr int KEY_ESC_DELAY_MS = 25;

// PC scan codes of the keys without a character.
enum : uint8_t {
    SC_ESC = 1,
    SC_BS = 14,
    SC_TAB = 15,
    SC_ENTER = 28,
    SC_F1 = 59, // F1..F10 are 59..68
    SC_HOME = 71,
    SC_UP = 72,
    SC_PGUP = 73,
    SC_LEFT = 75,
    SC_RIGHT = 77,
    SC_END = 79,
    SC_DOWN = 80,
    SC_PGDN = 81,
    SC_INS = 82,
    SC_DEL = 83,
    SC_F11 = 133,
    SC_F12 = 134,
};

// One escape sequence and the scan code of its key.
struct KeySeq {
    std::string bytes;
    uint8_t scan;
};

// The sequences every decoder knows: xterm, VT220, rxvt and Linux console forms.
const std::vector<KeySeq> &keydecode_defaults();

struct KeyDecoder {
    std::vector<KeySeq> table; // the terminal's own strings first, then the defaults
    int erase = -1;            // the terminal's erase character, -1: none
    std::string esc;           // an escape sequence not complete yet (starts with ESC)
    long esc_last = 0;         // when its last byte arrived
    long esc_at = 0;           // when its ESC arrived
    long now = 0;              // when the bytes being decoded arrived
    std::string utf8;          // a UTF-8 character not complete yet
    bool utf8_meta = false;    // that character followed ESC: a meta key, dropped
};

// A decoder for a terminal whose key strings are `terminal` (those not starting
// with ESC are skipped) and whose erase character is `erase` (-1: none; only
// control characters other than CR, LF, Tab and ESC count).
KeyDecoder keydecoder_make(const std::vector<KeySeq> &terminal, int erase);

// Decodes bytes that arrived at now_ms and appends the keys they complete to
// out; unfinished sequences stay in the decoder for the next call. Never
// times anything out itself: call keydecode_expire after reading all there is.
void keydecode_feed(KeyDecoder &d, std::string_view bytes, long now_ms, std::vector<KeyEvent> &out);

// An escape sequence left unfinished for KEY_ESC_DELAY_MS or more by now_ms
// becomes a lone Esc (appended to out), and its other bytes are decoded as
// typed. Otherwise nothing changes.
void keydecode_expire(KeyDecoder &d, long now_ms, std::vector<KeyEvent> &out);

// Milliseconds from now_ms until keydecode_expire would act (0: already due);
// -1 when no escape sequence is pending.
int keydecode_wait_ms(const KeyDecoder &d, long now_ms);

// The key strings of the current terminal from its terminfo description
// (kcuu1 ... kf12). Needs the terminal set up (terminal_start); empty otherwise.
std::vector<KeySeq> keydecode_terminfo();
