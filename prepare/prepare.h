// Part-program preparation and restart preparation.
//
// A part program is a text file of blocks (N10G1X10.5...), one a line, read
// as prepare/ncword.h says (a line's words joined, numbered blocks kept apart).
// Preparation streams it block by block into part files F1, F2, ... of about
// razch characters each, cutting before the block that makes a part too long.
// At a cut made while the feed moves are linear (g01), the old part ends with
// a G9 block to the crossing word's own position and a W block, and the new
// part starts by setting W back. "nacht" records where each part after the
// first begins, "cikl" the number of parts, "ciklf" the part in the
// controller (1). The restart program "prodol" is built from the head of "f1"
// and the "nacht" line of a chosen part.
//
// The pieces, each file opening with its model: prepare/ncword.h (the
// address scanner, the number conversions, the modal values),
// prepare/block_reader.h and prepare/text_source.h (the blocks and where
// their bytes come from), prepare/prep_cut.h (the cut engine over any source
// and store), prepare/prep_parts.h (the stores), prep_restart.cpp (the
// restart program), prep_batch.cpp (the batch command line); the screen
// procedures Podup and Prodol are process/prep_screen.cpp's
// (process/process.h).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "prepare/block_reader.h"
#include "prepare/ncword.h"
#include "prepare/text_check.h"
#include "settings/settings.h" // the part sizes

// One part as the preparation cut it: its blocks (counted from 0 in the
// order they are read) and the bytes of its file.
struct PreparedPart {
    int k = 1;
    uint64_t first_block = 0, blocks = 0, bytes = 0;
};

// Where the engines send the lines of the listing window.
struct ListingSink {
    std::function<void()> start;                   // the files are open: show the listing
    std::function<void(const std::string &)> line; // one listing line, ending in "\n"
    // Now and then while the engine runs, on the calling thread.
    std::function<void()> progress = nullptr;
    // Once, in its place among the lines: the first line of the input (from
    // 1) whose words were joined into one block.
    std::function<void(uint64_t line)> joined = nullptr;
    // Once, at the end of the reading, when the input's line ends are worth
    // telling (a CR alone, or more than one kind): the kinds found.
    std::function<void(const LineEnds &)> ends = nullptr;
    std::function<void(const PreparedPart &)> part = {}; // each part, once it is cut
};

// Who follows the blocks as the preparation reads them, in one reading with
// it (the picture of the parts): each block with what its scan found (views
// into the block, valid until settle), each part once it is cut, before the
// first block of the next, and settle before the views lapse (the reader
// moves on).
struct BlockWatch {
    virtual ~BlockWatch() = default;
    virtual void block(std::string_view text, const BlockValues &v) = 0;
    virtual void part(const PreparedPart &p) = 0;
    virtual void settle() {}
};

// The cut rule: counts a block of len characters into a part that holds
// count; true when the block crosses razch and so opens the next part (the
// count then starts over from 0).
inline bool part_crossed(int64_t &count, std::size_t len, int32_t razch) {
    count += static_cast<int64_t>(len);
    if (count <= razch) return false;
    count = 0;
    return true;
}

enum class PrepFail {
    none,
    input,    // the input cannot be opened (or is a folder)
    not_file, // the input is a device, a FIFO or anything else but a regular file
    f1,       // "F1" cannot be created
    nacht,    // "nacht" cannot be created
    part,     // the next part file cannot be created at a cut
    cikl,     // "cikl" cannot be replaced
    ciklf,    // "ciklf" cannot be replaced
    read,     // reading the input failed
    too_long, // a block of the input is longer than block_limit (line tells where)
    binary,   // the input holds a byte no program text holds (line and byte tell)
    write,    // writing a part file or "nacht" failed
};

struct PrepResult {
    PrepFail fail = PrepFail::none;
    int parts = 0; // the part count written to "cikl"; on failure the part being written
    // Why it failed; object: the file the failure concerns, as named ("F3",
    // "nacht", the input). err is EEXIST for a clash.
    Error error;
    bool clash = false; // the file to be written is the input itself, so it was left alone
    uint64_t line = 0; // too_long, binary: the input's line (from 1) that holds the block, the byte
    unsigned char byte = 0; // binary: the byte refused
    uint64_t lone_crs = 0;  // the input's line ends of a CR alone (a whole preparation)
    // The input's digest, taken in the same reading (prepare_program only;
    // empty hex when the input could not be read whole).
    InputDigest digest;
};

// Cuts the program in the file input into part files of about razch
// characters, W value kordw, in one reading of it. Writes F1..Fn and
// "nacht", then replaces "cikl" and "ciklf"; calls listing.start once the
// first files are open and listing.line for each line of cut coordinates;
// watch, when given, sees every block and part; the input's digest comes
// back in the result.
// On failure the run stops at once and the earlier set stays as it was:
// the parts and "nacht" are staged until all are whole (prep_parts.h); a
// failure once they have taken their places leaves no "cikl" (or a new
// "cikl" without "ciklf"), which a loading refuses. A CR alone ends a line;
// a block too long, or a byte no program text holds, refuses the program.
PrepResult prepare_program(const std::string &input, const std::string &kordw, int32_t razch,
                           const ListingSink &listing = {}, BlockWatch *watch = nullptr);

enum class ProdFail {
    none,
    f1,      // "f1" cannot be opened
    prodol,  // "prodol" cannot be created
    nacht,   // "nacht" cannot be opened
    no_g1,   // "f1" ends before a word with G1 or G01
    no_part, // "nacht" has no line for the part typed
    read,    // reading "f1" or "nacht" failed
    write,   // writing "prodol" failed
};

struct ProdResult {
    ProdFail fail = ProdFail::none;
    Error error; // why it failed; object: the file the failure concerns ("f1", "nacht", "prodol")
};

// Writes the restart program "prodol" for part nchast: the head of "f1" up to
// its first G1/G01 word, N2XY when s starts with 'Y', the W line (kordw + 1)
// and the approach lines chosen by tochka ("XYZ", "XY", "XZ", "YZ"). The
// copied words go to listing.line as well. On failure "prodol" holds what was
// written before it, and never the W or approach lines.
// The files are opened through files when given (memory for tests and
// fuzzing), else in the working folder with dos_open.
struct RestartFiles {
    virtual ~RestartFiles() = default;
    // The file as fopen gives it (closed by the caller with fclose), or why
    // it cannot be opened.
    virtual Result<FILE *> open(const std::string &name, const char *mode) = 0;
    std::size_t read_size = 0; // bytes a read of "f1" or "nacht" asks for; 0: the usual
};
ProdResult restart_program(const std::string &nchast, const std::string &s,
                           const std::string &tochka, const std::string &kordw,
                           const ListingSink &listing = {}, RestartFiles *files = nullptr);

// The approach lines of a restart program, numbered from n, to the position
// at (X Y Z A B) with the feed text ("F300" or empty), chosen by tochka
// ("XYZ": one line; "XY", "XZ", "YZ": the axes named, then the third alone;
// anything else: none). Without line ends.
std::vector<std::string> approach_lines(int n, const double at[5], const std::string &feed,
                                        const std::string &tochka);

// The preparation without the screen: cuts file with W value w into parts of
// the setting part_size_index (0..5), or of the setting in "nclnk.cnf" (read
// as at program start; 5 when absent) when it is -1. Prints one line of what
// it wrote on out, "parts: 2 (F1 to F2, nacht, cikl, ciklf, parts.svg)", after
// the listing lines (the cut coordinates) when verbose, and draws parts.svg
// from the same reading; returns 0. On a failure prints the reason on err and
// returns 1. The input's digest goes to *digest when given.
int prepare_batch(const std::string &file, const std::string &w, int part_size_index,
                  std::ostream &out, std::ostream &err, InputDigest *digest = nullptr,
                  bool verbose = false);
