// The words of a part program's blocks: the address scanner, the number
// conversions and the modal values, shared by the preparation and whatever
// else reads part programs (drawing, checks). The blocks themselves come
// from the block reader (prepare/block_reader.h).
//
// A block (also called a word) is a text such as N10G1X10.5F300. Its addresses are
// found by scan_word with a list of letters; a value is the text after its
// letter (for G the letter too). The modal values are what the words read so
// far leave in force: the last X, Y, Z, A, B and F texts, and whether the last
// G word was a linear feed move. Numbers are read and written in the C
// conventions whatever the locale: decimal only, "." as the point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The letters of a scan, all different, with the place of each in the list
// (from 1; 0 for other characters), made once.
struct ScanLetters {
    uint8_t place[256] = {};
    constexpr ScanLetters(std::string_view l) {
        for (std::size_t i = 0; i < l.size(); i++)
            place[static_cast<unsigned char>(l[i])] = static_cast<uint8_t>(i + 1);
    }
};

// The address scanner. Walks word with a position p from 0: for each letter
// of letters in order, when the character at p is that letter its value is
// taken and found(letter, text) called; then p skips one character, and all
// this repeats while p is inside the word. A value is, for G, the letter
// itself, for other letters the character after the letter whatever it is;
// then the characters below ':' that follow. So Y2X1 with "XY" finds Y only,
// XY5 finds X with the text "Y5", and a letter at the end of the word has an
// empty text.
template <class Found>
void scan_word(std::string_view word, const ScanLetters &letters, Found &&found) {
    const std::size_t len = word.size();
    const char *w = word.data();
    std::size_t p = 0;
    while (p < len) {
        // A round that starts on none of the letters only skips it.
        if (!letters.place[static_cast<unsigned char>(w[p])]) {
            p++;
            continue;
        }
        // Testing the letters in list order at p takes the value of the letter
        // found there, then tests the later letters at the new p: so a value is
        // taken while the letter at p comes later in the list than the last one.
        unsigned last = 0, k;
        while (p < len && (k = letters.place[static_cast<unsigned char>(w[p])]) > last) {
            char letter = w[p]; // the letter of place k
            std::size_t start = p++;
            if (letter != 'G') {
                start = p;
                if (p < len) p++;
            }
            while (p < len && static_cast<unsigned char>(w[p]) < 0x3A)
                p++;
            found(letter, word.substr(start, p - start));
            last = k;
        }
        p++;
    }
}

// The same with the letters given as text.
template <class Found>
void scan_word(std::string_view word, std::string_view letters, Found &&found) {
    scan_word(word, ScanLetters(letters), found);
}

// A decimal number as strtod reads one in the C locale, decimal forms only:
// leading blanks, a sign, digits with a point, an exponent; the rest of the
// text ignored; 0 for a text without a number. Never reads hex, inf or nan.
// (value_of below is its quick form for the values of blocks.)
double decimal_value(std::string_view text);
// The integer part of a text as strtol would take it (leading blanks, a sign,
// the leading digits), written as "%i" would write it, at any length; empty
// when the value is 0. " +012.5" gives "12", "-3" gives "-3", "X" gives "".
std::string integer_text(std::string_view text);
// v as "%.<decimals>f" writes it in the C locale.
std::string fixed(double v, int decimals);

// Whether the text of a G address is a linear feed move: G1 and the
// exact-stop forms G9 and G09.
bool linear_move(std::string_view g);

// The modal values: the axes X Y Z A B (slots 0..4) and the feed F (slot 5)
// as texts, and whether the feed moves are linear.
struct Modal {
    static constexpr int axes = 5, feed = 5;
    static constexpr char letter[6] = {'X', 'Y', 'Z', 'A', 'B', 'F'};
    std::string value[6];
    bool linear = false;

    // What a word leaves in force, scanned with the letters "GXYZABF".
    void take(std::string_view word);
};

// What one block leaves in force, as the scan with "GXYZABF" finds it:
// the last G text and the last text of each of X Y Z A B F (slots 0..5),
// views into the block; and marks of what else stands in it, for readers
// that would otherwise look at every byte again.
struct BlockValues {
    static constexpr unsigned has_g = 1u << 6;
    // marks: a letter of a centre (I J K R), an N after the first byte, a
    // control byte or DEL.
    static constexpr unsigned centre = 1, late_n = 2, control = 4;
    std::string_view g;
    std::string_view v[6];
    unsigned found = 0; // bit i: v[i] was found; has_g: g was
    unsigned marks = 0;
};

namespace block_scan {
// Each byte's place in "GXYZABF" (bits 0-2, 0 for none) and its marks above.
struct Table {
    uint8_t of[256] = {};
    constexpr Table() {
        const char *letters = "GXYZABF";
        for (int i = 0; i < 7; i++)
            of[static_cast<unsigned char>(letters[i])] = static_cast<uint8_t>(i + 1);
        for (char c : {'I', 'J', 'K', 'R'})
            of[static_cast<unsigned char>(c)] = BlockValues::centre << 3;
        of[static_cast<unsigned char>('N')] = BlockValues::late_n << 3;
        for (int c = 0; c < 0x20; c++)
            of[c] = BlockValues::control << 3;
        of[0x7F] = BlockValues::control << 3;
    }
};
inline constexpr Table table;
inline constexpr uint8_t slot[8] = {0, 6, 0, 1, 2, 3, 4, 5}; // by place in "GXYZABF"
} // namespace block_scan

// scan_word(word, "GXYZABF") into out, the marks on the way: every byte of
// a word is either where a round of the scan starts, the first of a value
// (taken whatever it is) or one of a value's bytes below ':'. The slots of
// letters not found keep what they held, so that over several blocks they
// hold the last value of each.
inline void scan_values(std::string_view word, BlockValues &out) {
    const uint8_t *of = block_scan::table.of;
    const std::size_t len = word.size();
    const char *w = word.data();
    unsigned found = 0, marks = 0;
    auto at = [w](std::size_t i) { return static_cast<unsigned char>(w[i]); };
    // The end of the bytes below ':' from p on: one test a byte for the
    // bytes from space on, the control bytes marked apart.
    auto below_colon = [&](std::size_t p) {
        for (;;) {
            while (p < len && static_cast<unsigned char>(at(p) - 0x20) < 0x1A)
                p++;
            if (p == len || at(p) >= 0x20) return p;
            marks |= BlockValues::control << 3;
            p++;
        }
    };
    // An N in front is the block's number: no mark; its digits are neither
    // letters nor marked, so they go at once.
    std::size_t p = 0;
    if (len && w[0] == 'N')
        for (p = 1; p < len && static_cast<unsigned char>(at(p) - '0') < 10;)
            p++;
    while (p < len) {
        unsigned k = of[at(p)] & 7;
        if (!k) {
            marks |= of[at(p)];
            p++;
            continue;
        }
        unsigned last = 0;
        while (p < len && (k = of[at(p)] & 7) > last) {
            std::size_t start = p++;
            if (k != 1) {
                start = p;
                if (p < len) marks |= of[at(p++)];
            }
            p = below_colon(p);
            unsigned i = block_scan::slot[k];
            std::string_view text(w + start, p - start);
            if (i == 6)
                out.g = text;
            else
                out.v[i] = text;
            found |= 1u << i;
            last = k;
        }
        if (p < len) marks |= of[at(p)];
        p++;
    }
    out.found = found;
    out.marks = marks >> 3;
}

// The usual CNC value in a text (a sign, at most 15 digits with a point,
// nothing after them but what ends a number) as its digits m, the digits
// after the point, and its sign; false for any other text.
inline bool cnc_digits(std::string_view t, uint64_t &m, unsigned &frac, bool &neg) {
    std::size_t i = 0, n = t.size();
    neg = false;
    if (i < n && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    m = 0;
    frac = 0;
    unsigned digits = 0;
    for (; i < n && static_cast<unsigned>(t[i] - '0') < 10; i++, digits++)
        m = m * 10 + static_cast<unsigned>(t[i] - '0');
    if (i < n && t[i] == '.')
        for (i++; i < n && static_cast<unsigned>(t[i] - '0') < 10; i++, digits++, frac++)
            m = m * 10 + static_cast<unsigned>(t[i] - '0');
    // Blanks in front, an exponent, more digits: not the usual value.
    return digits > 0 && digits <= 15 && !(i < n && (t[i] == 'e' || t[i] == 'E'));
}

// A value text as decimal_value reads it, at once for the usual CNC value:
// its digits as one integer over a power of ten. Both are exact doubles, so
// the quotient is the correctly rounded value of the text, the very double
// strtod gives.
inline double value_of(std::string_view t) {
    static constexpr double tens[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    uint64_t m;
    unsigned frac;
    bool neg;
    if (!cnc_digits(t, m, frac, neg)) return decimal_value(t);
    double v = frac ? static_cast<double>(m) / tens[frac] : static_cast<double>(m);
    return neg ? -v : v;
}

// The same for drawing: the digits times a power of ten below one, within
// two ulps of value_of (the power and the product are each rounded), and
// without a division per value.
inline double coarse_value(std::string_view t) {
    static constexpr double tenths[16] = {1e0,  1e-1, 1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                          1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};
    uint64_t m;
    unsigned frac;
    bool neg;
    if (!cnc_digits(t, m, frac, neg)) return decimal_value(t);
    // m is below 10^15: through int64_t one instruction converts it, without
    // the test of the top bit an unsigned conversion makes.
    double v = static_cast<double>(static_cast<int64_t>(m)) * tenths[frac];
    return neg ? -v : v;
}

// The slot of an axis letter X Y Z A B (0..4), -1 for any other character.
int axis_slot(char letter);
