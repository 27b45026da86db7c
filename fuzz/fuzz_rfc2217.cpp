// The Telnet Com Port Control codec on whatever a server might send.
//
// Input: byte 0 chooses where the rest is split in two feeds, byte 1 whether
// a set-up is asked for before (bit 0) and the greeting of a server that
// agrees to everything comes first (bit 1); the rest is what the server sends.
//
// Invariants: the split changes nothing (the same data, answers and reported
// values as in one feed); the data is never longer than the input; answers
// stay bounded (at most one three-byte answer per option command, and one
// set-up); data bytes encoded and then decoded by an agreed codec come back
// unchanged.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "port/rfc2217.h"

namespace {

using namespace telnet;

const uint8_t agree[] = {IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, COM_PORT};

struct Run {
    std::string data, reply;
    Rfc2217 t;
};

void start(Run &r, uint8_t flags) {
    r.t.start();
    if (flags & 2) r.t.feed(agree, sizeof agree, &r.data, &r.reply);
    if (flags & 1) r.reply += r.t.set_up(9600);
    r.data.clear();
    r.reply.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    uint8_t flags = data[1];
    const uint8_t *in = data + 2;
    size_t n = size - 2;
    size_t cut = n ? data[0] % (n + 1) : 0;

    Run whole, split;
    start(whole, flags);
    start(split, flags);
    whole.t.feed(in, n, &whole.data, &whole.reply);
    split.t.feed(in, cut, &split.data, &split.reply);
    split.t.feed(in + cut, n - cut, &split.data, &split.reply);
    FUZZ_CHECK(whole.data == split.data);
    FUZZ_CHECK(whole.reply == split.reply);
    FUZZ_CHECK(whole.t.reported.baud == split.t.reported.baud);
    FUZZ_CHECK(whole.t.answered() == split.t.answered());
    FUZZ_CHECK(whole.t.line_state == split.t.line_state);
    FUZZ_CHECK(whole.data.size() <= n);
    FUZZ_CHECK(whole.reply.size() <= n + 64);

    // Encoding then decoding is the identity once BINARY is agreed.
    Run a;
    start(a, 2);
    std::string wire, back, reply;
    for (size_t i = 0; i < n; i++)
        a.t.encode(in[i], &wire);
    a.t.feed(reinterpret_cast<const uint8_t *>(wire.data()), wire.size(), &back, &reply);
    FUZZ_CHECK(back == std::string(reinterpret_cast<const char *>(in), n));
    FUZZ_CHECK(reply.empty());
    return 0;
}
