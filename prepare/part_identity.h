// Which part of the prepared program a text read back from the controller
// is: parts are compared by their blocks, not by a number. A block is a line
// as the controller gives it back: bytes reduced to their low 7 bits, without
// what the exchange drops or adds (zero bytes, CR, LF, DC2, DC4, '%') and
// without the blanks around it; lines left empty are no blocks. Files are read
// as DOS texts (CR dropped, 0x1A ends them).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "prepare/prep_parts.h" // part_file, the expected content of a part

// The blocks of a disk file; false when it cannot be read (blocks untouched).
bool part_blocks(const std::string &file, std::vector<std::string> *blocks);

// Whether the text received into the disk file received holds the blocks of
// the disk file expected, in the same order and nothing else: what the
// controller holds is that content. False when either cannot be read.
bool part_content_matches(const std::string &received, const std::string &expected);

// Whether the blocks got are the first blocks of the disk file expected, the
// last of them possibly cut short: a sending of it that stopped early.
bool part_content_begins(const std::vector<std::string> &got, const std::string &expected);

// What the controller holds, found among the parts 1..count of the
// preparation in the working directory: the number of the part whose blocks
// got are, or 0 when none. expected gives the disk file that holds the
// expected content of part k (its part file unless told otherwise). Parts of
// equal content are told apart by the numbers the two CIKLF hold (the
// controller's first); when they do not decide, -1.
int part_identify(const std::vector<std::string> &got, int count, int controller_ciklf,
                  int pc_ciklf, const std::function<std::string(int)> &expected = part_file);
