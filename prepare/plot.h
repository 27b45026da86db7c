// The picture of a part program cut into parts: an SVG top view (XY) of the
// tool path, each part in its own colour with its number at its first point
// and its block numbers under the pointer, a legend of the parts (after a
// preparation with where each begins for a restart), and a strip of Z
// against the block count with the part boundaries and numbers.
//
// It is drawn from the record of the preparation's own reading of the
// program (prepare/plot_geometry.h: the parts as cut, their paths, extents and
// notes), never from the program again; for a picture without a
// preparation, the same engine reads it with its outputs kept nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "prepare/plot_geometry.h"

// Takes the picture's text made so far (the caller writes it out).
using PlotSpill = std::function<void(const std::string &)>;

// Draws the record of the program in file input, cut into parts of razch
// characters with W value w (shown in the title when not empty), as an SVG
// text into svg. With spill, the text goes there in pieces of about a
// megabyte as it is made and svg holds the rest at the end, so that the
// picture of a program of any size is never held whole. With nacht (a file
// name), the legend tells where each part begins for a restart as that file
// records it. Fails with the record's failure when it found no room.
Status plot_program(PlotRecord &record, const std::string &input, int32_t razch,
                    const std::string &w, std::string &svg, const PlotSpill &spill = {},
                    const std::string &nacht = {});

// Writes "parts.svg" from the record of a preparation of input just made
// (replaced in one step), with the restart points of its "nacht". Fails
// with step "draw" (no room for the record) or "write", object
// "parts.svg", and the errno.
Status plot_prepared(PlotRecord &record, const std::string &input, int32_t razch,
                     const std::string &w);
// A failure of the picture in one line of English: "cannot draw parts.svg:
// No space left on device".
std::string plot_failure_text(const Error &e);

// The batch picture: draws file cut, with W value w (empty: 0), into parts
// of the setting part_size_index (-1: the setting of "nclnk.cnf") into out
// (empty: file with ".svg"), writing no part. Prints the output's name on
// out_stream; returns 0, or 1 with the reason on err.
int plot_batch(const std::string &file, const std::string &out, const std::string &w,
               int part_size_index, std::ostream &out_stream, std::ostream &err);
