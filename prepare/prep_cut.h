// The cut engine: a part program cut into parts of about razch characters.
//
// Model. The input's blocks (prepare/block_reader.h: a line each, its words
// joined) stream through one by one, each copied to the open part with a
// CR LF. chz counts the characters of the words of the part; the word that
// takes chz past razch (the crossing word) is cut before: when the feed
// moves are linear at that point, the old part ends with a G9 block to the
// crossing word's own position and a W block (kordw + 1), and the new part
// starts by setting W back (kordw). Every cut adds a "nacht" line with the
// modal position where the new part begins and, when the feed moves are
// linear, two listing lines. At the end "cikl" gets the part count and
// "ciklf" the part in the controller, 1.
//
// The modal values are followed block by block (one scan of each), and what
// the scan finds goes on to a BlockWatch, so that the picture is drawn from
// the same reading.
#pragma once

#include <cstdint>
#include <string>

#include "prepare/prep_parts.h"
#include "prepare/prepare.h"

// Cuts the program read from in into out. The first part and "nacht" are
// opened before anything is read; listing.start is called once they are.
// Stops at the first failure; "cikl" and "ciklf" are replaced only when
// everything before succeeded; a block too long discards the parts written.
PrepResult cut_program(TextSource &in, PartStore &out, const std::string &kordw, int32_t razch,
                       const ListingSink &listing = {}, BlockWatch *watch = nullptr);

// The preparation of the file input as prepare_program makes it, with the
// outputs kept nowhere and no digest: for what the engine tells on the way
// (the parts and their sizes, the listing, the blocks to watch) without
// touching the working folder.
PrepResult measure_program(const std::string &input, const std::string &kordw, int32_t razch,
                           const ListingSink &listing = {}, BlockWatch *watch = nullptr);
