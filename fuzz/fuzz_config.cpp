// "nclnk.cnf" as the program start reads it: the input is the file. Every
// setting must end inside its table, and each one must be what a reading of
// six decimal integers (white space skipped, an optional sign, digits; the
// reading stops at the first text that is not one) gives: the value read when
// it is inside the table, the initial one when it is outside, the value held
// before when the reading stopped before it.
#include <cctype>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz_common.h"
#include "screen/windows.h"
#include "settings/settings.h"
#include "shell/shell.h"

namespace {

constexpr int N = 6;
constexpr int16_t largest[N] = {1, 11, 5, 5, 1, 2};
constexpr int16_t initial[N] = {0, 7, 5, 0, 0, 0};
constexpr int16_t before[N] = {1, 3, 2, 3, 1, 1}; // held before the reading: none of them initial

// The values read by the rule above; false for a setting the reading stops before.
struct Expect {
    bool read[N] = {};
    bool in_range[N] = {};
    long value[N] = {};
};

Expect expect(const uint8_t *d, std::size_t n) {
    Expect e;
    std::size_t p = 0;
    for (int i = 0; i < N; i++) {
        while (p < n && std::isspace(d[p]))
            p++;
        bool neg = false;
        if (p < n && (d[p] == '+' || d[p] == '-')) neg = d[p++] == '-';
        if (p >= n || !std::isdigit(d[p])) break;
        bool big = false;
        long v = 0;
        for (; p < n && std::isdigit(d[p]); p++) {
            v = v * 10 + (d[p] - '0');
            if (v > 1000) big = true, v = 1000;
        }
        e.read[i] = true;
        e.value[i] = neg ? -v : v;
        e.in_range[i] = !big && (e.value[i] >= 0 && e.value[i] <= largest[i]);
    }
    return e;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzzsupport::absolute_args(argc, argv);
    fuzzsupport::enter_workdir("config");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::ofstream(std::string("nclnk.cnf"), std::ios::binary)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    for (int i = 0; i < N; i++)
        inte[i] = before[i];
    LoadConf();
    Expect e = expect(data, size);
    for (int i = 0; i < N; i++) {
        FUZZ_CHECK(inte[i] >= 0 && inte[i] <= largest[i]);
        int16_t want = !e.read[i] ? before[i] : e.in_range[i] ? e.value[i] : initial[i];
        FUZZ_CHECK(inte[i] == want);
    }
    return 0;
}
