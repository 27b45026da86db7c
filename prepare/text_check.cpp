// The checked bytes of a part program (see text_check.h).
#include "prepare/text_check.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::string line_ends_text(const LineEnds &e, const std::string &and_word) {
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
    if (comma != std::string::npos) t.replace(comma, 2, and_word);
    return t;
}

namespace {

// The position of the first byte from i on that is below 0x20 or 0x7F (n
// when none): sixteen bytes at a time where SSE2 is there.
inline std::size_t next_special(const char *buf, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F);
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + i));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, low), x), _mm_cmpeq_epi8(x, del));
        if (int m = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(m));
    }
#endif
    for (; i < n; i++) {
        auto c = static_cast<unsigned char>(buf[i]);
        if (c < 0x20 || c == 0x7F) return i;
    }
    return n;
}

// Whether each byte of the 64 from p that is below 0x20 or 0x7F is an LF
// or a CR with an LF after it (p[64] is read for the last); the LF and CR
// bytes counted. Without a branch, so that compilers vectorise it.
inline bool plain_64(const char *p, unsigned &lfs, unsigned &crs) {
    unsigned char bad = 0, nl = 0, nc = 0;
    for (int k = 0; k < 64; k++) {
        auto c = static_cast<unsigned char>(p[k]), d = static_cast<unsigned char>(p[k + 1]);
        unsigned char cr = c == '\r', lf = c == '\n';
        bad |= ((c < 0x20) & !(cr | lf)) | (c == 0x7F) | (cr & (d != '\n'));
        nl += lf;
        nc += cr;
    }
    lfs = nl;
    crs = nc;
    return !bad;
}

} // namespace

std::size_t CheckedSource::pass(char *buf, std::size_t n) {
    std::size_t i = 0;
    for (;;) {
        // Sixty-four bytes whose only special bytes are LF and CR LF, the
        // pair whole inside them or running on into the next byte, pass at
        // once; any other byte below 0x20 or 0x7F, a CR alone or the last
        // bytes go one special byte at a time.
        while (i + 64 < n) {
            unsigned lfs, crs;
            if (!plain_64(buf + i, lfs, crs)) break;
            // A CR last: its LF, the next byte, goes with it. Every CR here
            // has its LF, so an LF more than CRs is one alone.
            std::size_t step = buf[i + 63] == '\r' ? 65 : 64;
            lfs += static_cast<unsigned>(step - 64);
            if (lfs > crs) ends.lf = true;
            if (crs) ends.crlf = true;
            line_ends += lfs;
            i += step;
        }
        std::size_t stop = std::min(n, i + 64);
        while (i < stop) {
            i = next_special(buf, i, stop);
            if (i == stop) break;
            auto c = static_cast<unsigned char>(buf[i]);
            if (c == '\n') {
                ends.lf = true;
                line_ends++;
            } else if (c == '\r') {
                if (i + 1 < n && buf[i + 1] == '\n') {
                    ends.crlf = true;
                    i++; // the LF of the pair
                } else {
                    ends.cr = true;
                    lone_crs++;
                    buf[i] = '\n';
                }
                line_ends++;
            } else if (c == 0x1A) {
                ended_ = true;
                return i + 1;
            } else if (refuse_ && !text_byte(c)) {
                ended_ = true;
                bad_line = line_ends + 1;
                bad_byte = c;
                return i;
            }
            i++;
        }
        if (i >= n) return n;
    }
}

Result<std::size_t> CheckedSource::read(char *buf, std::size_t n) {
    Result<std::size_t> r = read_raw(buf, n);
    if (!r || *r == 0) return r;
    return pass(buf, *r);
}

Result<std::size_t> CheckedSource::read_raw(char *buf, std::size_t n) {
    if (ended_ || n == 0) return std::size_t{0};
    for (;;) {
        std::size_t at = 0;
        if (held_cr_) {
            buf[at++] = '\r';
            held_cr_ = false;
        }
        Result<std::size_t> r = n > at ? in_.read(buf + at, n - at) : std::size_t{0};
        if (!r) return r;
        std::size_t have = at + *r;
        bool last = *r == 0;
        if (last) ended_ = true;
        // The byte after a CR tells what it is: it waits for the next read.
        if (!last && buf[have - 1] == '\r') {
            held_cr_ = true;
            have--;
        }
        if (have > 0 || ended_) return have;
    }
}
