/*
 * Builds CSV records and takes them apart again. Going out, csv_record passes each field to
 * csv_field, which works in a fixed order: stray bytes become escapes, a leading ' is put before a
 * formula, and the result is quoted if needed. Coming back, csv_split removes the quoting and
 * csv_value then drops the leading '. The \xHH escapes are left as they stand on reading. Nothing
 * is kept between calls.
 */
#include "journal/csv.h"

#include <algorithm>

namespace {

// The length of the UTF-8 character at s[i] (well-formed, shortest form, no
// surrogates), or 0 when the bytes there are none.
std::size_t utf8_char(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // cont tests the bound itself, so the checks of b(i + 1) below may read that byte without a
    // test of their own.
    auto cont = [&](std::size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(i + 1) || !cont(i + 2)) return 0;
        if (c == 0xE0 && b(i + 1) < 0xA0) return 0;  // overlong
        if (c == 0xED && b(i + 1) >= 0xA0) return 0; // a surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
        if (c == 0xF0 && b(i + 1) < 0x90) return 0;  // overlong
        if (c == 0xF4 && b(i + 1) >= 0x90) return 0; // past U+10FFFF
        return 4;
    }
    return 0;
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void add_escape(std::string &out, unsigned char c) {
    const char *hex = "0123456789ABCDEF";
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 15];
}

// What a spreadsheet takes as the start of a formula.
bool formula_start(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

} // namespace

std::string csv_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_char(s, i);
        if (n == 0) {
            add_escape(out, static_cast<unsigned char>(s[i++]));
            continue;
        }
        // A text that already holds \x41 comes out as \x5Cx41: only the backslash is consumed here
        // and the rest is copied as ordinary characters, so it cannot be mistaken for an escaped
        // byte.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && is_hex(s[i + 2]) &&
            is_hex(s[i + 3])) {
            add_escape(out, '\\');
            i++;
            continue;
        }
        out.append(s, i, n);
        i += n;
    }
    return out;
}

std::string csv_field(std::string_view text) {
    std::string f = csv_utf8(text);
    // The ' must go in before the quoting, so that it lands inside the quotes: =A,1 becomes
    // "'=A,1".
    if (!f.empty() && (formula_start(f[0]) || f[0] == '\'')) f.insert(0, 1, '\'');
    if (f.find_first_of(",\"\r\n") == std::string::npos) return f;
    std::string q = "\"";
    for (char c : f) {
        if (c == '"') q += '"';
        q += c;
    }
    return q += '"';
}

std::string csv_record(const std::vector<std::string> &fields) {
    std::string r;
    for (std::size_t i = 0; i < fields.size(); i++) {
        if (i) r += ',';
        r += csv_field(fields[i]);
    }
    return r += "\r\n";
}

bool csv_split(std::string_view line, std::vector<std::string> *fields) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fields->clear();
    std::string f;
    std::size_t i = 0;
    // Each turn reads one field. A comma at the very end leads to one more turn, so "a," without
    // its quotes gives two fields, the second empty; an empty line gives one empty field.
    for (;;) {
        f.clear();
        if (i < line.size() && line[i] == '"') {
            i++;
            for (;;) {
                if (i >= line.size()) return false;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        f += '"';
                        i += 2;
                        continue;
                    }
                    i++;
                    break;
                }
                f += line[i++];
            }
            // Text after a closing quote belongs to no field of RFC 4180.
            if (i < line.size() && line[i] != ',') return false;
        } else {
            while (i < line.size() && line[i] != ',')
                f += line[i++];
        }
        fields->push_back(f);
        if (i >= line.size()) return true;
        i++; // the comma
    }
}

std::string csv_value(std::string_view field) {
    // Only a ' that csv_field would have added is dropped: '=1 gives =1 and '' gives ', while 'abc
    // is kept whole.
    if (field.size() >= 2 && field[0] == '\'' && (formula_start(field[1]) || field[1] == '\''))
        field.remove_prefix(1);
    return std::string(field);
}

std::size_t csv_quotes(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '"'));
}
