// The emulator's side of the line: arbitrary bytes from the PC fed to the Sim
// state machine on a virtual clock, its time passing as the serving loop lets
// it pass, over a storage made afresh for each run.
//
// Input: byte 0 sets the emulator up (bit 0: the cycle program runs, bit 1:
// commands are never acknowledged, bits 2..3: stray bytes before replies),
// byte 1 seeds the stray bytes; then chunks, each a time step (x 10 ms), a
// length byte and the bytes the PC sends at that time.
//
// Checked: the blocks it sends keep the PC's framing (DC2, an opening '%'
// only as the block's first byte, a line of bytes other than zero, CR, LF,
// DC2, DC4 and '%', CR LF, DC4; compared on 7 bits as the PC reads them);
// after each tick the next deadline lies in the future, so the serving loop
// never spins; the log is plain text; nothing is written outside the
// storage's device folders, and no temporary file is left behind.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_common.h"
#include "platform/cp866.h"
#include "sim/sim.h"
#include "sim/storage.h"

namespace fs = std::filesystem;

namespace {

fs::path root; // the storage

// Follows the bytes sent through the PC's view of the blocks.
struct Framing {
    bool inside = false;
    int at = 0;      // bytes of the block so far
    bool cr = false; // the last byte was the line's CR
    bool lf = false; // and the one before this was its LF
    void byte(uint8_t raw) {
        uint8_t b = raw & 0x7F;
        if (!inside) {
            FUZZ_CHECK(b != 0x14); // DC4 only closes a block
            if (b == 0x12) inside = true, at = 0, cr = lf = false;
            return;
        }
        if (b == 0x14) {
            FUZZ_CHECK(!cr);             // a CR is always followed by its LF
            FUZZ_CHECK(lf || (at == 1)); // a line ends CR LF; "%" alone closes
            inside = false;
            return;
        }
        FUZZ_CHECK(b != 0x12 && !lf); // nothing between LF and DC4
        if (cr) {
            FUZZ_CHECK(b == 0x0A);
            cr = false, lf = true;
        } else if (b == 0x0D) {
            cr = true;
        } else {
            FUZZ_CHECK(b != 0 && b != 0x0A);
            FUZZ_CHECK(b != '%' || at == 0);
        }
        at++;
    }
};

void put(const fs::path &p, const std::string &text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Every entry must be a device folder MP0..MP3 holding plain files of valid
// names, or executed.nc.
void check_storage() {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(fuzzsupport::workdir_path(), ec))
        FUZZ_CHECK(e.path() == root);
    for (const auto &e : fs::directory_iterator(root, ec)) {
        std::string n = e.path().filename().string();
        if (n == "executed.nc") {
            FUZZ_CHECK(e.is_regular_file());
            continue;
        }
        FUZZ_CHECK(e.is_directory() && n.size() == 3 && n.compare(0, 2, "MP") == 0 && n[2] >= '0' &&
                   n[2] <= '3');
        for (const auto &f : fs::directory_iterator(e.path(), ec)) {
            FUZZ_CHECK(f.is_regular_file());
            std::string line_name;
            FUZZ_CHECK(cp866::name_from_disk(f.path().filename().string(), line_name));
            FUZZ_CHECK(storage_name_ok(line_name));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzzsupport::absolute_args(argc, argv);
    root = fuzzsupport::enter_workdir("sim") / "cnc";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    std::error_code ec;
    fs::remove_all(root, ec);
    SimConfig cfg;
    cfg.storage = root.string();
    cfg.cycle_ms = (data[0] & 1) ? 200 : -1;
    cfg.no_ack = (data[0] & 2) != 0;
    cfg.noise = (data[0] >> 2) & 3;
    cfg.noise_seed = data[1];
    cfg.quiet_ms = 100;
    cfg.abandon_ms = 5000;
    Sim sim(cfg);
    sim.log = [](const std::string &l) {
        for (unsigned char c : l)
            FUZZ_CHECK(c >= 0x20 && c < 0x7F);
    };
    FUZZ_CHECK(sim.open().ok());
    put(root / "MP0" / "PROG", "%\nN1G1X10\nN2Y20\n%\n");
    put(root / "MP0" / "CIKL", "2\n");
    put(root / "MP2" / "F", "N1G1X1\n");

    Framing framing;
    auto drain = [&] {
        for (char c : sim.take())
            framing.byte(static_cast<uint8_t>(c));
    };
    auto tick = [&](long t) {
        sim.tick(t);
        long d = sim.deadline();
        FUZZ_CHECK(d < 0 || d > t);
        drain();
    };
    // Time passes to `to` as the serving loop lets it: each deadline met on the way.
    auto pass = [&](long to) {
        for (long d; (d = sim.deadline()) >= 0 && d <= to;)
            tick(d);
        tick(to);
    };

    long now = 0;
    std::size_t p = 2;
    while (p + 2 <= size) {
        now += 10L * data[p];
        std::size_t len = std::min<std::size_t>(data[p + 1], size - p - 2);
        pass(now);
        sim.feed(data + p + 2, len, now);
        drain();
        p += 2 + len;
    }
    // The line falls silent: every exchange ends, and the cycle program with it.
    for (int i = 0; i < 50 && sim.deadline() >= 0; i++)
        pass(sim.deadline());
    FUZZ_CHECK(!sim.busy());
    check_storage();
    return 0;
}
