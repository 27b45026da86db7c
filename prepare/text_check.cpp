// The checked bytes of a part program (see text_check.h).
#include "prepare/text_check.h"

#include <cstring>

std::string line_ends_text(const LineEnds &e) {
    std::string t;
    auto add = [&](bool has, const char *what) {
        if (!has) return;
        if (!t.empty()) t += ", ";
        t += what;
    };
    add(e.crlf, "CR LF");
    add(e.lf, "LF");
    add(e.cr, "CR");
    std::size_t comma = t.rfind(", ");
    if (comma != std::string::npos) t.replace(comma, 2, " и ");
    return t;
}

std::size_t CheckedSource::pass(char *buf, std::size_t n, bool last) {
    for (std::size_t i = 0; i < n; i++) {
        auto c = static_cast<unsigned char>(buf[i]);
        if (c >= 0x20 && c != 0x7F) continue; // nearly every byte
        if (c == '\n') {
            ends.lf = true;
            line_ends++;
        } else if (c == '\r') {
            if (i + 1 == n && !last) { // the next read tells
                held_cr_ = true;
                return i;
            }
            if (i + 1 < n && buf[i + 1] == '\n') {
                ends.crlf = true;
                i++; // the LF of the pair
            } else {
                ends.cr = true;
                buf[i] = '\n';
            }
            line_ends++;
        } else if (c == 0x1A) {
            ended_ = true;
            return i + 1;
        } else if (!text_byte(c)) {
            ended_ = true;
            bad_line = line_ends + 1;
            bad_byte = c;
            return i;
        }
    }
    return n;
}

std::ptrdiff_t CheckedSource::read(char *buf, std::size_t n) {
    if (ended_ || n == 0) return 0;
    for (;;) {
        std::size_t at = 0;
        if (held_cr_) {
            buf[at++] = '\r';
            held_cr_ = false;
        }
        std::ptrdiff_t r = n > at ? in_.read(buf + at, n - at) : 0;
        if (r < 0) return r;
        std::size_t have = at + static_cast<std::size_t>(r);
        bool last = r == 0;
        if (last) ended_ = true;
        std::size_t k = pass(buf, have, last);
        // A read that gave only the CR held back reads on.
        if (k > 0 || ended_) return static_cast<std::ptrdiff_t>(k);
    }
}
