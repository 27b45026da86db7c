// The block reader (see block_reader.h).
#include "prepare/block_reader.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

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

// The 64 bytes from p as masks, bit i for p[i]: ends, the bytes that end a
// line (LF and 0x1A); gaps, white space (space, tab, VT, FF); cr, CR; low,
// gaps and cr together (the bytes that make a line more than a view of
// itself); odd, the bytes the byte check looks at more closely: with
// Strict every byte it refuses and 0x1A, else 0x1A alone.
struct Masks {
    uint64_t low = 0, ends = 0, gaps = 0, cr = 0, odd = 0;
};
template <bool Strict = false> inline Masks masks(const char *p) {
    Masks m;
#if defined(__SSE2__)
    auto is = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    auto bits = [](__m128i v, int i) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << (16 * i);
    };
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        __m128i lf = is(x, '\n'), sub = is(x, 0x1A), cr = is(x, '\r');
        __m128i gaps = _mm_or_si128(_mm_or_si128(is(x, ' '), is(x, '\t')),
                                    _mm_or_si128(is(x, '\v'), is(x, '\f')));
        m.ends |= bits(_mm_or_si128(lf, sub), i);
        m.gaps |= bits(gaps, i);
        m.cr |= bits(cr, i);
        if (Strict) {
            __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
            __m128i text = _mm_or_si128(gaps, _mm_or_si128(lf, cr));
            m.odd |= bits(_mm_or_si128(_mm_andnot_si128(text, control), is(x, 0x7F)), i);
        } else {
            m.odd |= bits(sub, i);
        }
    }
#else
    for (int i = 0; i < 64; i++) {
        auto c = static_cast<unsigned char>(p[i]);
        uint8_t k = kinds.of[c];
        m.ends |= static_cast<uint64_t>(k == k_lf || k == k_end) << i;
        m.gaps |= static_cast<uint64_t>(k == k_gap) << i;
        m.cr |= static_cast<uint64_t>(k == k_cr) << i;
        bool odd = Strict ? c != '\n' && !text_byte(c) : k == k_end;
        m.odd |= static_cast<uint64_t>(odd) << i;
    }
#endif
    m.low = m.gaps | m.cr;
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

// The joining of a line's words, in one pass over it 64 bytes at a time:
// the runs between white space copied to the front in order, 16 bytes at a
// time (a copy may read 15 bytes past a run, which ends at the line's end
// at the latest, and write 15 past it), and the words counted through the
// mask of where they start (a byte kept whose previous byte is white space
// or the line's start).
struct Joined {
    char *to;              // the end of the joined copy
    std::size_t words = 0; // how many: 0, 1, or 2 for more
    uint64_t starts = 0;   // where words start among the first 64 bytes
};

// The 64 bytes from p whose bit is set in kept (none at or above bit n),
// stored from `to` on; their end.
char *pack(const char *p, char *to, uint64_t kept, std::size_t n) {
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

// One step of the joining: the rest bytes from p (all of them when 64 or
// more), whose white space and CR bytes are gaps and cr; after_gap, whether
// the byte before them is white space (or none: the line's start). The
// words found are added to j->words and the copy's end put in j->to.
inline bool join_step(const char *p, std::size_t rest, uint64_t gaps, uint64_t cr,
                      uint64_t after_gap, Joined *j) {
    uint64_t in = below(rest);
    if (cr & in) return false;
    uint64_t kept = ~gaps & in;
    uint64_t starts = kept & (gaps << 1 | after_gap);
    // Only none, one or more matter: no count of bits.
    j->words += starts ? (starts & (starts - 1) ? 2 : 1) : 0;
    j->to = pack(p, j->to, kept, std::min<std::size_t>(rest, 64));
    return true;
}

// The words of the n bytes from p, which hold no line end, joined to `to`
// (up to 64 bytes past p+n are read, up to 64 past the copy's end
// written). False when a CR stands among them.
bool join(const char *p, std::size_t n, char *to, Joined *j) {
    j->to = to;
    uint64_t after_gap = 1;
    for (std::size_t w = 0; w < n; w += 64) {
        Masks m = masks(p + w);
        if (w == 0) j->starts = ~m.gaps & below(n) & (m.gaps << 1 | 1);
        if (!join_step(p + w, n - w, m.gaps, m.cr, after_gap, j)) return false;
        after_gap = m.gaps >> 63;
    }
    j->words = std::min<std::size_t>(j->words, 2);
    return true;
}

// The same for a line of at most 64 bytes whose white space and CR bytes,
// bit i for p[i], the caller has (from the masks of the steps it lies in).
inline bool join_short(const char *p, std::size_t n, uint64_t gaps, uint64_t cr, char *to,
                       Joined *j) {
    j->to = to;
    j->starts = ~gaps & below(n) & (gaps << 1 | 1);
    if (!join_step(p, n, gaps, cr, 1, j)) return false;
    j->words = std::min<std::size_t>(j->words, 2);
    return true;
}

// The bits from bit `from` on of the two steps of masks before and at, the
// step `at` starting `from_at` bits after `from` (at most 64).
inline uint64_t bits_from(uint64_t before, uint64_t at, std::size_t from_at) {
    if (from_at == 0) return at;
    return before >> (64 - from_at) | (from_at < 64 ? at << from_at : 0);
}

} // namespace

BlockReader::BlockReader(TextSource &s)
    : in(s), buf(new char[piece + pad]), rows(new Block[1024]), rows_room(1024),
      copies(new char[copies_room + copies_slack]) {}

BlockReader::BlockReader(CheckedSource &c) : BlockReader(static_cast<TextSource &>(c)) {
    checks = &c;
    strict = c.refuses();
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
    Result<std::size_t> r = checks ? checks->read_raw(buf.get(), piece) : in.read(buf.get(), piece);
    if (!r || *r == 0) {
        if (!r) {
            failed = true;
            err = r.error().err ? r.error().err : EIO;
        } else if (checks) {
            checks->line_ends = line - 1;
        }
        ended = true;
        return false;
    }
    len = *r;
    std::memset(buf.get() + len, 'x', pad);
    if (checks) unchecked = 0;
    return true;
}

// The byte check of the step of 64 bytes at base, whose masks of odd bytes,
// CR and line ends are given, from its first byte still to check on. Where
// every CR stands before an LF and no byte is odd, the kinds of line ends
// are noted here; else the check takes the rest of the piece as its own
// read would have: true, the bytes may then be mended and fewer.
inline bool BlockReader::check(const char *b, std::size_t base, uint64_t odd, uint64_t cr,
                               uint64_t ends) {
    std::size_t from = std::max(unchecked, base);
    uint64_t mine = from_bit(~static_cast<uint64_t>(0), from - base);
    unchecked = base + 64;
    // A CR last in the step has its LF in the next; the piece never ends
    // with a CR but the input's last byte, whose next (the pad) is none.
    uint64_t next_lf = static_cast<uint64_t>(b[base + 64] == '\n') << 63;
    uint64_t lone = cr & ~(ends >> 1 | next_lf);
    if ((odd | lone) & mine) return check_rest(b, from);
    if (cr & mine) checks->ends.crlf = true;
    uint64_t after_cr = cr << 1 | static_cast<uint64_t>(base > 0 && b[base - 1] == '\r');
    if (ends & ~after_cr & mine) checks->ends.lf = true;
    return false;
}

bool BlockReader::check_rest(const char *b, std::size_t from) {
    if (from > 0 && b[from - 1] == '\r') from--; // its LF is at from: the pair goes whole
    len = from + checks->rest(buf.get() + from, len - from, line - 1);
    std::memset(buf.get() + len, 'x', pad);
    unchecked = SIZE_MAX;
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
bool BlockReader::split(const char *b, std::size_t ls, std::size_t end, const LineBits *bits) {
    // The words joined with a CR LF after them behind what this call copied
    // so far, kept only when the line is one block.
    assert(copied + (end - ls) + 2 <= copies_room);
    char *const at = copies.get() + copied;
    Joined j;
    if (bits ? !join_short(b + ls, end - ls, bits->gaps, bits->cr, at, &j)
             : !join(b + ls, end - ls, at, &j))
        return false;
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
            if (pos + 64 > unchecked) {
                // Checked up to its end first: a CR alone may end it sooner,
                // a byte refused or 0x1A end the bytes.
                bool mended = false;
                std::size_t last = std::min(static_cast<std::size_t>(stop - b), len - 1);
                for (std::size_t w = unchecked; w <= last && !mended; w += 64) {
                    Masks k = strict ? masks<true>(b + w) : masks<false>(b + w);
                    mended = check(b, w, k.odd, k.cr, k.ends);
                }
                if (mended) {
                    e = b + len;
                    lf = static_cast<const char *>(std::memchr(p, '\n', e - p));
                    stop = lf ? lf : e;
                }
            }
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
        // The masks of the step at `at`, its bytes checked first.
        auto load = [&](std::size_t at) {
            Masks k = strict ? masks<true>(b + at) : masks<false>(b + at);
            if (at + 64 > unchecked && check(b, at, k.odd, k.cr, k.ends)) k = masks(b + at);
            return k;
        };
        Masks m, before;
        // The white space and CR bits of a line of at most 64 bytes that
        // starts in the step before this one or in this one, as the
        // joining takes them; null for a longer line.
        LineBits line_bits;
        auto short_line = [&](std::size_t from, std::size_t to) -> const LineBits * {
            if (to - from > 64 || from + 64 < base) return nullptr;
            std::size_t k = base - std::min(from, base);
            std::size_t skip = from - std::min(from, base);
            line_bits.gaps = bits_from(before.gaps, m.gaps >> skip, k);
            line_bits.cr = bits_from(before.cr, m.cr >> skip, k);
            return &line_bits;
        };
        if (pos < len) {
            m = load(base);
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
                } else if (!split(b, ls, end, short_line(ls, end))) {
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
            before = m;
            m = load(base);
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
