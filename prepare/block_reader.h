// The block reader: the blocks of a part program in order, from any source.
//
// Model. The program is a DOS text: CR bytes are dropped and 0x1A ends it.
// Each line is one block, its words (runs of bytes other than space, tab,
// VT and FF) joined without the white space between them, so that
// "N40 G0 X-5" is the block N40G0X-5; a line whose every word begins with N
// and a digit ("N10G1X5 N20X6") holds several numbered blocks and keeps
// them apart. A line without words gives no block. No block is longer than
// block_limit characters; the reading stops at one and says where it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "prepare/text_check.h"
#include "prepare/text_source.h"

constexpr std::size_t block_limit = 1000; // characters of the longest block

// One block as read. crlf: the text is followed in memory by a CR LF (the
// one that ended its line in the input, or one put after a copy), so that
// blocks and line ends stand there as a DOS writer writes them, and blocks
// that follow each other in memory can be written on in one piece.
struct Block {
    std::string_view text;
    bool crlf = false;
};

// Reads the blocks of a source in order. The source is read in pieces of
// `piece` bytes; a block is a view into the piece, or, for a line whose words
// are joined or that runs across two pieces, into a copy. Memory stays
// within a few pieces whatever the lines: a line is never held whole.
class BlockReader {
  public:
    static constexpr std::size_t piece = 64 * 1024;

    explicit BlockReader(TextSource &in);
    // Reads through the byte check, doing its work on the reader's own way
    // over the bytes: the same bytes pass, refused and mended, as through
    // checked.read, with the same counts and kinds of line ends.
    explicit BlockReader(CheckedSource &checked);
    BlockReader(const BlockReader &) = delete;
    BlockReader &operator=(const BlockReader &) = delete;

    // The next blocks, at least one, into *out; their views stay valid until
    // the next call. 0 at the end of the data: the end of the source, 0x1A,
    // a read error (failed), or a block longer than block_limit (too_long).
    std::size_t next(const Block *&out);

    bool failed = false; // a read error ended the data (its errno in err)
    int err = 0;
    uint64_t too_long = 0; // the line of a block longer than block_limit; it ended the data
    uint64_t joined = 0;   // the first line whose words were joined into one block; 0: none yet

  private:
    TextSource &in;
    CheckedSource *checks = nullptr;  // the check done here, or none
    bool strict = false;              // the check refuses bytes
    std::size_t unchecked = SIZE_MAX; // the piece's bytes from here on are still to check
    std::unique_ptr<char[]> buf;      // the piece, then bytes that end no line
    std::size_t pos = 0, len = 0;
    bool ended = false;
    uint64_t line = 1; // the line at pos
    // The blocks of this call: rows grown by doubling, pushed inline.
    std::unique_ptr<Block[]> rows;
    std::size_t rows_n = 0, rows_room = 0;
    // The texts of copied blocks of this call, with slack after them for
    // copies made 16 bytes at a time.
    std::unique_ptr<char[]> copies;
    std::size_t copied = 0;

    // The line being gathered byte by byte (joined, or run across pieces).
    bool gathering = false;
    bool in_word = false, numbered = true, spilled = false;
    std::size_t word_at = 0, words = 0; // where the current word starts in text
    std::string text;                   // the line's words, joined
    std::vector<std::size_t> ends;      // where each finished word ends in text

    bool fill();
    bool check(const char *b, std::size_t base, uint64_t odd, uint64_t cr, uint64_t ends);
    bool check_rest(const char *b, std::size_t from);
    // The white space and CR bytes of a line, bit i for its byte i.
    struct LineBits {
        uint64_t gaps, cr;
    };
    bool split(const char *b, std::size_t ls, std::size_t end, const LineBits *bits);
    void gather(const char *p, const char *e);
    void end_line();
    void end_word();
    void emit_copy(std::string_view t, bool crlf); // crlf: with a CR LF after it
    void emit(std::string_view t, bool crlf) {
        if (rows_n == rows_room) grow_rows();
        rows[rows_n++] = {t, crlf};
    }
    void grow_rows();
    void refuse();
};
