// The bytes of a part program checked on their way to the block reader: a
// CR alone ends a line as LF and CR LF do (it is passed on as LF, so the
// reader sees one line end), and a byte that no program text holds (a
// control byte other than TAB, LF, VT, FF, CR and the DOS end-of-file byte
// 0x1A) ends the bytes there, with its line and value kept for the report.
// Bytes after 0x1A are no part of the program: they are neither checked nor
// passed on. Every other byte, code page 866 letters included, passes as it is.
// The block reader does the same check on its own way over the bytes, and
// hands the check the rest of a piece only where it meets what it cannot
// pass itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "prepare/text_source.h"

// The kinds of line ends a program holds.
struct LineEnds {
    bool crlf = false, lf = false, cr = false; // CR LF, LF alone, CR alone
    // More than one kind, or CR alone: worth telling the operator.
    bool notable() const { return cr || (crlf && lf); }
};
// "CR LF, LF and CR": the kinds found in that order, the last two joined by
// and_word (" and ", or the screen's own word).
std::string line_ends_text(const LineEnds &e, const std::string &and_word);

// Whether byte c may stand in a program's text.
inline bool text_byte(unsigned char c) {
    return c >= 0x20 ? c != 0x7F : c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

class CheckedSource final : public TextSource {
  public:
    // refuse false: every byte passes (only the line ends are mended).
    explicit CheckedSource(TextSource &in, bool refuse = true) : in_(in), refuse_(refuse) {}
    // As TextSource::read, n at least 2 (a CR held back and the byte after it).
    Result<std::size_t> read(char *buf, std::size_t n) override;

    // For a reader that checks the bytes on its own way over them (the
    // block reader's masks): read_raw reads as read does, a CR that ends
    // the read held back the same, but leaves the check to the reader, who
    // calls rest() for the bytes from the first it cannot pass itself.
    Result<std::size_t> read_raw(char *buf, std::size_t n);
    // Checks and mends buf[0..n), the rest of the bytes of the last
    // read_raw, as read would have; line_ends, the line ends before buf, is
    // set first. How many pass.
    std::size_t rest(char *buf, std::size_t n, uint64_t lines) {
        line_ends = lines;
        return pass(buf, n);
    }
    bool refuses() const { return refuse_; }

    LineEnds ends;          // met so far
    uint64_t line_ends = 0; // of every kind, so far
    uint64_t lone_crs = 0;  // of them, CR alone
    // The first byte refused: its line (from 1) and value; bad_line 0: none.
    uint64_t bad_line = 0;
    unsigned char bad_byte = 0;

  private:
    TextSource &in_;
    bool refuse_;
    bool held_cr_ = false; // a CR ended the last read: what follows it decides
    bool ended_ = false;   // 0x1A, a refused byte or the end: nothing more
    // Checks and mends buf[0..n), bytes of read_raw; returns how many pass.
    // A CR last among them is alone: one followed by an LF is held back.
    std::size_t pass(char *buf, std::size_t n);
};
