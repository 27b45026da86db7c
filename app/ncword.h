// The words of a part program's blocks: the address scanner, the number
// conversions and the modal values, shared by the preparation and whatever
// else reads part programs (drawing, checks). The blocks themselves come
// from the block reader (app/block_reader.h).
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
// views into the block.
struct BlockValues {
    static constexpr unsigned has_g = 1u << 6;
    std::string_view g;
    std::string_view v[6];
    unsigned found = 0; // bit i: v[i] was found; has_g: g was
};

inline void scan_values(std::string_view word, BlockValues &out) {
    static constexpr ScanLetters every("GXYZABF");
    static constexpr uint8_t slot[8] = {6, 0, 1, 2, 3, 4, 5, 0}; // by place in "GXYZABF"
    out.found = 0;
    scan_word(word, every, [&out](char letter, std::string_view text) {
        unsigned i = slot[every.place[static_cast<unsigned char>(letter)] - 1];
        if (i == 6)
            out.g = text;
        else
            out.v[i] = text;
        out.found |= 1u << i;
    });
}

// The slot of an axis letter X Y Z A B (0..4), -1 for any other character.
int axis_slot(char letter);
