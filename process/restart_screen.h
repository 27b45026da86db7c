// The restart at a block on the screen, the part of "ПОДГОТОВКА ВВ" that
// answers N<block> and L<line> (app/restart_block.h).
#pragma once

#include <string>

#include "prepare/restart_block.h"

// The block for an answer that is not a part number: found and shown in
// proc (its part, line, number and the position where the block before it
// ends) until a key; false when nothing is to be written: a report was made
// (an answer of neither form, no such block ...) or ESC took the choice back.
bool restart_at_block(const std::string &typed, BlockPlace *at);

// Writes "prodol" for the block, the copied and added lines going to
// listing; false after reporting a failure.
bool restart_block_written(const BlockPlace &at, const std::string &s, const std::string &tochka,
                           const std::string &kordw, const ListingSink &listing);

// "Часть 7, строка 1234, N5670, из X12.5 Y-3 Z5" in code page 866, at most
// width characters but for extreme values (the N number left out first).
std::string restart_place_866(const BlockPlace &at, std::size_t width);
