// The block reader, the number conversions and the modal values (see ncword.h).
#include "app/ncword.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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
        if (l == 'G')
            linear = linear_move(text);
        else if (l == 'F')
            value[feed].assign(text);
        else
            value[axis_slot(l)].assign(text);
    });
}

// ---- The block reader

std::ptrdiff_t FdSource::read(char *buf, std::size_t n) {
    ssize_t r;
    do
        r = ::pread(fd, buf, n, at);
    while (r < 0 && errno == EINTR);
    if (r > 0) at += r;
    return r;
}

std::ptrdiff_t MemorySource::read(char *buf, std::size_t n) {
    std::size_t k = std::min({n, most, text.size()});
    std::memcpy(buf, text.data(), k);
    text.remove_prefix(k);
    return static_cast<std::ptrdiff_t>(k);
}

namespace {

// What a byte at most a space does to a line.
enum : uint8_t { k_word, k_lf, k_cr, k_gap, k_end };
struct Kinds {
    uint8_t of[256] = {};
    constexpr Kinds() {
        for (int c = 0; c < 256; c++)
            of[c] = c == '\n'                                           ? k_lf
                    : c == '\r'                                         ? k_cr
                    : c == 0x1A                                         ? k_end
                    : (c == ' ' || c == '\t' || c == '\v' || c == '\f') ? k_gap
                                                                        : k_word;
    }
};
constexpr Kinds kinds;

constexpr std::size_t pad = 64; // bytes after a piece, none of them at most a space
// A call copies at most the bytes of one piece and what a line gathered
// before it (at most block_limit + 1): the copies never move.
constexpr std::size_t copies_room = BlockReader::piece + 4 * block_limit;
constexpr std::size_t copies_slack = 16; // a 16-byte copy may run past its end

// n bytes from s to d, 16 at a time: both may be touched up to 15 bytes
// past n (the piece has its pad, the copies their slack).
inline void copy16(char *d, const char *s, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 16)
        std::memcpy(d + i, s + i, 16);
}

// Bit i set when p[i] is at most a space: every byte that ends a line or a
// word is, and so are only a few rare bytes inside words (NUL, other
// controls).
inline uint64_t low_bytes(const char *p) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    uint64_t m = 0;
    for (int i = 0; i < 4; i++) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        __m128i le = _mm_cmpeq_epi8(_mm_min_epu8(x, space), x);
        m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(le)) & 0xFFFF)
             << (16 * i);
    }
    return m;
#else
    uint64_t m = 0;
    for (int i = 0; i < 64; i++)
        m |= static_cast<uint64_t>(static_cast<unsigned char>(p[i]) <= 0x20) << i;
    return m;
#endif
}

} // namespace

BlockReader::BlockReader(TextSource &s)
    : in(s), buf(new char[piece + pad]), rows(new Block[1024]), rows_room(1024),
      copies(new char[copies_room + copies_slack]), gaps(new std::size_t[256]), gaps_room(256) {}

void BlockReader::grow_gaps() {
    std::unique_ptr<std::size_t[]> more(new std::size_t[2 * gaps_room]);
    std::copy(gaps.get(), gaps.get() + gaps_n, more.get());
    gaps = std::move(more);
    gaps_room *= 2;
}

void BlockReader::grow_rows() {
    std::unique_ptr<Block[]> more(new Block[2 * rows_room]);
    std::copy(rows.get(), rows.get() + rows_n, more.get());
    rows = std::move(more);
    rows_room *= 2;
}

bool BlockReader::fill() {
    pos = len = 0;
    if (ended) return false;
    errno = 0;
    std::ptrdiff_t r = in.read(buf.get(), piece);
    if (r <= 0) {
        if (r < 0) {
            failed = true;
            err = errno ? errno : EIO;
        }
        ended = true;
        return false;
    }
    len = static_cast<std::size_t>(r);
    std::memset(buf.get() + len, 'x', pad);
    return true;
}

void BlockReader::refuse() {
    too_long = line;
    ended = true;
    gathering = false;
}

void BlockReader::emit_copy(std::string_view t) {
    assert(copied + t.size() <= copies_room);
    char *at = copies.get() + copied;
    std::memcpy(at, t.data(), t.size());
    copied += t.size();
    emit(std::string_view(at, t.size()), false);
}

void BlockReader::end_word() {
    in_word = false;
    if (text.size() - word_at < 2) numbered = false;
    if (spilled) {
        if (!numbered) return refuse();
        emit_copy(text);
        text.clear();
        return;
    }
    ends.push_back(text.size());
}

// The bytes [p, e) of the line being gathered; no line end among them.
void BlockReader::gather(const char *p, const char *e) {
    for (; p < e; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\r') continue; // dropped, as everywhere in a DOS text
        if (kinds.of[c] == k_gap) {
            if (in_word) end_word();
            if (too_long) return;
            continue;
        }
        if (!in_word) {
            in_word = true;
            word_at = text.size();
            words++;
        }
        std::size_t k = text.size() - word_at;
        if ((k == 0 && c != 'N') || (k == 1 && !(c >= '0' && c <= '9'))) {
            numbered = false;
            if (spilled) return refuse(); // the line is one block, and too long
        }
        text.push_back(static_cast<char>(c));
        if (text.size() <= block_limit) continue;
        if (spilled || !numbered) return refuse();
        // Longer than a block, so numbered blocks or nothing: the words
        // finished go out now, and the rest of the line word by word.
        std::size_t from = 0;
        for (std::size_t to : ends) {
            emit_copy(std::string_view(text).substr(from, to - from));
            from = to;
        }
        ends.clear();
        text.erase(0, word_at);
        word_at = 0;
        spilled = true;
        if (text.size() > block_limit) return refuse();
    }
}

// The line [ls, end) of the piece b, with white space at gaps and no CR:
// its words are the pieces between the gaps.
void BlockReader::split(const char *b, std::size_t ls, std::size_t end) {
    gap(end);
    const std::size_t *const gaps_begin = gaps.get(), *const gaps_end = gaps_begin + gaps_n;
    // One walk over the words: counted, and copied joined after what this
    // call copied so far, which is kept only when the line is one block.
    assert(copied + (end - ls) <= copies_room);
    char *const at = copies.get() + copied;
    char *to = at;
    std::size_t from = ls, words_n = 0, longest = 0;
    bool all_numbered = true;
    for (const std::size_t *gp = gaps_begin; gp < gaps_end; gp++) {
        std::size_t g = *gp;
        if (g > from) {
            std::size_t n = g - from;
            words_n++;
            longest = std::max(longest, n);
            all_numbered = all_numbered && n >= 2 && b[from] == 'N' && b[from + 1] >= '0' &&
                           b[from + 1] <= '9';
            copy16(to, b + from, n);
            to += n;
        }
        from = g + 1;
    }
    std::size_t total = static_cast<std::size_t>(to - at);
    // Each word a block of its own, as a view into the piece.
    auto emit_words = [&] {
        std::size_t w = ls;
        for (const std::size_t *gp = gaps_begin; gp < gaps_end; gp++) {
            std::size_t g = *gp;
            if (g > w) emit(std::string_view(b + w, g - w), false);
            w = g + 1;
        }
    };
    if (words_n == 0) return;
    if (all_numbered && words_n > 1) {
        if (longest > block_limit) return refuse();
        return emit_words();
    }
    if (total > block_limit) return refuse();
    if (words_n == 1) return emit_words(); // white space only around the word: the word itself
    copied += total;
    emit(std::string_view(at, total), false);
    if (!joined) joined = line;
}

void BlockReader::end_line() {
    gathering = false;
    if (in_word) end_word();
    if (too_long || spilled || words == 0) return;
    if (words > 1 && numbered) {
        std::size_t from = 0;
        for (std::size_t to : ends) {
            emit_copy(std::string_view(text).substr(from, to - from));
            from = to;
        }
        return;
    }
    emit_copy(text);
    if (words > 1 && !joined) joined = line;
}

std::size_t BlockReader::next(const Block *&out) {
    rows_n = 0;
    copied = 0;
    while (!rows_n && !ended) {
        if (pos >= len && !fill()) {
            if (gathering) end_line();
            break;
        }
        const char *b = buf.get();
        auto begin_line = [this] {
            gathering = true;
            in_word = spilled = false;
            numbered = true;
            words = 0;
            text.clear();
            ends.clear();
        };
        if (gathering) {
            // A line begun in an earlier piece: its bytes up to its end.
            const char *p = b + pos, *e = b + len;
            auto *lf = static_cast<const char *>(std::memchr(p, '\n', e - p));
            const char *stop = lf ? lf : e;
            if (auto *sub = static_cast<const char *>(std::memchr(p, 0x1A, stop - p))) {
                gather(p, sub);
                if (!ended) end_line();
                ended = true;
                break;
            }
            gather(p, stop);
            if (ended) break;
            if (!lf) {
                pos = len;
                continue;
            }
            end_line();
            if (ended) break;
            line++;
            pos = static_cast<std::size_t>(lf + 1 - b);
        }
        // Lines inside the piece, walked 64 bytes at a time through the mask
        // of their low bytes. A line whose only low bytes are its CR LF or LF
        // is its own block, a view into the piece; any other is gathered.
        std::size_t ls = pos; // where the line starts
        bool odd_cr = false;  // a CR inside the line, not of its CR LF
        gaps_n = 0;           // where white space stands in the line
        std::size_t base = pos & ~static_cast<std::size_t>(63);
        uint64_t m =
            pos < len ? low_bytes(b + base) & (~static_cast<uint64_t>(0) << (pos - base)) : 0;
        while (!ended) {
            while (m) {
                std::size_t s = base + static_cast<std::size_t>(__builtin_ctzll(m));
                m &= m - 1;
                switch (kinds.of[static_cast<unsigned char>(b[s])]) {
                case k_word: break;
                case k_gap: gap(s); break;
                case k_cr:
                    if (b[s + 1] != '\n') odd_cr = true; // the pad is no LF
                    break;
                case k_lf:
                case k_end: {
                    bool last = b[s] != '\n';
                    bool crlf = !last && s > ls && b[s - 1] == '\r';
                    std::size_t end = s - (crlf ? 1 : 0);
                    if (!odd_cr && !gaps_n) {
                        std::size_t n = end - ls;
                        if (n > block_limit) {
                            refuse();
                            break;
                        }
                        if (n) emit(std::string_view(b + ls, n), crlf);
                    } else if (!odd_cr) {
                        split(b, ls, end);
                    } else {
                        begin_line();
                        gather(b + ls, b + s);
                        if (!ended) end_line();
                    }
                    if (last) ended = true;
                    if (ended) break;
                    line++;
                    ls = s + 1;
                    odd_cr = false;
                    gaps_n = 0;
                    break;
                }
                }
                if (ended) break;
            }
            if (ended) break;
            base += 64;
            if (base >= len) break;
            m = low_bytes(b + base);
        }
        if (ended) break;
        if (ls < len) {
            // The line runs on into the next piece.
            begin_line();
            gather(b + ls, b + len);
        }
        pos = len;
    }
    out = rows.get();
    return rows_n;
}

uint64_t first_long_block(TextSource &in, int *err) {
    *err = 0;
    // A block is never longer than its line: only when some line holds more
    // than block_limit bytes are the blocks read to find out.
    constexpr std::size_t size = 256 * 1024;
    std::unique_ptr<char[]> b(new char[size]);
    std::size_t run = 0; // bytes since the last line end
    bool suspect = false;
    while (!suspect) {
        errno = 0;
        std::ptrdiff_t r = in.read(b.get(), size);
        if (r < 0) {
            *err = errno ? errno : EIO;
            in.rewind();
            return 0;
        }
        if (r == 0) break;
        const char *p = b.get(), *e = p + r;
        for (;;) {
            std::size_t need = block_limit + 1 - run, rest = static_cast<std::size_t>(e - p);
            if (rest < need) {
                auto *q = static_cast<const char *>(memrchr(p, '\n', rest));
                run = q ? static_cast<std::size_t>(e - (q + 1)) : run + rest;
                break;
            }
            auto *q = static_cast<const char *>(memrchr(p, '\n', need));
            if (!q) {
                suspect = true;
                break;
            }
            p = q + 1;
            run = 0;
        }
    }
    in.rewind();
    if (!suspect) return 0;
    uint64_t found = 0;
    {
        BlockReader blocks(in);
        const Block *o;
        while (blocks.next(o)) {
        }
        found = blocks.too_long;
        if (blocks.failed) *err = blocks.err;
    }
    in.rewind();
    return *err ? 0 : found;
}
