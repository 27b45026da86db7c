// The number conversions and the modal values (see ncword.h).
#include "prepare/ncword.h"

#include <charconv>
#include <cmath>

namespace {

// Turns value texts into numbers and back whatever the locale, and keeps the last value text of
// each address. decimal_value() is also what value_of() and coarse_value() fall back on for texts
// outside their quick form. Modal::take() stores the texts that scan_word() finds and leaves their
// conversion to the reader.
bool c_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

double decimal_value(std::string_view t) {
    std::size_t i = 0, n = t.size();
    while (i < n && c_space(t[i]))
        i++;
    bool neg = false;
    // The sign is taken by hand because std::from_chars accepts no '+'; it is put back at the end.
    if (i < n && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    std::size_t mant = i, int_digits = 0, frac_digits = 0;
    while (i < n && digit(t[i]))
        i++, int_digits++;
    if (i < n && t[i] == '.') {
        i++;
        while (i < n && digit(t[i]))
            i++, frac_digits++;
    }
    if (int_digits + frac_digits == 0) return 0.0;
    std::size_t end = i;
    long exp10 = 0;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t j = i + 1;
        bool eneg = false;
        if (j < n && (t[j] == '+' || t[j] == '-')) eneg = t[j++] == '-';
        // An e without digits belongs to the ignored rest: 5e+ reads as 5. Below, exp10 stops
        // growing at six digits, so a long exponent cannot overflow it.
        if (j < n && digit(t[j])) {
            for (; j < n && digit(t[j]); j++)
                if (exp10 < 100000) exp10 = exp10 * 10 + (t[j] - '0');
            if (eneg) exp10 = -exp10;
            end = j;
        }
    }
    double v = 0;
    auto r = std::from_chars(t.data() + mant, t.data() + end, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: strtod gives HUGE_VAL or 0.
        long magnitude = 0;
        // from_chars leaves v unset here, so the place of the first nonzero digit plus the
        // exponent tells the direction: 1e400 gives 1 + 400, infinity; 0.001e-400 gives -2 - 400,
        // zero.
        std::size_t k = mant;
        while (k < mant + int_digits && t[k] == '0')
            k++;
        if (k < mant + int_digits) {
            magnitude = static_cast<long>(mant + int_digits - k);
        } else {
            k = mant + int_digits + 1; // past the point
            std::size_t zeros = 0;
            while (k < end && t[k] == '0')
                k++, zeros++;
            magnitude = -static_cast<long>(zeros);
        }
        v = magnitude + exp10 > 0 ? HUGE_VAL : 0.0;
    }
    return neg ? -v : v;
}

std::string integer_text(std::string_view t) {
    std::size_t i = 0, n = t.size();
    while (i < n && c_space(t[i]))
        i++;
    bool neg = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    while (i < n && t[i] == '0')
        i++;
    std::size_t start = i;
    while (i < n && digit(t[i]))
        i++;
    if (i == start) return {};
    std::string s = neg ? "-" : "";
    s.append(t.substr(start, i - start));
    return s;
}

std::string fixed(double v, int decimals) {
    // A sign, 309 digits and the point are the most a double needs before its decimals, which
    // leaves room for 201 of them.
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

bool linear_move(std::string_view g) {
    return g.size() >= 2 && g[0] == 'G' &&
           ((g.size() == 2 && (g[1] == '1' || g[1] == '9')) ||
            (g.size() == 3 && g[1] == '0' && g[2] == '9'));
}

int axis_slot(char letter) {
    switch (letter) {
    case 'X': return 0;
    case 'Y': return 1;
    case 'Z': return 2;
    case 'A': return 3;
    case 'B': return 4;
    default: return -1;
    }
}

void Modal::take(std::string_view word) {
    static constexpr ScanLetters every("GXYZABF");
    scan_word(word, every, [this](char l, std::string_view text) {
        // F must be tested before the axes: axis_slot() gives -1 for it, which is no index into
        // value. Letters the word lacks keep their old text.
        if (l == 'G')
            linear = linear_move(text);
        else if (l == 'F')
            value[feed].assign(text);
        else
            value[axis_slot(l)].assign(text);
    });
}
