// The terminal key decoder on arbitrary terminal input.
//
// Input: byte 0 the erase character (0xFF: none); byte 1's low two bits the
// number of the terminal's own key strings, each a length byte (low three
// bits), the bytes and a scan byte; then chunks of input, each a time step in
// ms, a length byte and the bytes, arriving together at that time.
//
// Every key must be one the PC keyboard has; a chunk cut into single bytes at
// the same time must decode to the same keys; a pending sequence must time
// out into keys, and keydecode_wait_ms must agree with keydecode_expire.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "platform/keydecode.h"

namespace {

struct Chunk {
    long at;
    std::string bytes;
};

bool cyrillic_cp866(uint8_t c) {
    return (c >= 0x80 && c <= 0xAF) || (c >= 0xE0 && c <= 0xF1);
}

bool valid_key(const KeyEvent &k, const std::set<uint8_t> &scans) {
    if (k.ch == 0) return scans.count(k.scan) == 1;
    if (k.scan == 0) return false;
    switch (k.ch) {
    case 13: return k.scan == SC_ENTER;
    case 9: return k.scan == SC_TAB;
    case 8: return k.scan == SC_BS;
    case 27: return k.scan == SC_ESC;
    default: return (k.ch >= 0x20 && k.ch <= 0x7E) || cyrillic_cp866(k.ch);
    }
}

bool same(const std::vector<KeyEvent> &a, const std::vector<KeyEvent> &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i++)
        if (a[i].ch != b[i].ch || a[i].scan != b[i].scan) return false;
    return true;
}

// Runs the decoder as the terminal backend does: at each arrival the due
// time-outs first, then the bytes; at the end time passes until nothing is
// pending. single: every byte fed on its own.
std::vector<KeyEvent> decode(const std::vector<KeySeq> &term, int erase,
                             const std::vector<Chunk> &chunks, bool single) {
    KeyDecoder d = keydecoder_make(term, erase);
    std::vector<KeyEvent> out;
    long now = 0;
    for (const Chunk &c : chunks) {
        now = c.at;
        int before = keydecode_wait_ms(d, now);
        std::size_t n = out.size();
        std::string pending = d.esc;
        keydecode_expire(d, now, out);
        if (before == 0) {
            FUZZ_CHECK(out.size() > n); // a due sequence gives at least its Esc
        } else {
            FUZZ_CHECK(out.size() == n && d.esc == pending); // nothing due: nothing done
        }
        FUZZ_CHECK(keydecode_wait_ms(d, now) != 0);
        if (single) {
            for (char b : c.bytes)
                keydecode_feed(d, std::string_view(&b, 1), now, out);
        } else {
            keydecode_feed(d, c.bytes, now, out);
        }
        FUZZ_CHECK(d.esc.empty() == (keydecode_wait_ms(d, now) < 0));
        FUZZ_CHECK(d.esc.empty() || d.esc[0] == '\x1b');
    }
    // Each time-out ends the sequence pending; what follows its ESC is decoded
    // afresh and can hold one more only if it is shorter.
    for (std::size_t guard = d.esc.size() + 1; !d.esc.empty(); guard--) {
        FUZZ_CHECK(guard > 0);
        now += KEY_ESC_DELAY_MS;
        keydecode_expire(d, now, out);
    }
    FUZZ_CHECK(keydecode_wait_ms(d, now) == -1);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::size_t p = 0;
    if (size < 2) return 0;
    int erase = data[p] == 0xFF ? -1 : data[p];
    p++;
    int nterm = data[p++] & 3;
    std::vector<KeySeq> term;
    std::set<uint8_t> scans;
    for (const KeySeq &k : keydecode_defaults())
        scans.insert(k.scan);
    for (int i = 0; i < nterm && p < size; i++) {
        std::size_t len = data[p++] & 7;
        if (p + len + 1 > size) break;
        KeySeq k{std::string(reinterpret_cast<const char *>(data + p), len), data[p + len]};
        p += len + 1;
        // Only strings that start with ESC join the table.
        if (k.bytes.size() >= 2 && k.bytes[0] == '\x1b') scans.insert(k.scan);
        term.push_back(k);
    }
    std::vector<Chunk> chunks;
    long now = 0;
    while (p + 2 <= size) {
        now += data[p];
        std::size_t len = std::min<std::size_t>(data[p + 1], size - p - 2);
        chunks.push_back({now, std::string(reinterpret_cast<const char *>(data + p + 2), len)});
        p += 2 + len;
    }

    std::vector<KeyEvent> keys = decode(term, erase, chunks, false);
    for (const KeyEvent &k : keys)
        FUZZ_CHECK(valid_key(k, scans));
    FUZZ_CHECK(same(keys, decode(term, erase, chunks, true)));
    return 0;
}
