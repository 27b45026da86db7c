// The sources of a part program's bytes (see text_source.h).
#include "prepare/text_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/files.h"

Result<std::size_t> FdSource::read(char *buf, std::size_t n) {
    std::ptrdiff_t r = dos_pread(fd, buf, n, static_cast<uint64_t>(at));
    // The fallback to EIO keeps a failed read from being reported with error number 0; at has not
    // moved, so it still marks the first unread byte.
    if (r < 0) return error_of("read", "", errno ? errno : EIO);
    at += r;
    return static_cast<std::size_t>(r);
}

Result<std::size_t> MemorySource::read(char *buf, std::size_t n) {
    // Once text is used up k is 0, which callers take as the end.
    std::size_t k = std::min({n, most, text.size()});
    std::memcpy(buf, text.data(), k);
    text.remove_prefix(k);
    return k;
}

namespace {

// The LF bytes of [p, p + n): with SSE2, counted in 16 byte lanes that are
// summed before any can pass 255.
std::size_t count_lf(const char *p, std::size_t n) {
    std::size_t c = 0, i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        __m128i lanes = zero;
        for (int k = 0; k < 255 && i + 16 <= n; k++, i += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            // An equal byte compares as 0xFF, that is -1, so subtracting it adds 1 to its lane.
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(x, lf));
        }
        // Each half sums eight lanes, at most 8 * 255 = 2040, so 16 bit words 0 and 4 hold the
        // totals whole.
        __m128i sums = _mm_sad_epu8(lanes, zero);
        c += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; i < n; i++)
        c += p[i] == '\n';
    return c;
}

} // namespace

Result<std::size_t> DigestSource::read(char *buf, std::size_t n) {
    Result<std::size_t> r = in.read(buf, n);
    if (!r) failed = true;
    if (!r || *r == 0) return r;
    std::size_t k = *r;
    // Hashed before returning, while buf still holds the bytes as read: a caller may change them
    // in place.
    sha.add(buf, k);
    d.bytes += static_cast<long long>(k);
    d.lines += static_cast<long long>(count_lf(buf, k));
    return r;
}

InputDigest DigestSource::finish() {
    constexpr std::size_t piece = 64 * 1024;
    std::unique_ptr<char[]> rest;
    while (!failed) {
        if (!rest) rest.reset(new char[piece]);
        // An error also ends the loop as 0, but read has set failed by then, which leaves hex
        // empty below.
        if (read(rest.get(), piece).value_or(0) == 0) break;
    }
    InputDigest out = d;
    out.hex = failed ? std::string() : sha.hex();
    return out;
}
