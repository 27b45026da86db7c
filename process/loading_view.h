// What the status line says of a loading in parts: the part being placed of
// the whole with the time the rest of the loading takes at the configured
// pace, and, at its end, how many parts went in.
#pragma once

#include <cstdint>
#include <string>

// The time the PC takes to place parts from..count from now, at the line's
// speed, the character delay and the pauses of the settings: each part's
// characters on the line, its steps' pauses and the closing waits of its two
// sendings, and the pause after the signal before every part but the first.
// The machine's own work between the parts is not in it. Parts missing on
// the disk count as empty.
int64_t loading_left_us(int from, int count);
// The context of the progress line while part nn of count is placed, "Часть
// 5 из 8, ещё ~4:10: ", the time counting down from loading_left_us.
void loading_context(int nn, int count);
// "8 частей", "1 часть", "3 части" (code page 866).
std::string parts_text(int n);
// The status line at the end of a loading that placed its last part:
// "Загрузка завершена: 8 частей", or for a continuation that placed placed of
// count, "Продолжение завершено: 3 части, всего 8".
void show_loading_end(bool continuation, int placed, int count);
