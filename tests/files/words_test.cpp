// The batched word reader: the same words as DosReader whatever the batch
// size and wherever the blocks end, which words stand with their CR LF, and
// read errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/files.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// Texts with every kind of word end, at the start, the middle and the end of
// blocks: separators of each kind and in runs, CR inside words and before
// other white space, 0x1A, NUL and other low bytes inside words.
std::vector<std::string> texts() {
    std::string nul(1, '\0');
    std::vector<std::string> t = {
        "",
        " \r\n\t\v\f",
        "N1",
        "N1\r\nN2\r\n",
        "N1\r\n\r\nN2\r\r\nN3 \r\nN4\r \nN5\n\rN6\r",
        "N1 N2\tN3\vN4\fN5\nN6",
        "A\rB\r\rC \rD\r\r",
        "N1" + nul + "G1\x01X\x1F\r\nY" + nul + "\r\n" + nul,
        "N1\r\nN2\x1AN3\r\n",
        "N1\r\n\x1A\r\nN2",
        "\x1A",
        std::string(200, 'W') + "\r\n" + std::string(63, 'x') + "\r\n" + std::string(64, 'y'),
        // A CR as the last byte of 64, its LF the first of the next 64.
        std::string(63, 'A') + "\r\n" + std::string(62, 'B') + "\r\nC\r\n",
    };
    // Words, their CR and their LF at the last and first bytes of the 64 KiB
    // blocks, and a word running over two whole blocks.
    const std::size_t b = DosWords::block;
    for (std::size_t at : {b - 2, b - 1, b, b + 1}) {
        t.push_back(std::string(at, 'A') + "\r\nB");
        t.push_back(std::string(at, 'A') + "\rC\r\n");
        t.push_back(std::string(at, ' ') + "AB\r\nC");
    }
    t.push_back("N1 " + std::string(2 * b + 5, 'L') + "\r\nN2");
    return t;
}

// The words by the reader of single words.
Words by_reader(const std::string &content) {
    write_file("w.txt", content);
    FILE *f = dos_open("w.txt", "r");
    EXPECT_NE(f, nullptr);
    DosReader r{f};
    Words v;
    std::string w;
    while (r.word(w))
        v.push_back(w);
    fclose(f);
    return v;
}

// The words by DosWords over in, max at a time; each word that says it
// stands with its CR LF checked to do so.
Words by_batches(DosWords &in, std::size_t max) {
    Words v;
    std::vector<DosWord> batch(max);
    while (std::size_t n = in.next(batch.data(), max)) {
        EXPECT_LE(n, max);
        for (std::size_t i = 0; i < n; i++) {
            const DosWord &w = batch[i];
            EXPECT_FALSE(w.text.empty());
            if (w.crlf) {
                EXPECT_EQ(std::memcmp(w.text.data() + w.text.size(), "\r\n", 2), 0);
            }
            v.emplace_back(w.text);
        }
    }
    return v;
}

// A source handing out the text in blocks of `step` bytes, then errno_at_end
// (0: the end of the data).
struct Pieces {
    std::string text;
    std::size_t step, at = 0;
    int errno_at_end = 0;
    std::vector<char> block = std::vector<char>(DosWords::block + DosWords::pad);

    static char *next(void *p, char *, std::ptrdiff_t &len) {
        auto *s = static_cast<Pieces *>(p);
        std::size_t k = std::min(s->step, s->text.size() - s->at);
        if (k == 0) {
            len = s->errno_at_end ? -1 : 0;
            errno = s->errno_at_end;
            return s->block.data();
        }
        std::fill(s->block.begin(), s->block.end(), '?'); // the last block's bytes are gone
        std::memcpy(s->block.data(), s->text.data() + s->at, k);
        s->at += k;
        len = static_cast<std::ptrdiff_t>(k);
        return s->block.data();
    }
};

class WordBatches : public ::testing::Test {
  protected:
    ScratchCwd cwd{"nclnk-words"};
};

TEST_F(WordBatches, TheWordsOfTheReaderInBatchesOfAnySize) {
    for (const std::string &t : texts()) {
        Words expect = by_reader(t);
        for (std::size_t max : {1, 2, 7, 1024}) {
            SCOPED_TRACE("text of " + std::to_string(t.size()) + " bytes, batches of " +
                         std::to_string(max));
            int fd = open("w.txt", O_RDONLY);
            ASSERT_GE(fd, 0);
            DosWords in(fd);
            EXPECT_EQ(by_batches(in, max), expect);
            EXPECT_TRUE(in.ended);
            EXPECT_FALSE(in.failed());
            EXPECT_EQ(in.next(nullptr, 0), 0u);
            close(fd);
        }
    }
}

TEST_F(WordBatches, TheWordsWhereverTheBlocksEnd) {
    for (const std::string &t : texts()) {
        if (t.size() > 4096) continue; // the long texts cross their blocks above
        Words expect = by_reader(t);
        for (std::size_t step : {1, 2, 3, 5, 64, 65}) {
            for (std::size_t max : {1, 3, 1024}) {
                SCOPED_TRACE("text \"" + t.substr(0, 40) + "\", blocks of " + std::to_string(step) +
                             ", batches of " + std::to_string(max));
                Pieces p{t, step};
                DosWords in;
                in.source = Pieces::next;
                in.source_ctx = &p;
                EXPECT_EQ(by_batches(in, max), expect);
                EXPECT_FALSE(in.failed());
            }
        }
    }
}

TEST_F(WordBatches, OnlyAWordWithItsOwnCrLfInTheSameBlockStandsWithIt) {
    std::string t = "A\r\nB C\r\n\r\nD\nE\r\r\nF\r\nG ";
    write_file("w.txt", t);
    int fd = open("w.txt", O_RDONLY);
    ASSERT_GE(fd, 0);
    DosWords in(fd);
    DosWord w[16];
    ASSERT_EQ(in.next(w, 16), 7u);
    const char *crlf = "ABCDEFG";
    bool stands[7] = {true, false, true, false, false, true, false};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(w[i].text, std::string(1, crlf[i]));
        EXPECT_EQ(w[i].crlf, stands[i]) << crlf[i];
    }
    close(fd);

    // A CR LF split by the end of a block: the word is whole, its CR LF not beside it.
    Pieces p{"AB\r\nC", 3};
    DosWords split;
    split.source = Pieces::next;
    split.source_ctx = &p;
    ASSERT_EQ(split.next(w, 16), 1u);
    EXPECT_EQ(w[0].text, "AB");
    EXPECT_FALSE(w[0].crlf);
}

TEST_F(WordBatches, AReadErrorEndsTheDataAfterTheWordsBeforeIt) {
    fs::create_directory("d");
    int fd = open("d", O_RDONLY);
    ASSERT_GE(fd, 0);
    DosWords dir(fd);
    DosWord w[4];
    EXPECT_EQ(dir.next(w, 4), 0u);
    EXPECT_TRUE(dir.failed());
    EXPECT_EQ(dir.error.err, EISDIR);
    close(fd);

    // The word running into the failed read ends there, as at the end of the file.
    Pieces p{"N1 N2\r\nN3", 4};
    p.errno_at_end = EIO;
    DosWords in;
    in.source = Pieces::next;
    in.source_ctx = &p;
    EXPECT_EQ(by_batches(in, 8), (Words{"N1", "N2", "N3"}));
    EXPECT_TRUE(in.failed());
    EXPECT_EQ(in.error.err, EIO);
    EXPECT_EQ(in.error.what, "read");

    DosWords none; // no descriptor: no data, no failure
    EXPECT_EQ(none.next(w, 4), 0u);
    EXPECT_FALSE(none.failed());
}

} // namespace
