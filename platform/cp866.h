// Code page 866, the PC's character set: every screen cell and every Russian
// text of the program is in it. Sources are UTF-8; the _866 literal turns a
// UTF-8 literal into its code page 866 bytes at compile time, so texts keep
// their length in characters ("СОМ1 " is five bytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp866 {

// Unicode of each code 0..255; codes 1..31 and 127 are the PC's glyphs, 0 is a blank.
extern const char32_t to_unicode[256];

// The code of a Unicode character, or -1 when code page 866 lacks it.
constexpr int from_unicode(char32_t u) {
    if (u < 0x80) return static_cast<int>(u);
    if (u >= 0x410 && u <= 0x43F) return static_cast<int>(u - 0x410 + 0x80);
    if (u >= 0x440 && u <= 0x44F) return static_cast<int>(u - 0x440 + 0xE0);
    if (u == 0x401) return 0xF0;
    if (u == 0x451) return 0xF1;
    constexpr char32_t box[48] = {0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
                                  0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
                                  0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
                                  0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
                                  0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
                                  0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580};
    for (int i = 0; i < 48; i++)
        if (box[i] == u) return 0xB0 + i;
    constexpr char32_t tail[14] = {0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0,
                                   0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};
    for (int i = 0; i < 14; i++)
        if (tail[i] == u) return 0xF2 + i;
    return -1;
}

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed bytes decode as U+FFFD.
constexpr char32_t next_utf8(std::string_view s, std::size_t &i) {
    unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (n < 0) return 0xFFFD;
    char32_t u = c & (0x3F >> n);
    for (int k = 0; k < n; k++) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        u = (u << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return u;
}

// UTF-8 to code page 866; characters without a code become '?'.
std::string from_utf8(std::string_view utf8);
// Code page 866 to UTF-8, with the PC's glyphs for codes 1..31 and 127 and a blank for 0.
std::string to_utf8(std::string_view text);
// One code to UTF-8.
std::string glyph_utf8(uint8_t code);

// File names. The program's names are code page 866 (as typed, shown and sent
// on the line); on disk they are UTF-8, so that the shell shows them. Bytes
// below 0x80 stay as they are both ways (a control byte is no glyph here).
std::string name_to_disk(std::string_view name866);
// A disk name in code page 866: UTF-8 decoded, or, when it is no valid UTF-8,
// the bytes as they stand (a name written as code page 866 bytes). False when
// a character has no code in code page 866 (out is then unspecified).
bool name_from_disk(std::string_view disk, std::string &out);
// The one rule for a name or a field the operator typed, and for a command
// sent to the controller: it ends at its first space, so that the padding of
// a field and whatever follows a space are dropped.
std::string_view up_to_space(std::string_view text);
// A code page 866 name with its capitals made small, Latin and Cyrillic, so
// that names differing only in case compare equal.
std::string fold_name(std::string_view name866);

template <std::size_t N> struct Literal {
    char bytes[N];
    constexpr Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; i++)
            bytes[i] = s[i];
    }
    constexpr std::size_t converted_size() const {
        std::size_t n = 0;
        std::string_view v(bytes, N - 1);
        for (std::size_t i = 0; i < v.size(); n++)
            next_utf8(v, i);
        return n;
    }
};

template <Literal L> struct Converted {
    static constexpr auto value = [] {
        std::array<char, L.converted_size() + 1> out{};
        std::string_view v(L.bytes, sizeof(L.bytes) - 1);
        std::size_t o = 0;
        for (std::size_t i = 0; i < v.size();) {
            int c = from_unicode(next_utf8(v, i));
            out[o++] = static_cast<char>(c < 0 ? '?' : c);
        }
        out[o] = 0;
        return out;
    }();
};

} // namespace cp866

// "РАБОТА С ЧПУ"_866: the text in code page 866, a static zero-terminated array.
template <cp866::Literal L> constexpr const char *operator""_866() {
    return cp866::Converted<L>::value.data();
}
