// The sources of a part program's bytes (see text_source.h).
#include "app/text_source.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/files.h"

std::ptrdiff_t FdSource::read(char *buf, std::size_t n) {
    std::ptrdiff_t r = dos_pread(fd, buf, n, static_cast<uint64_t>(at));
    // Only bytes really read move the offset, so after an error or the end the next call asks for
    // the same place.
    if (r > 0) at += r;
    return r;
}

std::ptrdiff_t MemorySource::read(char *buf, std::size_t n) {
    // With most 7 and 10 bytes left, calls for 100 return 7, 3, then 0 for the end.
    std::size_t k = std::min({n, most, text.size()});
    std::memcpy(buf, text.data(), k);
    text.remove_prefix(k);
    return static_cast<std::ptrdiff_t>(k);
}

std::ptrdiff_t DigestSource::read(char *buf, std::size_t n) {
    std::ptrdiff_t r = in.read(buf, n);
    // Stays set, so finish() reads no further and leaves hex empty.
    if (r < 0) failed = true;
    if (r <= 0) return r;
    std::size_t k = static_cast<std::size_t>(r);
    sha.add(buf, k);
    d.bytes += r;
    d.lines += std::count(buf, buf + k, '\n');
    return r;
}

InputDigest DigestSource::finish() {
    constexpr std::size_t piece = 64 * 1024;
    std::unique_ptr<char[]> rest;
    // Draining through read() brings bytes the consumer left unread into the hash and both counts.
    while (!failed) {
        if (!rest) rest.reset(new char[piece]);
        if (read(rest.get(), piece) <= 0) break;
    }
    InputDigest out = d;
    out.hex = failed ? std::string() : sha.hex();
    return out;
}
