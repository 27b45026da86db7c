// The block reader, the number conversions and the modal values (see ncword.h).
#include "prepare/ncword.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The joining of words uses SSSE3 or AVX-512 where the processor has them (asked at run time).
#include <immintrin.h>
#define NCLNK_X86_JOIN 1
#endif

#include "platform/files.h"
#include "platform/thread.h"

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
    std::ptrdiff_t r = dos_pread(fd, buf, n, static_cast<uint64_t>(at));
    if (r > 0) at += r;
    return r;
}

int64_t FdSource::size() const {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

std::ptrdiff_t FdSource::read_at(char *buf, std::size_t n, uint64_t from) {
    return dos_pread(fd, buf, n, from);
}

std::ptrdiff_t MemorySource::read_at(char *buf, std::size_t n, uint64_t from) {
    if (from >= all.size()) return 0;
    std::size_t k = std::min({n, most, all.size() - static_cast<std::size_t>(from)});
    std::memcpy(buf, all.data() + from, k);
    return static_cast<std::ptrdiff_t>(k);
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
// A call copies at most the bytes of one piece (a line's copy with its CR LF
// is never longer than the line with its LF) and what a line gathered before
// it (at most block_limit + 3): the copies never move.
constexpr std::size_t copies_room = BlockReader::piece + 4 * block_limit;
constexpr std::size_t copies_slack = 64; // the joining may store up to 64 bytes past its end

// The 64 bytes from p as masks, bit i for p[i]: low, the bytes at most a
// space (every byte that ends a line or a word is, and so are only a few
// rare bytes inside words: NUL, other controls); ends, the bytes that end a
// line (LF and 0x1A); gaps, white space (space, tab, VT, FF); cr, CR.
struct Masks {
    uint64_t low = 0, ends = 0, gaps = 0, cr = 0;
};
inline Masks masks(const char *p) {
    Masks m;
#if defined(__SSE2__)
    auto is = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    auto bits = [](__m128i v, int i) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << (16 * i);
    };
    for (int i = 0; i < 4; i++) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        m.low |= bits(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x20)), x), i);
        m.ends |= bits(_mm_or_si128(is(x, '\n'), is(x, 0x1A)), i);
        m.gaps |= bits(_mm_or_si128(_mm_or_si128(is(x, ' '), is(x, '\t')),
                                    _mm_or_si128(is(x, '\v'), is(x, '\f'))),
                       i);
        m.cr |= bits(is(x, '\r'), i);
    }
#else
    for (int i = 0; i < 64; i++) {
        uint8_t k = kinds.of[static_cast<unsigned char>(p[i])];
        m.low |= static_cast<uint64_t>(static_cast<unsigned char>(p[i]) <= 0x20) << i;
        m.ends |= static_cast<uint64_t>(k == k_lf || k == k_end) << i;
        m.gaps |= static_cast<uint64_t>(k == k_gap) << i;
        m.cr |= static_cast<uint64_t>(k == k_cr) << i;
    }
#endif
    return m;
}

// The bits of m from bit i on (i at most 64).
inline uint64_t from_bit(uint64_t m, std::size_t i) {
    return i < 64 ? m & (~static_cast<uint64_t>(0) << i) : 0;
}
// The bits below bit i, every bit when i is 64 or more.
inline uint64_t below(std::size_t i) {
    return i < 64 ? (static_cast<uint64_t>(1) << i) - 1 : ~static_cast<uint64_t>(0);
}

// Calls word(from, to) for each word of the bytes [ls, end) of b, which hold
// no line end: the runs between white space. False when a CR stands among
// them; the calls made before it then count for nothing.
template <class Word>
bool for_each_word(const char *b, std::size_t ls, std::size_t end, Word &&word) {
    std::size_t from = ls;
    // end itself stands as the white space after the last word.
    for (std::size_t w = ls; w <= end; w += 64) {
        std::size_t rest = end - w;
        Masks m = masks(b + w); // the pad lies past the piece
        if (m.cr & below(rest)) return false;
        uint64_t g = m.gaps & below(rest);
        if (rest < 64) g |= static_cast<uint64_t>(1) << rest;
        for (; g; g &= g - 1) {
            std::size_t at = w + static_cast<std::size_t>(__builtin_ctzll(g));
            if (at > from) word(from, at);
            from = at + 1;
        }
    }
    return true;
}

// The joining of a line's words, in one pass over it 64 bytes at a time,
// without a step per word: the bytes other than white space are packed to
// the front in order (a "left-pack"), and the words are counted through the
// mask of where they start (a byte kept whose previous byte is white space
// or the line's start). How a step of 64 bytes is read and packed depends
// on the processor; each way is a Step: Step s(p) reads the 64 bytes from
// p, with s.gaps and s.cr their masks of white space and of CR;
// s.pack(to, kept, n) stores from `to` on the bytes whose bit is set in
// kept (none at or above bit n) and returns their end, touching up to 64
// bytes from `to`.
struct Joined {
    char *to;              // the end of the joined copy
    std::size_t words = 0; // how many
    uint64_t starts = 0;   // where words start among the first 64 bytes
};

// The words of the n bytes from p, which hold no line end, joined to `to`
// (up to 64 bytes past p+n are read, up to 64 past the copy's end
// written). False when a CR stands among them.
template <class Step>
[[gnu::always_inline]] inline bool join_words(const char *p, std::size_t n, char *to, Joined *j) {
    uint64_t after_gap = 1; // the byte before the step is white space (or none: the line's start)
    std::size_t words = 0;
    for (std::size_t w = 0; w < n; w += 64) {
        std::size_t rest = n - w;
        Step s(p + w);
        uint64_t in = below(rest);
        if (s.cr & in) return false;
        uint64_t kept = ~s.gaps & in;
        uint64_t starts = kept & (s.gaps << 1 | after_gap);
        if (w == 0) j->starts = starts;
        words += static_cast<std::size_t>(__builtin_popcountll(starts));
        after_gap = s.gaps >> 63;
        to = s.pack(to, kept, std::min<std::size_t>(rest, 64));
    }
    j->to = to;
    j->words = words;
    return true;
}

// Any processor: each run of bytes kept copied 16 bytes at a time (the
// copy may read 15 bytes past a run, which ends at the line's end at the
// latest, and write 15 past it).
struct PlainStep {
    const char *p;
    uint64_t gaps, cr;
    explicit PlainStep(const char *q) : p(q) {
        Masks m = masks(q);
        gaps = m.gaps;
        cr = m.cr;
    }
    char *pack(char *to, uint64_t kept, std::size_t n) const {
        // The runs lie between the bytes not kept; n itself stands as one.
        uint64_t apart = ~kept & below(n);
        if (n < 64) apart |= static_cast<uint64_t>(1) << n;
        std::size_t from = 0;
        auto copy = [&](std::size_t e) {
            for (std::size_t i = from; i < e; i += 16)
                std::memcpy(to + (i - from), p + i, 16);
            to += e - from;
        };
        for (; apart; apart &= apart - 1) {
            std::size_t at = static_cast<std::size_t>(__builtin_ctzll(apart));
            if (at > from) copy(at);
            from = at + 1;
        }
        if (from < n) copy(n);
        return to;
    }
};

bool join_plain(const char *p, std::size_t n, char *to, Joined *j) {
    return join_words<PlainStep>(p, n, to, j);
}

#ifdef NCLNK_X86_JOIN
#define NCLNK_SSSE3 __attribute__((target("ssse3,popcnt")))
#define NCLNK_VBMI2 __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt")))

// For each mask of the bytes kept of a group of 8, the shuffle that moves
// them to its front in order: byte i of the shuffle is where the i-th kept
// byte stands.
struct PackTable {
    uint64_t shuffle[256] = {};
    constexpr PackTable() {
        for (unsigned k = 0; k < 256; k++) {
            unsigned at = 0;
            for (unsigned i = 0; i < 8; i++)
                if (k >> i & 1) shuffle[k] |= static_cast<uint64_t>(i) << (8 * at++);
        }
    }
};
constexpr PackTable pack_table;

// SSSE3: a group of 8 bytes at a time, through the shuffle its mask selects.
struct ShuffleStep : PlainStep {
    using PlainStep::PlainStep;
    NCLNK_SSSE3 char *pack(char *to, uint64_t kept, std::size_t n) const {
        for (std::size_t g = 0; g < n; g += 8) {
            unsigned k = static_cast<unsigned>(kept >> g) & 0xFF;
            __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + g));
            __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&pack_table.shuffle[k]));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(to), _mm_shuffle_epi8(v, s));
            to += __builtin_popcount(k);
        }
        return to;
    }
};

// AVX-512 VBMI2: the 64 bytes in one register, compared and compressed whole.
struct CompressStep {
    __m512i x;
    uint64_t gaps, cr;
    NCLNK_VBMI2 explicit CompressStep(const char *p) : x(_mm512_loadu_si512(p)) {
        auto is = [this](char c) NCLNK_VBMI2 {
            return static_cast<uint64_t>(_mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(c)));
        };
        gaps = is(' ') | is('\t') | is('\v') | is('\f');
        cr = is('\r');
    }
    NCLNK_VBMI2 char *pack(char *to, uint64_t kept, std::size_t) const {
        _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(kept, x));
        return to + __builtin_popcountll(kept);
    }
};

NCLNK_SSSE3 bool join_shuffled(const char *p, std::size_t n, char *to, Joined *j) {
    return join_words<ShuffleStep>(p, n, to, j);
}
NCLNK_VBMI2 bool join_compressed(const char *p, std::size_t n, char *to, Joined *j) {
    return join_words<CompressStep>(p, n, to, j);
}
#endif

using Join = bool (*)(const char *, std::size_t, char *, Joined *);
struct JoinWay {
    const char *name;
    Join join;
    bool here; // the processor has what it needs
};

// The ways of joining, fastest first.
const std::vector<JoinWay> &join_ways() {
    static const std::vector<JoinWay> ways = [] {
        std::vector<JoinWay> w;
#ifdef NCLNK_X86_JOIN
        __builtin_cpu_init();
        bool popcnt = __builtin_cpu_supports("popcnt");
        w.push_back({"avx512vbmi2", join_compressed,
                     popcnt && __builtin_cpu_supports("avx512bw") &&
                         __builtin_cpu_supports("avx512vbmi2")});
        w.push_back({"ssse3", join_shuffled, popcnt && __builtin_cpu_supports("ssse3")});
#endif
        w.push_back({"plain", join_plain, true});
        return w;
    }();
    return ways;
}

// The joining in use: the fastest way this processor has.
Join join = [] {
    for (const JoinWay &w : join_ways())
        if (w.here) return w.join;
    return join_plain;
}();

} // namespace

std::vector<const char *> joining_ways() {
    std::vector<const char *> names;
    for (const JoinWay &w : join_ways())
        if (w.here) names.push_back(w.name);
    return names;
}

bool use_joining(std::string_view way) {
    for (const JoinWay &w : join_ways())
        if (w.here && way == w.name) return join = w.join, true;
    return false;
}

BlockReader::BlockReader(TextSource &s)
    : in(s), buf(new char[piece + pad]), rows(new Block[1024]), rows_room(1024),
      copies(new char[copies_room + copies_slack]) {}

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

void BlockReader::emit_copy(std::string_view t, bool crlf) {
    std::size_t n = t.size() + (crlf ? 2 : 0);
    assert(copied + n <= copies_room);
    char *at = copies.get() + copied;
    std::memcpy(at, t.data(), t.size());
    if (crlf) std::memcpy(at + t.size(), "\r\n", 2);
    copied += n;
    emit(std::string_view(at, t.size()), crlf);
}

void BlockReader::end_word() {
    in_word = false;
    if (text.size() - word_at < 2) numbered = false;
    if (spilled) {
        if (!numbered) return refuse();
        emit_copy(text, false);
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
            emit_copy(std::string_view(text).substr(from, to - from), false);
            from = to;
        }
        ends.clear();
        text.erase(0, word_at);
        word_at = 0;
        spilled = true;
        if (text.size() > block_limit) return refuse();
    }
}

// The line [ls, end) of the piece b, before its CR LF or LF, that holds low
// bytes: its words are the runs between its white space. False, with
// nothing done, when a CR stands inside it (the line is then gathered).
bool BlockReader::split(const char *b, std::size_t ls, std::size_t end) {
    // The words joined with a CR LF after them behind what this call copied
    // so far, kept only when the line is one block.
    assert(copied + (end - ls) + 2 <= copies_room);
    char *const at = copies.get() + copied;
    Joined j;
    if (!join(b + ls, end - ls, at, &j)) return false;
    if (j.words == 0) return true;
    if (j.words > 1) {
        // Numbered blocks only? Mostly the first or second word says no.
        auto numbered = [&](uint64_t starts) {
            std::size_t s = ls + static_cast<std::size_t>(__builtin_ctzll(starts));
            return b[s] == 'N' && digit(b[s + 1]);
        };
        uint64_t second = j.starts & (j.starts - 1);
        if (!j.starts || (numbered(j.starts) && (!second || numbered(second)))) {
            std::size_t longest = 0;
            bool all_numbered = true;
            for_each_word(b, ls, end, [&](std::size_t from, std::size_t e) {
                longest = std::max(longest, e - from);
                all_numbered =
                    all_numbered && e - from >= 2 && b[from] == 'N' && digit(b[from + 1]);
            });
            if (all_numbered) {
                // Each a block of its own, as a view into the piece.
                if (longest > block_limit) return refuse(), true;
                for_each_word(b, ls, end, [&](std::size_t from, std::size_t e) {
                    emit(std::string_view(b + from, e - from), false);
                });
                return true;
            }
        }
    }
    std::size_t total = static_cast<std::size_t>(j.to - at);
    if (total > block_limit) return refuse(), true;
    j.to[0] = '\r';
    j.to[1] = '\n';
    copied += total + 2;
    emit(std::string_view(at, total), true);
    if (j.words > 1 && !joined) joined = line; // else white space only around the word
    return true;
}

void BlockReader::end_line() {
    gathering = false;
    if (in_word) end_word();
    if (too_long || spilled || words == 0) return;
    if (words > 1 && numbered) {
        std::size_t from = 0;
        for (std::size_t to : ends) {
            emit_copy(std::string_view(text).substr(from, to - from), false);
            from = to;
        }
        return;
    }
    emit_copy(text, true);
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
        // Lines inside the piece, found 64 bytes at a time through the masks
        // of their ends and of their low bytes. A line whose only low bytes
        // are its CR LF or LF is its own block, a view into the piece; any
        // other is split at its white space, or gathered when a CR stands
        // inside it.
        constexpr std::size_t none = SIZE_MAX;
        std::size_t ls = pos;         // where the line starts
        std::size_t first_low = none; // the line's first low byte, once one is met
        std::size_t base = pos & ~static_cast<std::size_t>(63);
        Masks m;
        if (pos < len) {
            m = masks(b + base);
            m.low = from_bit(m.low, pos - base);
            m.ends = from_bit(m.ends, pos - base);
        }
        while (!ended) {
            for (; m.ends; m.ends &= m.ends - 1) {
                std::size_t at = static_cast<std::size_t>(__builtin_ctzll(m.ends)), s = base + at;
                uint64_t before = m.low & ((static_cast<uint64_t>(1) << at) - 1);
                if (first_low == none && before)
                    first_low = base + static_cast<std::size_t>(__builtin_ctzll(before));
                bool last = b[s] != '\n';
                bool crlf = !last && s > ls && b[s - 1] == '\r';
                std::size_t end = s - (crlf ? 1 : 0);
                if (first_low >= end) {
                    std::size_t n = end - ls;
                    if (n > block_limit) {
                        refuse();
                        break;
                    }
                    if (n) emit(std::string_view(b + ls, n), crlf);
                } else if (!split(b, ls, end)) {
                    begin_line();
                    gather(b + ls, b + s);
                    if (!ended) end_line();
                }
                if (last) ended = true;
                if (ended) break;
                line++;
                ls = s + 1;
                first_low = none;
                m.low = from_bit(m.low, at + 1);
            }
            if (ended) break;
            if (first_low == none && m.low)
                first_low = base + static_cast<std::size_t>(__builtin_ctzll(m.low));
            base += 64;
            if (base >= len) break;
            m = masks(b + base);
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

namespace {

constexpr std::size_t stretch_piece = 128 * 1024; // bytes a read of the look-ahead asks for

// Whether the bytes that read(buf, n) gives until it gives 0 hold more than
// block_limit bytes without a line end (the first counted as if one came
// before it), read into b (stretch_piece bytes). A read error gives false
// with *err set.
template <class Read> bool long_stretch(Read &&read, char *b, int *err) {
    std::size_t run = 0; // bytes since the last line end
    for (;;) {
        errno = 0;
        std::ptrdiff_t r = read(b, stretch_piece);
        if (r < 0) {
            *err = errno ? errno : EIO;
            return false;
        }
        if (r == 0) return false;
        const char *p = b, *e = p + r;
        for (;;) {
            std::size_t need = block_limit + 1 - run, rest = static_cast<std::size_t>(e - p);
            if (rest < need) {
                auto *q = static_cast<const char *>(memrchr(p, '\n', rest));
                run = q ? static_cast<std::size_t>(e - (q + 1)) : run + rest;
                break;
            }
            auto *q = static_cast<const char *>(memrchr(p, '\n', need));
            if (!q) return true;
            p = q + 1;
            run = 0;
        }
    }
}

// long_stretch over the slice [from, to) of a source of known size (to
// UINT64_MAX: on to its end), begun block_limit bytes early so that a
// stretch running into the slice from the one before is seen whole.
bool long_stretch_in(TextSource &in, uint64_t from, uint64_t to, char *b, int *err) {
    uint64_t at = from > block_limit ? from - block_limit : 0;
    return long_stretch(
        [&](char *buf, std::size_t n) -> std::ptrdiff_t {
            if (at >= to) return 0;
            std::ptrdiff_t r =
                in.read_at(buf, static_cast<std::size_t>(std::min<uint64_t>(n, to - at)), at);
            if (r > 0) at += static_cast<uint64_t>(r);
            return r;
        },
        b, err);
}

// Whether a source of known size holds a stretch longer than block_limit
// without a line end, looked for by readers threads side by side, each in
// a slice of it. Of the slices' findings the first in the source counts, as
// if they were read in turn.
bool long_stretch_apart(TextSource &in, uint64_t size, unsigned readers, int *err) {
    struct Slice {
        bool found = false;
        int err = 0;
    };
    std::vector<Slice> slices(readers);
    // The readers' pieces in one block, given back whole when they end.
    std::unique_ptr<char[]> pieces(new char[readers * stretch_piece]);
    auto scan = [&](unsigned i) {
        uint64_t to = i + 1 == readers ? UINT64_MAX : size / readers * (i + 1);
        slices[i].found = long_stretch_in(in, size / readers * i, to,
                                          pieces.get() + i * stretch_piece, &slices[i].err);
    };
    std::vector<std::thread> threads;
    threads.reserve(readers);
    for (unsigned i = 1; i < readers; i++)
        threads.push_back(quiet_thread([&scan, i] { scan(i); }));
    scan(0);
    for (unsigned i = 1; i < readers; i++) {
        if (threads[i - 1].joinable())
            threads[i - 1].join();
        else
            scan(i);
    }
    for (const Slice &s : slices) {
        if (s.err) *err = s.err;
        if (s.found || s.err) return s.found;
    }
    return false;
}

} // namespace

uint64_t first_long_block(TextSource &in, int *err, unsigned readers) {
    *err = 0;
    // A block is never longer than its line: only when some line holds more
    // than block_limit bytes are the blocks read to find out.
    int64_t size = in.size();
    if (size >= 0 && readers == 0) {
        // Slices of a few megabytes at least, or the threads cost more than they save.
        constexpr int64_t slice_least = 8 << 20;
        cpu_set_t set;
        unsigned cores = sched_getaffinity(0, sizeof set, &set) == 0
                             ? static_cast<unsigned>(std::max(1, CPU_COUNT(&set)))
                             : std::max(1u, std::thread::hardware_concurrency());
        readers =
            static_cast<unsigned>(std::clamp<int64_t>(size / slice_least, 1, std::min(4u, cores)));
    }
    bool suspect;
    if (size >= 0) {
        suspect = long_stretch_apart(in, static_cast<uint64_t>(size), std::max(readers, 1u), err);
    } else {
        std::unique_ptr<char[]> piece(new char[stretch_piece]);
        suspect = long_stretch([&in](char *buf, std::size_t n) { return in.read(buf, n); },
                               piece.get(), err);
    }
    in.rewind();
    if (*err || !suspect) return 0;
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
