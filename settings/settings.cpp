// The settings file "nclnk.cnf" and the tables behind the setting indices.
#include "settings/settings.h"

#include <cctype>
#include <cstdio>
#include <ostream>

#include "platform/files.h"
#include "platform/state.h"

Settings inte = conf_initial;

namespace {

Status last_save;

const StateReset reset_settings([] {
    last_save = {};
    inte = conf_initial;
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

bool in_row(SettingRow row, int index) {
    return index >= 0 && index <= conf_largest[row];
}

// The digits of a part size's name: "16" of "16К".
std::string_view size_digits(int index) {
    std::string_view t = settings_table[SET_PART_SIZE].values[index].text;
    return t.substr(0, t.find_first_not_of("0123456789"));
}

} // namespace

int32_t setting_means(SettingRow row, int index) {
    const Setting &s = settings_table[row];
    return s.values[in_row(row, index) ? index : s.initial].means;
}

const char *setting_text(SettingRow row, int index) {
    const Setting &s = settings_table[row];
    return s.values[in_row(row, index) ? index : s.initial].text;
}

Settings ReadConf(Settings values) {
    if (!dos_exists("nclnk.cnf")) return values;
    Result<FILE *> opened = dos_open("nclnk.cnf", "r");
    if (!opened) return values;
    FILE *f = *opened;
    for (int i = 0; i < SETTING_COUNT; i++) {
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
    inte = ReadConf(inte);
}

Status SaveConf() {
    std::string text;
    for (int16_t v : inte)
        text += std::to_string(v) + ' ';
    last_save = dos_replace("nclnk.cnf", text);
    return last_save;
}

const Status &conf_saved() {
    return last_save;
}

int CharDelay() {
    return setting_means(SET_CHAR_DELAY, inte[SET_CHAR_DELAY]);
}

int LineBaud() {
    return setting_means(SET_SPEED, inte[SET_SPEED]);
}

int StepPause() {
    return setting_means(SET_PAUSES, inte[SET_PAUSES]);
}

int SignalPause() {
    // Each step pause with the pause after the signal that goes with it.
    switch (StepPause()) {
    case 1000: return 5000;
    case 200: return 1000;
    default: return 30000;
    }
}

int32_t part_size(int index) {
    return in_row(SET_PART_SIZE, index) ? setting_means(SET_PART_SIZE, index) : 0;
}

int part_size_named(std::string_view text) {
    static constexpr std::string_view ks[4] = {"K", "k", "\u041A", "\u043A"};
    for (int i = 0; i <= conf_largest[SET_PART_SIZE]; i++) {
        std::string_view digits = size_digits(i);
        for (std::string_view k : ks)
            if (text.size() == digits.size() + k.size() &&
                text.substr(0, digits.size()) == digits && text.substr(digits.size()) == k)
                return i;
    }
    return -1;
}

std::string part_size_name(int32_t size) {
    for (int i = 0; i <= conf_largest[SET_PART_SIZE]; i++)
        if (part_size(i) == size) {
            std::string t = settings_table[SET_PART_SIZE].values[i].text;
            while (!t.empty() && t.back() == ' ')
                t.pop_back();
            return cp866::to_utf8(t);
        }
    return std::to_string(size);
}

int configured_part_size() {
    return ReadConf()[SET_PART_SIZE];
}

int32_t batch_part_size(int part_size_index, std::ostream &err) {
    int index = part_size_index == -1 ? configured_part_size() : part_size_index;
    int32_t size = part_size(index);
    if (size == 0)
        err << "nclnk: part size setting " << index << " is not one of 0 to "
            << conf_largest[SET_PART_SIZE] << "\n";
    return size;
}
