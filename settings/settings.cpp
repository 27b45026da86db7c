// The settings file "nclnk.cnf" and the tables behind the setting indices.
#include "settings/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <ostream>

#include "platform/files.h"
#include "platform/state.h"
#include "port/uart.h"

int16_t inte[4] = {0, 7, 5, 0};

namespace {

constexpr int ROWS = 4;

Error save_error;

// The configuration's start values, whatever they and their number are.
const auto inte_at_start = std::to_array(inte);

const StateReset reset_settings([] {
    save_error = {};
    std::copy(inte_at_start.begin(), inte_at_start.end(), std::begin(inte));
});

// One decimal integer as fscanf's %d reads it: white space skipped, an
// optional sign, digits. Without digits nothing is taken and false returned.
bool read_int(FILE *f, long *value) {
    int c;
    do
        c = fgetc(f);
    while (c != EOF && isspace(c));
    if (c == EOF) return false;
    bool neg = false;
    if (c == '-' || c == '+') {
        neg = c == '-';
        c = fgetc(f);
    }
    if (c == EOF || !isdigit(c)) {
        if (c != EOF) ungetc(c, f);
        return false;
    }
    long v = 0;
    for (; c != EOF && isdigit(c); c = fgetc(f))
        if (v < 100000) v = v * 10 + (c - '0'); // large enough to be out of every range
    if (c != EOF) ungetc(c, f);
    *value = neg ? -v : v;
    return true;
}

} // namespace

Settings ReadConf(Settings values) {
    if (!dos_exists("nclnk.cnf")) return values;
    FILE *f = dos_open("nclnk.cnf", "r");
    if (!f) return values;
    for (int i = 0; i < ROWS; i++) {
        long v;
        if (!read_int(f, &v)) break;
        // A value outside its table would index the dialog's and the link's
        // tables out of bounds: it falls back to its initial value.
        values[i] = v >= 0 && v <= conf_largest[i] ? static_cast<int16_t>(v) : conf_initial[i];
    }
    fclose(f);
    return values;
}

void LoadConf() {
    Settings s;
    std::copy(std::begin(inte), std::end(inte), s.begin());
    s = ReadConf(s);
    std::copy(s.begin(), s.end(), std::begin(inte));
}

void SaveConf() {
    char text[32];
    snprintf(text, sizeof text, "%d %d %d %d ", inte[0], inte[1], inte[2], inte[3]);
    save_error = {};
    dos_replace("nclnk.cnf", text, &save_error);
}

const Error &conf_error() {
    return save_error;
}

int CharDelay() {
    static constexpr int ms[6] = {30, 20, 10, 5, 2, 0};
    return inte[3] >= 0 && inte[3] <= 5 ? ms[inte[3]] : 30;
}

uint8_t speed_bits() {
    return inte[1] >= 0 && inte[1] <= 7 ? static_cast<uint8_t>(inte[1] * 0x20) : 0xE0;
}

int LineBaud() {
    return bios_serial_baud(speed_bits());
}

int32_t part_size(int index) {
    static constexpr int32_t sizes[6] = {2000, 3600, 7000, 14500, 29500, 58000};
    return index >= 0 && index < 6 ? sizes[index] : 0;
}

int configured_part_size() {
    return ReadConf()[2];
}

int32_t batch_part_size(int part_size_index, std::ostream &err) {
    int index = part_size_index == -1 ? configured_part_size() : part_size_index;
    int32_t size = part_size(index);
    if (size == 0) err << "nclnk: part size setting " << index << " is not one of 0 to 5\n";
    return size;
}
