// The blocks of a part program: the block reader, the address scanner, the
// number conversions and the modal values, shared by the preparation and
// whatever else reads part programs (drawing, checks).
//
// Model. The program is a DOS text: CR bytes are dropped and 0x1A ends it.
// Each line is one block, its words (runs of bytes other than space, tab,
// VT and FF) joined without the white space between them, so that
// "N40 G0 X-5" is the block N40G0X-5; a line whose every word begins with N
// and a digit ("N10G1X5 N20X6") holds several numbered blocks and keeps
// them apart. A line without words gives no block. No block is longer than
// block_limit characters; a program with one is refused.
//
// A block (also called a word) is a text such as N10G1X10.5F300. Its addresses are
// found by scan_word with a list of letters; a value is the text after its
// letter (for G the letter too). The modal values are what the words read so
// far leave in force: the last X, Y, Z, A, B and F texts, and whether the last
// G word was a linear feed move. Numbers are read and written in the C
// conventions whatever the locale: decimal only, "." as the point.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The letters of a scan, all different, with the place of each in the list
// (from 1; 0 for other characters), made once.
struct ScanLetters {
    uint8_t place[256] = {};
    constexpr ScanLetters(std::string_view l) {
        for (std::size_t i = 0; i < l.size(); i++)
            place[static_cast<unsigned char>(l[i])] = static_cast<uint8_t>(i + 1);
    }
};

// The address scanner. Walks word with a position p from 0: for each letter
// of letters in order, when the character at p is that letter its value is
// taken and found(letter, text) called; then p skips one character, and all
// this repeats while p is inside the word. A value is, for G, the letter
// itself, for other letters the character after the letter whatever it is;
// then the characters below ':' that follow. So Y2X1 with "XY" finds Y only,
// XY5 finds X with the text "Y5", and a letter at the end of the word has an
// empty text.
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

// Whether the text of a G address is a linear feed move: G1 and the
// exact-stop forms G9 and G09.
bool linear_move(std::string_view g);

// The modal values: the axes X Y Z A B (slots 0..4) and the feed F (slot 5)
// as texts, and whether the feed moves are linear.
struct Modal {
    static constexpr int axes = 5, feed = 5;
    static constexpr char letter[6] = {'X', 'Y', 'Z', 'A', 'B', 'F'};
    std::string value[6];
    bool linear = false;

    // What a word leaves in force, scanned with the letters "GXYZABF".
    void take(std::string_view word);
};

// The slot of an axis letter X Y Z A B (0..4), -1 for any other character.
int axis_slot(char letter);

// ---- The block reader

constexpr std::size_t block_limit = 1000; // characters of the longest block

// The bytes of a program: read returns how many it put into buf (at most n),
// 0 at the end, -1 with errno set for a read error. rewind starts the bytes
// again from the first, when the source can (false otherwise).
// A source whose size is known may also be read at any offset, from several
// threads at once, without moving where read goes on.
struct TextSource {
    virtual ~TextSource() = default;
    virtual std::ptrdiff_t read(char *buf, std::size_t n) = 0;
    virtual bool rewind() { return false; }
    // The bytes it holds now (it may still grow or shrink); -1 when it
    // cannot be read at an offset.
    virtual int64_t size() const { return -1; }
    // As read, but from byte at on.
    virtual std::ptrdiff_t read_at(char *, std::size_t, uint64_t) {
        errno = ESPIPE;
        return -1;
    }
};

// A source over a regular file's descriptor, read from its start with
// pread (never closed here).
struct FdSource : TextSource {
    explicit FdSource(int f) : fd(f) {}
    int fd;
    off_t at = 0;
    std::ptrdiff_t read(char *buf, std::size_t n) override;
    bool rewind() override {
        at = 0;
        return true;
    }
    int64_t size() const override;
    std::ptrdiff_t read_at(char *buf, std::size_t n, uint64_t from) override;
};

// A source over bytes in memory, at most `most` bytes a read (so that the
// reads may end anywhere in the text).
struct MemorySource : TextSource {
    explicit MemorySource(std::string_view t, std::size_t most = SIZE_MAX)
        : all(t), text(t), most(most) {}
    std::string_view all, text; // everything, what is still to be read
    std::size_t most;
    std::ptrdiff_t read(char *buf, std::size_t n) override;
    bool rewind() override {
        text = all;
        return true;
    }
    int64_t size() const override { return static_cast<int64_t>(all.size()); }
    std::ptrdiff_t read_at(char *buf, std::size_t n, uint64_t from) override;
};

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
    BlockReader(const BlockReader &) = delete;
    BlockReader &operator=(const BlockReader &) = delete;

    // The next blocks, at least one, into *out; their views stay valid until
    // the next call. 0 at the end of the data: the end of the source, 0x1A,
    // a read error (failed), or a block longer than block_limit (too_long).
    std::size_t next(const Block *&out);

    bool failed = false; // a read error ended the data (errno in err)
    int err = 0;
    uint64_t too_long = 0; // the line of a block longer than block_limit; it ended the data
    uint64_t joined = 0;   // the first line whose words were joined into one block; 0: none yet

  private:
    TextSource &in;
    std::unique_ptr<char[]> buf; // the piece, then bytes that end no line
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
    bool split(const char *b, std::size_t ls, std::size_t end);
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

// How a line's words are joined: by the fastest way this processor has,
// chosen at start. The ways it has, fastest first, and the choice of one of
// them (false for a way it lacks; not while blocks are being read), so that
// tests may try each.
std::vector<const char *> joining_ways();
bool use_joining(std::string_view way);

// The line of the first block longer than block_limit, 0 when there is
// none; reads the whole source and leaves it rewound. A read error gives 0
// with *err set (else *err is 0). A source of known size is looked through
// by `readers` threads side by side, each a slice of it (0: as many as
// its size and the processors make worth it).
uint64_t first_long_block(TextSource &in, int *err, unsigned readers = 0);
