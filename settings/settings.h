// The settings of "nclnk.cnf" (port, speed, part size, character delay,
// verification of the placed parts, the loading's pauses): the one table of
// what each index stands for and how the dialog shows it, the values in force
// (inte), and their file.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "platform/cp866.h"
#include "platform/error.h"

// One value of a setting: its text in the dialog (code page 866) and what the
// index stands for (the BIOS port number, baud, characters of a part,
// milliseconds after a character sent).
struct SettingValue {
    const char *text;
    int32_t means;
};

// One setting: its row label in the dialog (17 characters, code page 866),
// its values in index order, and the index in force without a file.
struct Setting {
    const char *label;
    std::span<const SettingValue> values;
    int16_t initial;
};

// The settings in the order of "nclnk.cnf". A new setting is one entry here
// and one row in settings_table.
enum SettingRow : int {
    SET_PORT,
    SET_SPEED,
    SET_PART_SIZE,
    SET_CHAR_DELAY,
    SET_PART_CHECK,
    SET_PAUSES,
    SETTING_COUNT
};

namespace settings_values {
inline constexpr SettingValue ports[] = {{"СОМ1 "_866, 0}, {"СОМ2 "_866, 1}};
inline constexpr SettingValue speeds[] = {{"110    бод "_866, 110},
                                          {"150    бод "_866, 150},
                                          {"300    бод "_866, 300},
                                          {"600    бод "_866, 600},
                                          {"1200   бод "_866, 1200},
                                          {"2400   бод "_866, 2400},
                                          {"4800   бод "_866, 4800},
                                          {"9600   бод "_866, 9600},
                                          // The speeds of the controllers and device
                                          // servers that have them; older files' indices
                                          // keep their meaning.
                                          {"19200  бод "_866, 19200},
                                          {"38400  бод "_866, 38400},
                                          {"57600  бод "_866, 57600},
                                          {"115200 бод "_866, 115200}};
inline constexpr SettingValue part_sizes[] = {{"2К "_866, 2000},  {"4К "_866, 3600},
                                              {"8К "_866, 7000},  {"16К"_866, 14500},
                                              {"32К"_866, 29500}, {"64К"_866, 58000}};
inline constexpr SettingValue char_delays[] = {{"30 мс"_866, 30}, {"20 мс"_866, 20},
                                               {"10 мс"_866, 10}, {"5 мс "_866, 5},
                                               {"2 мс "_866, 2},  {"0 мс "_866, 0}};
// Each placed part read back and compared: off by default, it doubles the
// machine's wait at every part.
inline constexpr SettingValue part_checks[] = {{"НЕТ"_866, 0}, {"ДА "_866, 1}};
// The loading's pause between its steps, in milliseconds (the one after the
// signal goes with it, SignalPause): shorter ones for controllers that answer
// at once.
inline constexpr SettingValue pauses[] = {
    {"5 с/30 с  "_866, 5000}, {"1 с/5 с   "_866, 1000}, {"0,2 с/1 с "_866, 200}};
} // namespace settings_values

// COM1, 9600 baud, 64К parts, 30 ms after each character, no verification,
// the loading's pauses of 5 s and 30 s.
inline constexpr std::array<Setting, SETTING_COUNT> settings_table{{
    {"ПОРТ             "_866, settings_values::ports, 0},
    {"СКОРОСТЬ ПЕРЕДАЧИ"_866, settings_values::speeds, 7},
    {"РАЗМЕР ЧАСТИ     "_866, settings_values::part_sizes, 5},
    {"ЗАДЕРЖКА СИМВОЛА "_866, settings_values::char_delays, 0},
    {"ПРОВЕРКА ЧАСТЕЙ  "_866, settings_values::part_checks, 0},
    {"ПАУЗЫ            "_866, settings_values::pauses, 0},
}};

// The settings' indices in the order of SettingRow: the one form they take,
// in the file, the dialog and the link alike.
using Settings = std::array<int16_t, SETTING_COUNT>;

constexpr Settings conf_initial = [] {
    Settings s{};
    for (int i = 0; i < SETTING_COUNT; i++)
        s[i] = settings_table[i].initial;
    return s;
}();
// The largest index of each setting (each runs from 0).
constexpr Settings conf_largest = [] {
    Settings s{};
    for (int i = 0; i < SETTING_COUNT; i++)
        s[i] = static_cast<int16_t>(settings_table[i].values.size() - 1);
    return s;
}();

// The settings in force ("nclnk.cnf"): port index, speed index, part-size
// index, character-delay index, verification of placed parts (0 off, 1 on).
extern Settings inte;

// What index stands for in setting row; the initial value's meaning for an
// index outside the row.
int32_t setting_means(SettingRow row, int index);
// The dialog's text of that value (the initial one's outside the row).
const char *setting_text(SettingRow row, int index);

// The one reading of "nclnk.cnf", for the program start and the batch
// preparation: up to SETTING_COUNT decimal integers (white space skipped, an
// optional sign) replace the entries of values in index order; a value
// outside its table takes the initial one; the reading stops at the end of
// the file or at the first text that is not a number, the later entries
// staying as they were. Without a readable file values come back unchanged.
// Files written before the later settings existed read as before.
Settings ReadConf(Settings values = conf_initial);
// "nclnk.cnf": read into inte at start (ReadConf), written atomically at the
// end, each value followed by one space ("%d %d %d %d ").
void LoadConf();
Status SaveConf();
// What the last SaveConf gave, for the end of the run to report once the
// screen is gone.
const Status &conf_saved();

// The pause after each character of a file sent, in milliseconds, from the
// delay index inte[SET_CHAR_DELAY] (30 for an index outside the table).
int CharDelay();
// The line speed in baud from the speed index inte[SET_SPEED], as NPort sets
// it up (9600 for an index outside the table).
int LineBaud();
// The loading's pauses from the index inte[SET_PAUSES], in milliseconds: the
// pause between its steps (5000, 1000 or 200) and the one after the
// controller's signal (30000, 5000 or 1000); the first pair for an index
// outside the table.
int StepPause();
int SignalPause();

// The part size in characters of a part-size setting (2K ... 64K); 0 for an
// index outside the table.
int32_t part_size(int index);
// The part-size index whose name is text, "2K" ... "64K" (UTF-8, the K Latin
// or Cyrillic, either case); -1 when none is.
int part_size_named(std::string_view text);
// The part size's name in UTF-8 ("64К"); the number itself for a size that
// is no setting's.
std::string part_size_name(int32_t size);
// The part-size setting of "nclnk.cnf", read as at program start (5 when absent).
int configured_part_size();
// The part size of a batch run: the setting index given (-1: the one of
// "nclnk.cnf") in characters, or 0 after telling err that it is none.
int32_t batch_part_size(int part_size_index, std::ostream &err);
