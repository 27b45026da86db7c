// The word scanner and the number conversions of the preparation, each
// against a plain reading of its rule.
//
// Input: byte 0's low three bits the number of address letters that follow
// (duplicates dropped), then byte 1 after them the decimals for fixed(), then
// eight bytes taken as a double as well; the rest is the word, also read as a
// number text.
//
// scan_word must find what the plain rule finds: for each letter of the list
// in turn, a value when the character at p is that letter (G: the letter and
// what follows below ':'; others: the next character whatever it is, then
// those below ':'); then p skips one character; again while p is in the word.
// decimal_value must read what strtod reads in the C locale (decimal forms),
// integer_text what strtol reads, written as "%li" would (empty for 0), and
// fixed what "%.*f" writes; value_of the very double decimal_value reads,
// coarse_value one within two ulps of it; scan_values the last value of
// each letter the plain rule finds, and its marks what stands in the word.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_common.h"
#include "prepare/ncword.h"

namespace {

struct Found {
    char letter;
    const char *at;
    std::size_t len;
    bool operator==(const Found &o) const {
        return letter == o.letter && at == o.at && len == o.len;
    }
};

std::vector<Found> plain_scan(std::string_view w, std::string_view letters) {
    std::vector<Found> r;
    const std::size_t n = w.size();
    std::size_t p = 0;
    while (p < n) {
        for (char letter : letters) {
            if (p < n && w[p] == letter) {
                std::size_t start = p;
                p++;
                if (letter != 'G') {
                    start = p;
                    if (p < n) p++;
                }
                while (p < n && static_cast<unsigned char>(w[p]) < 0x3A)
                    p++;
                r.push_back({letter, w.data() + start, p - start});
            }
        }
        p++;
    }
    return r;
}

bool c_blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// strtod reads these as hexadecimal, infinity or NaN, which the decimal
// reading leaves alone by design.
bool non_decimal(const std::string &s) {
    std::size_t i = 0;
    while (i < s.size() && c_blank(s[i]))
        i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) return true;
    return i < s.size() && std::strchr("iInN", s[i]) != nullptr;
}

std::string printf_fixed(double v, int decimals) {
    int n = std::snprintf(nullptr, 0, "%.*f", decimals, v);
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), "%.*f", decimals, v);
    s.resize(static_cast<std::size_t>(n));
    return s;
}

void check_fixed(double v, int decimals) {
    if (std::isnan(v)) return; // never met: the readings give no NaN
    FUZZ_CHECK(fixed(v, decimals) == printf_fixed(v, decimals));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 10) return 0;
    std::size_t p = 0;
    std::size_t nl = data[p++] & 7;
    std::string letters;
    for (std::size_t i = 0; i < nl && p < size; i++, p++)
        if (letters.find(static_cast<char>(data[p])) == std::string::npos)
            letters += static_cast<char>(data[p]);
    if (p + 9 > size) return 0;
    int decimals = data[p++] & 7;
    double raw;
    std::memcpy(&raw, data + p, sizeof raw);
    p += sizeof raw;
    std::string word(reinterpret_cast<const char *>(data + p), size - p);

    // The scanner, with the letters given and with the preparation's own lists.
    for (std::string_view l :
         {std::string_view(letters), std::string_view("GXYZABF"), std::string_view("NGXYZABF")}) {
        std::vector<Found> got;
        scan_word(word, l, [&](char letter, std::string_view text) {
            got.push_back({letter, text.data(), text.size()});
        });
        FUZZ_CHECK(got == plain_scan(word, l));
    }

    // The scan of a block for its values finds the last of each letter the
    // plain rule finds, and marks what else stands in the word.
    BlockValues bv;
    scan_values(word, bv);
    {
        std::vector<Found> all = plain_scan(word, "GXYZABF");
        unsigned found = 0;
        for (const Found &f : all) {
            int i = f.letter == 'G' ? 6 : axis_slot(f.letter) >= 0 ? axis_slot(f.letter) : 5;
            found |= 1u << i;
            std::string_view got = i == 6 ? bv.g : bv.v[i];
            bool last = true;
            for (const Found &g : all)
                if (g.letter == f.letter && g.at > f.at) last = false;
            if (last) FUZZ_CHECK(got.data() == f.at && got.size() == f.len);
        }
        FUZZ_CHECK(bv.found == found);
        bool centre = word.find_first_of("IJKR") != std::string::npos;
        bool late_n = word.find('N', 1) != std::string::npos;
        bool control = std::any_of(word.begin(), word.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
        FUZZ_CHECK(((bv.marks & BlockValues::centre) != 0) == centre);
        FUZZ_CHECK(((bv.marks & BlockValues::late_n) != 0) == late_n);
        FUZZ_CHECK(((bv.marks & BlockValues::control) != 0) == control);
    }

    // The number readings; a zero byte ends the text for the C functions.
    std::string text = word.substr(0, word.find('\0'));
    double v = decimal_value(text);
    // The quick readings: the very same double, and one within two ulps.
    double q = value_of(text), c = coarse_value(text);
    FUZZ_CHECK(std::memcmp(&q, &v, sizeof v) == 0);
    double up = std::nextafter(std::nextafter(v, HUGE_VAL), HUGE_VAL);
    double down = std::nextafter(std::nextafter(v, -HUGE_VAL), -HUGE_VAL);
    FUZZ_CHECK(c == v || (c <= up && c >= down));
    FUZZ_CHECK(!std::isnan(v));
    if (!non_decimal(text)) {
        double want = std::strtod(text.c_str(), nullptr);
        FUZZ_CHECK(std::memcmp(&v, &want, sizeof v) == 0);
    }
    errno = 0;
    long i = std::strtol(text.c_str(), nullptr, 10);
    if (errno != ERANGE) FUZZ_CHECK(integer_text(text) == (i == 0 ? "" : std::to_string(i)));

    check_fixed(v, decimals);
    check_fixed(raw, decimals);
    return 0;
}
