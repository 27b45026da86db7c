// The whole preparation on arbitrary inputs, in memory: the program cut into
// parts, then the restart program built from what it wrote; or the restart
// program from arbitrary "f1" and "nacht" files.
//
// Input: byte 0 chooses the part size (low two bits: 8, 40, 200 or 2000
// characters), the form (bit 2: 0 the preparation and then the restart, 1 the
// restart alone), the approach (bits 3..5: XYZ, XY, XZ, YZ and four that are
// none of them) and where the reads of the files end (bit 6: the program,
// "f1" and "nacht" are read 1 + byte 2's bits 1..7 bytes at a time, else in
// the usual blocks); byte 1
// the part number asked for; byte 2 bit 0 "Y" or "N" for the start from the
// machine's zero; byte 3's low three bits the length of the W text that
// follows. Then the program; in the second form a two-byte
// little-endian length, that many bytes of "f1", and "nacht".
//
// The results are checked against a plain model of the rules: the blocks of
// the input in order (a line each, a CR alone ending a line too, its words
// joined, or its words when all are numbered blocks; a control byte no text
// holds refuses the program at its line), one per line, the cut before the block whose length
// takes the count past the part size, the blocks added at a cut while the
// feed is linear, one "nacht" line per cut, "cikl" and "ciklf"; the restart
// program as the head of "f1" up to its first later G1 word, then its own lines.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "block_model.h"
#include "fuzz_common.h"
#include "link/line.h"
#include "platform/files.h"
#include "prepare/prep_cut.h"
#include "prepare/prepare.h"

namespace {

using Words = std::vector<std::string>;

// The files of one run, in memory: names not case-sensitive, as on disk.
struct Files : RestartFiles {
    std::map<std::string, std::string> *files;
    char *written = nullptr; // "prodol" as the restart wrote it
    std::size_t written_size = 0;
    std::string *target = nullptr;

    explicit Files(std::map<std::string, std::string> &f) : files(&f) {}
    ~Files() override { collect(); }

    static std::string folded(std::string s) {
        for (char &c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    }
    std::string *find(const std::string &name) {
        for (auto &[n, content] : *files)
            if (folded(n) == folded(name)) return &content;
        return nullptr;
    }
    Result<FILE *> open(const std::string &name, const char *mode) override {
        FILE *f = nullptr;
        if (mode[0] == 'w') {
            collect();
            target = &(*files)[name];
            f = open_memstream(&written, &written_size);
        } else if (std::string *c = find(name)) {
            f = c->empty() ? fopen("/dev/null", "r") : fmemopen(c->data(), c->size(), "r");
        } else {
            errno = ENOENT;
        }
        if (!f) return error_of("open", name, errno);
        return f;
    }
    // The file written last, into the map once it is closed.
    void collect() {
        if (target && written) target->assign(written, written_size);
        free(written);
        written = nullptr;
        target = nullptr;
    }
};

std::string slurp(Files &f, const std::string &name) {
    f.collect();
    std::string *c = f.find(name);
    return c ? *c : std::string();
}

bool exists(Files &f, const std::string &name) {
    return f.find(name) != nullptr;
}

// The words of a DOS text: CR dropped, 0x1A ends it. Part of the model, not
// of the code under test: left without coverage feedback, and built a run of
// bytes at a time, so that it does not make the slowest part of a run.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
Words words_of(std::string_view bytes) {
    Words r;
    std::string cur;
    const char *p = bytes.data(), *end = p + bytes.size();
    while (p < end && *p != 0x1A) {
        const char *q = p;
        while (q < end && *q != 0x1A && *q != '\r' && !dos_space(static_cast<unsigned char>(*q)))
            q++;
        cur.append(p, static_cast<std::size_t>(q - p));
        if (q == end || *q == 0x1A) break;
        if (*q != '\r' && !cur.empty()) {
            r.push_back(cur);
            cur.clear();
        }
        p = q + 1;
    }
    if (!cur.empty()) r.push_back(cur);
    return r;
}

bool starts(const std::string &s, const std::string &prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool linear(std::string_view g) {
    return g == "G1" || g == "G9" || g == "G09";
}

struct Part {
    bool opened_linear = false; // the cut that opened it came while the feed was linear
    bool closed_linear = false;
    bool closed = false;
    std::string nkadr; // the N text at the cut that closed it
    Words words;
};

// The parts the rules give for the input words.
std::vector<Part> model_parts(const Words &in, int32_t razch) {
    std::vector<Part> parts(1);
    bool g01 = false;
    int64_t chz = 0;
    std::string nkadr;
    for (const std::string &w : in) {
        scan_word(w, "GXYZABF", [&](char l, std::string_view t) {
            if (l == 'G') g01 = linear(t);
        });
        chz += static_cast<int64_t>(w.size());
        if (chz > razch) {
            scan_word(w, "NGXYZABF", [&](char l, std::string_view t) {
                if (l == 'N') nkadr.assign(t);
                if (l == 'G') g01 = linear(t);
            });
            parts.back().closed = true;
            parts.back().closed_linear = g01;
            parts.back().nkadr = nkadr;
            parts.push_back({});
            parts.back().opened_linear = g01;
            chz = 0;
        }
        parts.back().words.push_back(w);
    }
    return parts;
}

void check_preparation(Files &files, const Words &in, int32_t razch, const std::string &kordw,
                       const PrepResult &r, int listing_lines) {
    FUZZ_CHECK(r.fail == PrepFail::none);
    std::vector<Part> parts = model_parts(in, razch);
    const int n = static_cast<int>(parts.size());
    FUZZ_CHECK(r.parts == n);
    double w = decimal_value(kordw);
    std::string start_block = "N1W" + fixed(w, 3), w_block = "N1W" + fixed(w + 1.0, 3);
    int linear_cuts = 0;
    for (int k = 1; k <= n; k++) {
        const Part &p = parts[static_cast<std::size_t>(k - 1)];
        std::string name = "F" + std::to_string(k);
        FUZZ_CHECK(exists(files, name));
        Words got = words_of(slurp(files, name));
        Words want;
        if (p.opened_linear) want.push_back(start_block);
        want.insert(want.end(), p.words.begin(), p.words.end());
        std::size_t body = want.size();
        if (p.closed && p.closed_linear) want.push_back(w_block), linear_cuts++;
        // The closing block stands before the W block; its values are the
        // crossing word's, written as numbers.
        if (p.closed && p.closed_linear) {
            FUZZ_CHECK(got.size() == want.size() + 1);
            const std::string &closing = got[body];
            FUZZ_CHECK(starts(closing, p.nkadr.empty() ? "G9" : "N" + p.nkadr + "G9"));
            got.erase(got.begin() + static_cast<long>(body));
        }
        FUZZ_CHECK(got == want);
    }
    FUZZ_CHECK(!exists(files, "F" + std::to_string(n + 1)));
    Words nacht = words_of(slurp(files, "nacht"));
    FUZZ_CHECK(static_cast<int>(nacht.size()) == n - 1);
    for (int k = 2; k <= n; k++)
        FUZZ_CHECK(starts(nacht[static_cast<std::size_t>(k - 2)], "N" + std::to_string(k) + "X"));
    FUZZ_CHECK(slurp(files, "cikl") == std::to_string(n) + "\r\n");
    FUZZ_CHECK(slurp(files, "ciklf") == "1\r\n");
    FUZZ_CHECK(listing_lines == 2 * linear_cuts);
}

// The restart program from the "f1" and "nacht" of files, against the model.
void check_restart(Files &files, const std::string &nchast, const std::string &s,
                   const std::string &tochka, const std::string &kordw) {
    Words f1 = words_of(slurp(files, "f1"));
    Words nacht = words_of(slurp(files, "nacht"));
    int listed = 0;
    ProdResult r = restart_program(nchast, s, tochka, kordw,
                                   {nullptr,
                                    [&](const std::string &l) {
                                        FUZZ_CHECK(!l.empty() && l.back() == '\n');
                                        listed++;
                                    }},
                                   &files);
    // The first word is always copied; the head ends before the first later
    // word with a G1 or G01.
    std::size_t g = 1;
    auto is_g1 = [](const std::string &w) {
        bool yes = false;
        scan_word(w, "G", [&](char, std::string_view t) { yes = yes || t == "G1" || t == "G01"; });
        return yes;
    };
    while (g < f1.size() && !is_g1(f1[g]))
        g++;
    if (f1.size() < 2 || g == f1.size()) {
        FUZZ_CHECK(r.fail == ProdFail::no_g1);
        return;
    }
    bool found = false;
    for (const std::string &w : nacht) {
        if (w[0] != 'N') continue;
        std::size_t e = w.size() > 1 ? 2 : 1;
        while (e < w.size() && static_cast<unsigned char>(w[e]) < 0x3A)
            e++;
        if (w.substr(1, e - 1) == nchast) {
            found = true;
            break;
        }
    }
    if (!found) {
        FUZZ_CHECK(r.fail == ProdFail::no_part);
        return;
    }
    FUZZ_CHECK(r.fail == ProdFail::none);
    // The first word, N2XY when the work starts from the machine's zero, the rest of the head.
    Words want{f1[0]};
    if (!s.empty() && s[0] == 'Y') want.push_back("N2XY");
    want.insert(want.end(), f1.begin() + 1, f1.begin() + static_cast<long>(g));
    FUZZ_CHECK(listed == static_cast<int>(want.size()));
    int approach = tochka == "XYZ"                                        ? 1
                   : (tochka == "XY" || tochka == "XZ" || tochka == "YZ") ? 2
                                                                          : 0;
    Words got = words_of(slurp(files, "prodol"));
    FUZZ_CHECK(got.size() == want.size() + 1 + static_cast<std::size_t>(approach));
    FUZZ_CHECK(std::equal(want.begin(), want.end(), got.begin()));
    FUZZ_CHECK(starts(got[want.size()], "N" + std::to_string(g + 2) + "W"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzzsupport::absolute_args(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    static const int32_t sizes[4] = {8, 40, 200, 2000};
    static const char *const approaches[8] = {"XYZ", "XY", "XZ", "YZ", "", "X", "XYZW", "xy"};
    int32_t razch = sizes[data[0] & 3];
    bool restart_only = (data[0] & 4) != 0;
    std::string tochka = approaches[(data[0] >> 3) & 7];
    std::string nchast =
        data[1] < 0xC0 ? std::to_string(data[1] & 0x3F) : "0" + std::to_string(data[1] & 7);
    std::string s = (data[2] & 1) ? "Y" : "N";
    std::size_t p = 3;
    std::size_t wl = data[p++] & 7;
    wl = std::min(wl, size - p);
    std::string kordw(reinterpret_cast<const char *>(data + p), wl);
    p += wl;
    std::string_view rest(reinterpret_cast<const char *>(data + p), size - p);
    // Reads of 1 to 128 bytes put the ends of the blocks anywhere in the text.
    std::size_t read_size = (data[0] & 0x40) ? (data[2] >> 1) + 1u : 0;

    MemoryStore store;
    Files files(store.files);
    files.read_size = read_size;
    if (!restart_only) {
        std::string program(rest);
        MemorySource in(program, read_size ? read_size : SIZE_MAX);
        int starts_seen = 0, lines = 0;
        PrepResult r = cut_program(in, store, kordw, razch,
                                   {[&] { starts_seen++; },
                                    [&](const std::string &l) {
                                        FUZZ_CHECK(!l.empty() && l.back() == '\n');
                                        lines++;
                                    }});
        uint64_t long_line = 0, bad_line = 0;
        unsigned char bad_byte = 0;
        Words blocks =
            block_model(text_model(program, &bad_line, &bad_byte), &long_line, block_limit);
        if (long_line || bad_line) {
            // Refused: nothing it wrote is left. A block too long before the
            // byte refused is met first.
            if (long_line)
                FUZZ_CHECK(r.fail == PrepFail::too_long && r.line == long_line);
            else
                FUZZ_CHECK(r.fail == PrepFail::binary && r.line == bad_line && r.byte == bad_byte);
            FUZZ_CHECK(store.files.empty());
            return 0;
        }
        FUZZ_CHECK(starts_seen == 1);
        check_preparation(files, blocks, razch, kordw, r, lines);
    } else {
        std::size_t len = 0;
        if (rest.size() >= 2) {
            len = static_cast<uint8_t>(rest[0]) |
                  static_cast<std::size_t>(static_cast<uint8_t>(rest[1])) << 8;
            rest.remove_prefix(2);
        }
        len = std::min(len, rest.size());
        store.files["f1"] = std::string(rest.substr(0, len));
        store.files["nacht"] = std::string(rest.substr(len));
    }
    check_restart(files, nchast, s, tochka, kordw);
    return 0;
}
