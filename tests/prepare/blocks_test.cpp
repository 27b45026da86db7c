// The block reader against the plain model of the rule, wherever the reads
// of the input end: the same blocks, CR LF flags that tell the truth, the
// first joined line, and the line of a block too long.
#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "prep_fixture.h"
#include "prepare/block_reader.h"
#include "prepare/text_check.h"

using namespace prep_test;

namespace {

struct Read {
    Words blocks;
    uint64_t joined = 0, too_long = 0;
    bool failed = false;
};

Read read_blocks(TextSource &in) {
    Read r;
    BlockReader reader(in);
    const Block *b;
    while (std::size_t k = reader.next(b)) {
        for (std::size_t i = 0; i < k; i++) {
            r.blocks.emplace_back(b[i].text);
            // A block that says CR LF follows it has them after it in memory.
            if (b[i].crlf) {
                EXPECT_EQ(std::string(b[i].text.data() + b[i].text.size(), 2), "\r\n");
            }
        }
    }
    r.joined = reader.joined;
    r.too_long = reader.too_long;
    r.failed = reader.failed;
    return r;
}

// The line (from 1) of the first block longer than block_limit, by the model.
uint64_t model_long_line(const std::string &text) {
    std::string t = text.substr(0, text.find('\x1A'));
    uint64_t line = 1;
    for (std::size_t i = 0; i < t.size(); line++) {
        std::size_t e = t.find('\n', i);
        if (e == std::string::npos) e = t.size();
        for (const std::string &b : model_blocks(t.substr(i, e - i)))
            if (b.size() > block_limit) return line;
        i = e + 1;
    }
    return 0;
}

std::vector<std::string> texts() {
    const std::size_t p = BlockReader::piece;
    std::string numbered; // 300 numbered blocks on one line: 1400 bytes
    for (int k = 1; k <= 300; k++)
        numbered += "N" + std::to_string(k) + " ";
    std::vector<std::string> t = {
        "",
        "\r\n\r\n",
        "N1G1X1\r\nN2X2\r\n",
        "N1G1X1\nN2X2",
        "N10 G90 G21 G17\r\nN20 T1 M6\r\n\r\n(A COMMENT)\r\n",
        "N1 N2\tN3\r\nN4 X5\r\n",
        "X1\rY2\r\n\r\r\nZ3\r\r\n",
        "A\x1A"
        "B\r\n",
        "A \x1A B",
        std::string("N1\0X\r\n", 6) + "\x01\x02\r\n",
        "\v\f\t N1 \r\n",
        // A CR as the last byte of 64, its LF the first of the next 64.
        std::string(63, 'A') + "\r\n" + std::string(62, 'B') + "\r\nC\r\n",
        std::string(63, 'A') + " \r\n" + std::string(62, 'B') + "\r\r\nC",
        // Joined lines whose words, white space and ends meet the 64-byte steps.
        std::string(31, 'A') + " " + std::string(32, 'B') + "\r\n" + std::string(64, 'C') +
            " \r\n" + " " + std::string(127, 'D') + "\r\n",
        std::string(64, 'E') + "\t" + std::string(63, 'F') + "\r\n" + "N1 " + std::string(61, 'G') +
            "\r\n",
        numbered + "\r\nN9 G1\r\n",
        numbered + "X1\r\n",
        "N1 N2 " + std::string(1001, 'N') + "\r\n",
        "N1G1X" + std::string(995, '1') + "\r\n" + "N2G1X" + std::string(996, '1') + "\r\n",
        std::string(3000, ' ') + "X1 Y2" + std::string(3000, '\t') + "\r\n",
        // Lines of gaps only, short and longer than a step.
        " \t\v\f \r\n" + std::string(70, ' ') + "\r\n\t\n",
        // Lines whose first words are numbered blocks but not all of them,
        // and numbered words apart by more than a step.
        "N1 N2 X3\r\nN1 N2 N\r\nN1 Na\r\nNX N1\r\nN1\tN2\vN3\fN4\r\n",
        "N1" + std::string(62, ' ') + "N2\r\n" + "N3" + std::string(125, '\t') + "N4 N5\r\n" +
            "N1" + std::string(70, ' ') + "N2\r\n" + std::string(70, '\t') + "N3 N4\r\n" + "N5 " +
            std::string(70, '\f') + "X6\r\n",
    };
    // Words, white space and numbered blocks at every place of the first
    // 8-, 16- and 64-byte groups of a line: each length of a line made of
    // words of 1 to 9 bytes between runs of one to three gap bytes.
    const std::string words = "N1 G\t\tX12 \v\fY-3.25 \tN7 N88\fZ \t\vF1234 ";
    std::string cycled;
    for (std::size_t n = 1; n <= 140; n++) {
        std::string line;
        for (std::size_t i = 0; i < n; i++)
            line += words[(i + n) % words.size()];
        cycled += line + (n % 2 ? "\r\n" : "\n");
    }
    t.push_back(cycled);
    // Lines, their CR and their LF at the last and first bytes of a piece,
    // and lines of every kind running across pieces.
    for (std::size_t at : {p - 2, p - 1, p, p + 1}) {
        std::string lines;
        while (lines.size() + 20 < at)
            lines += "N" + std::to_string(lines.size()) + "X1\r\n";
        lines += std::string(at - lines.size(), 'A');
        t.push_back(lines + "\r\nB");
        t.push_back(lines + "\rC\r\n");
        t.push_back(lines.substr(0, at - 4) + "N1 N2\r\nN3 X4");
        t.push_back(lines.substr(0, at - 2) + " " + numbered + "\r\nQ");
        t.push_back(lines.substr(0, at - 300) + numbered + numbered + "\r\n");
    }
    t.push_back("N1\r\n" + std::string(2 * p + 5, 'L') + "\r\nN2");
    return t;
}

// The blocks of every text against the model, wherever the reads end.
TEST(Blocks, TheBlocksOfTheRuleWhereverTheReadsEnd) {
    for (const std::string &text : texts()) {
        SCOPED_TRACE(text.substr(0, 60));
        uint64_t long_line = model_long_line(text);
        Words want = model_blocks(text);
        for (std::size_t most : {std::size_t(SIZE_MAX), std::size_t(1), std::size_t(7),
                                 std::size_t(64), BlockReader::piece - 1}) {
            SCOPED_TRACE(most);
            MemorySource in(text, most);
            Read r = read_blocks(in);
            EXPECT_FALSE(r.failed);
            EXPECT_EQ(r.too_long, long_line);
            if (long_line) {
                // Stopped at the line: the blocks of the lines before it are
                // all there (and numbered blocks of that line may be).
                std::size_t start = 0;
                for (uint64_t l = 1; l < long_line; l++)
                    start = text.find('\n', start) + 1;
                Words before = model_blocks(text.substr(0, start));
                ASSERT_GE(r.blocks.size(), before.size());
                EXPECT_TRUE(std::equal(before.begin(), before.end(), r.blocks.begin()));
            } else {
                EXPECT_EQ(r.blocks, want);
            }
        }
    }
}

TEST(Blocks, PlainLinesStandAsTheyAreAndTheFirstJoinedLineIsTold) {
    MemorySource in("N1G1X1\r\nN2X2\r\nN3 X3\r\nN4 N5\r\nN6 Y6\r\n");
    BlockReader reader(in);
    const Block *b;
    ASSERT_EQ(reader.next(b), 6u);
    EXPECT_TRUE(b[0].crlf && b[1].crlf);
    EXPECT_EQ(b[2].text, "N3X3");
    EXPECT_EQ(reader.joined, 3u);
    EXPECT_EQ(reader.next(b), 0u);
    EXPECT_EQ(reader.joined, 3u);
    // Numbered blocks on a line, blank lines and white space at the ends join nothing.
    MemorySource none("N1 N2\r\n\r\n  N3\t\r\nN4\n");
    BlockReader quiet(none);
    while (quiet.next(b)) {
    }
    EXPECT_EQ(quiet.joined, 0u);
    // A second word that begins a step of 64 bytes is a word all the same.
    const std::string two = "N1\r\nX1" + std::string(62, ' ') + "Y2\r\n";
    MemorySource apart(two);
    BlockReader told(apart);
    while (told.next(b)) {
    }
    EXPECT_EQ(told.joined, 2u);
}

// What the reader gives and what the check found, read through a checked
// source.
struct CheckedRead {
    std::vector<std::pair<std::string, bool>> blocks; // text and CR LF
    uint64_t joined = 0, too_long = 0;
    bool crlf = false, lf = false, cr = false;
    uint64_t line_ends = 0, lone_crs = 0, bad_line = 0;
    unsigned char bad_byte = 0;
    bool operator==(const CheckedRead &o) const {
        // The count of line ends is no matter once a block too long stopped the reading.
        return blocks == o.blocks && joined == o.joined && too_long == o.too_long &&
               crlf == o.crlf && lf == o.lf && cr == o.cr &&
               (too_long || line_ends == o.line_ends) && lone_crs == o.lone_crs &&
               bad_line == o.bad_line && bad_byte == o.bad_byte;
    }
};

// By the reader's own check (fused), or through the check's reads.
CheckedRead read_checked(const std::string &text, std::size_t most, bool refuse, bool fused) {
    MemorySource in(text, most);
    CheckedSource checked(in, refuse);
    CheckedRead r;
    auto take = [&](BlockReader &reader) {
        const Block *b;
        while (std::size_t k = reader.next(b))
            for (std::size_t i = 0; i < k; i++)
                r.blocks.emplace_back(std::string(b[i].text), b[i].crlf);
        r.joined = reader.joined;
        r.too_long = reader.too_long;
    };
    if (fused) {
        BlockReader reader(checked);
        take(reader);
    } else {
        BlockReader reader(static_cast<TextSource &>(checked));
        take(reader);
    }
    r.crlf = checked.ends.crlf;
    r.lf = checked.ends.lf;
    r.cr = checked.ends.cr;
    r.line_ends = checked.line_ends;
    r.lone_crs = checked.lone_crs;
    r.bad_line = checked.bad_line;
    r.bad_byte = checked.bad_byte;
    return r;
}

// The reader's own byte check passes, refuses and mends what the check's
// reads do, with the same line ends and lines, wherever the reads end:
// random texts thick with line ends, controls, DEL and 0x1A, and the
// texts above.
TEST(Blocks, TheReadersOwnCheckIsTheCheck) {
    std::vector<std::string> all = texts();
    const std::string bits[] = {"N1",
                                "X-2.5",
                                " ",
                                "\t",
                                "\r",
                                "\n",
                                "\r\n",
                                "\r\r\n",
                                std::string(1, '\0'),
                                "\x01",
                                "\x7F",
                                "\x1A",
                                "\x8D",
                                std::string(61, 'A'),
                                std::string(70, ' ')};
    std::mt19937 rng(27);
    for (int k = 0; k < 400; k++) {
        std::string t;
        std::size_t n = rng() % 40;
        // Mostly plain lines, so that the odd bytes stand far apart too.
        for (std::size_t i = 0; i < n; i++)
            t += rng() % 3 ? std::string("N10G1X5 Y6\r\n")
                           : bits[rng() % (sizeof bits / sizeof bits[0])];
        all.push_back(t);
    }
    for (const std::string &text : all)
        for (bool refuse : {true, false})
            for (std::size_t most :
                 {std::size_t(SIZE_MAX), std::size_t(1), std::size_t(7), std::size_t(64)}) {
                SCOPED_TRACE(::testing::PrintToString(text.substr(0, 80)) + " refuse " +
                             std::to_string(refuse) + " most " + std::to_string(most));
                EXPECT_TRUE(read_checked(text, most, refuse, true) ==
                            read_checked(text, most, refuse, false));
            }
}

// Fails with EIO once `good` bytes are read.
struct FailingSource : TextSource {
    std::string text;
    std::size_t good, at = 0;
    FailingSource(std::string t, std::size_t g) : text(std::move(t)), good(g) {}
    Result<std::size_t> read(char *buf, std::size_t n) override {
        if (at >= good) return error_of("read", "", EIO);
        std::size_t k = std::min(n, good - at);
        text.copy(buf, k, at);
        at += k;
        return k;
    }
};

TEST(Blocks, AReadErrorEndsTheDataAfterTheBlocksBeforeIt) {
    FailingSource in("N1\r\nN2\r\nN3\r\n", 8);
    Read r = read_blocks(in);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.blocks, (Words{"N1", "N2"}));
    // Nor is there a digest of bytes never read.
    FailingSource again("N1\r\nN2\r\nN3\r\n", 8);
    DigestSource d(again);
    read_blocks(d);
    EXPECT_EQ(d.finish().hex, "");
}

TEST(Blocks, TheDigestIsOfEveryByteWhereverTheBlocksEnd) {
    const std::string long_block = "N2X" + std::string(block_limit, '1');
    for (const std::string &text :
         {std::string(), std::string("N1\r\nN2\n"), std::string("N1\r\n\x1AN2\r\nN3\n"),
          "N1\n" + long_block + "\nN3\n"}) {
        for (std::size_t most : {std::size_t(SIZE_MAX), std::size_t(3)}) {
            MemorySource in(text, most);
            DigestSource d(in);
            read_blocks(d);
            InputDigest got = d.finish();
            EXPECT_EQ(got.hex, sha256_hex(text));
            EXPECT_EQ(got.bytes, static_cast<long long>(text.size()));
            EXPECT_EQ(got.lines, std::count(text.begin(), text.end(), '\n'));
        }
    }
}

} // namespace
