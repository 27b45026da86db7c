// The four settings of "nclnk.cnf" (port, speed, part size, character delay):
// the values in force, their file, and what each index stands for.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>

#include "platform/error.h"

// Configuration: port index, speed index, part-size index, character-delay
// index ("nclnk.cnf").
extern int16_t inte[4];

// The four settings in index order: port, speed, part size, character delay.
using Settings = std::array<int16_t, 4>;
// COM1, 9600 baud, 64К parts, 30 ms after each character.
constexpr Settings conf_initial{0, 7, 5, 0};
// The largest index of each setting (each runs from 0).
constexpr Settings conf_largest{1, 7, 5, 5};
// The one reading of "nclnk.cnf", for the program start and the batch
// preparation: up to four decimal integers (white space skipped, an optional
// sign) replace the entries of values in index order; a value outside its
// table takes the initial one; the reading stops at the end of the file or at
// the first text that is not a number, the later entries staying as they were.
// Without a readable file values come back unchanged. Files of three values,
// written before the delay was a setting, read as before.
Settings ReadConf(Settings values = conf_initial);
// "nclnk.cnf": read into inte at start (ReadConf), written atomically at the
// end as "%d %d %d %d ".
void LoadConf();
void SaveConf();
// Why the last SaveConf could not write the file (what is empty when it could).
const Error &conf_error();

// The pause after each character of a file sent, in milliseconds, from the
// delay index inte[3]: 30, 20, 10, 5, 2 or 0 (30 for an index outside the table).
int CharDelay();
// The speed bits of the BIOS serial parameter for the speed index inte[1];
// an index outside the table gets 9600, the built-in default.
uint8_t speed_bits();
// The line speed in baud from the speed index inte[1], as NPort sets it up:
// 110 to 9600 (9600 for an index outside the table).
int LineBaud();

// The part size in characters of a part-size setting 0..5 (2K ... 64K); 0 for
// any other index.
int32_t part_size(int index);
// The part-size setting of "nclnk.cnf", read as at program start (5 when absent).
int configured_part_size();
// The part size of a batch run: the setting index given (-1: the one of
// "nclnk.cnf") in characters, or 0 after telling err that it is none.
int32_t batch_part_size(int part_size_index, std::ostream &err);
