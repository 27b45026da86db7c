// Part-program preparation and restart preparation.
//
// A part program is a text file of words, each word one block (N10G1X10.5...).
// Preparation streams it word by word into part files F1, F2, ... of about
// razch characters each, cutting before the word that makes a part too long.
// At a cut made while the feed moves are linear (g01), the old part ends with
// a G9 block to the crossing word's own position and a W block, and the new
// part starts by setting W back. "nacht" records where each part after the
// first begins, "cikl" the number of parts, "ciklf" the part in the
// controller (1). The restart program "prodol" is built from the head of "f1"
// and the "nacht" line of a chosen part.
//
// The engines touch only files; the screen procedures Podup and Prodol
// (declared in app/process.h) add the dialogs, the listing window and the
// failure reports. Numbers are read and written in the C conventions whatever
// the locale: decimal only, "." as the point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

// The letters of a scan, all different, with the place of each in the list
// (from 1; 0 for other characters), made once.
struct ScanLetters {
    uint8_t place[256] = {};
    constexpr ScanLetters(std::string_view l) {
        for (std::size_t i = 0; i < l.size(); i++)
            place[static_cast<unsigned char>(l[i])] = static_cast<uint8_t>(i + 1);
    }
};

// The word scanner. Walks word with a position p from 0: for each letter of
// letters in order, when the character at p is that letter its value is taken
// and found(letter, text) called; then p skips one character, and all this
// repeats while p is inside the word. A value is, for G, the letter itself,
// for other letters the character after the letter whatever it is; then the
// characters below ':' that follow. So Y2X1 with "XY" finds Y only, XY5 finds
// X with the text "Y5", and a letter at the end of the word has an empty text.
template <class Found>
void scan_word(std::string_view word, const ScanLetters &letters, Found &&found) {
    const std::size_t len = word.size();
    const char *w = word.data();
    std::size_t p = 0;
    while (p < len) {
        // A round that starts on none of the letters only skips it.
        if (!letters.place[static_cast<unsigned char>(w[p])]) {
            p++;
            continue;
        }
        // Testing the letters in list order at p takes the value of the letter
        // found there, then tests the later letters at the new p: so a value is
        // taken while the letter at p comes later in the list than the last one.
        unsigned last = 0, k;
        while (p < len && (k = letters.place[static_cast<unsigned char>(w[p])]) > last) {
            char letter = w[p]; // the letter of place k
            std::size_t start = p++;
            if (letter != 'G') {
                start = p;
                if (p < len) p++;
            }
            while (p < len && static_cast<unsigned char>(w[p]) < 0x3A)
                p++;
            found(letter, word.substr(start, p - start));
            last = k;
        }
        p++;
    }
}

// The same with the letters given as text.
template <class Found>
void scan_word(std::string_view word, std::string_view letters, Found &&found) {
    scan_word(word, ScanLetters(letters), found);
}

// A decimal number as strtod reads one in the C locale, decimal forms only:
// leading blanks, a sign, digits with a point, an exponent; the rest of the
// text ignored; 0 for a text without a number. Never reads hex, inf or nan.
double decimal_value(std::string_view text);
// The integer part of a text as strtol would take it (leading blanks, a sign,
// the leading digits), written as "%i" would write it, at any length; empty
// when the value is 0. " +012.5" gives "12", "-3" gives "-3", "X" gives "".
std::string integer_text(std::string_view text);
// v as "%.<decimals>f" writes it in the C locale.
std::string fixed(double v, int decimals);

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
    std::function<void(const PreparedPart &)> part = {}; // each part, once it is cut
};

// The cut rule: counts a block of len characters into a part that holds
// count; true when the block crosses razch and so opens the next part (the
// count then starts over from 0).
bool part_crossed(int64_t &count, std::size_t len, int32_t razch);

enum class PrepFail {
    none,
    input, // the input cannot be opened (or is a folder)
    f1,    // "F1" cannot be created
    nacht, // "nacht" cannot be created
    part,  // the next part file cannot be created at a cut
    cikl,  // "cikl" cannot be replaced
    ciklf, // "ciklf" cannot be replaced
    read,  // reading the input failed
    write, // writing a part file or "nacht" failed
};

struct PrepResult {
    PrepFail fail = PrepFail::none;
    int parts = 0;      // the part count written to "cikl"; on failure the part being written
    std::string file;   // the file the failure concerns, as named ("F3", "nacht", the input)
    int err = 0;        // errno of the failure
    bool clash = false; // the file to be written is the input itself, so it was left alone
};

// Cuts the program in the file input into part files of about razch
// characters, W value kordw. Writes F1..Fn and "nacht", then replaces "cikl"
// and "ciklf"; calls listing.start once the first files are open and
// listing.line for each line of cut coordinates, both on the calling thread
// (the part files are written by threads of its own, all ended on return).
// On failure the run stops at once: files written so far stay, "cikl" and
// "ciklf" keep their old content unless the failure is "ciklf" itself
// ("cikl" is then new).
PrepResult prepare_program(const std::string &input, const std::string &kordw, int32_t razch,
                           const ListingSink &listing = {});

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
    std::string file; // the file the failure concerns
    int err = 0;      // errno of the failure
};

// Writes the restart program "prodol" for part nchast: the head of "f1" up to
// its first G1/G01 word, N2XY when s starts with 'Y', the W line (kordw + 1)
// and the approach lines chosen by tochka ("XYZ", "XY", "XZ", "YZ"). The
// copied words go to listing.line as well. On failure "prodol" holds what was
// written before it, and never the W or approach lines.
ProdResult restart_program(const std::string &nchast, const std::string &s,
                           const std::string &tochka, const std::string &kordw,
                           const ListingSink &listing = {});

// The part size in characters of a part-size setting 0..5 (2K ... 64K); 0 for
// any other index.
int32_t part_size(int index);

// The part-size setting of "nclnk.cnf", read as at program start (5 when absent).
int configured_part_size();

// The preparation without the screen: cuts file with W value w into parts of
// the setting part_size_index (0..5), or of the setting in "nclnk.cnf" (read
// as at program start; 5 when absent) when it is -1. Prints the listing lines
// on out and then "parts: N"; returns 0. On a failure prints the reason on err
// and returns 1.
int prepare_batch(const std::string &file, const std::string &w, int part_size_index,
                  std::ostream &out, std::ostream &err);
