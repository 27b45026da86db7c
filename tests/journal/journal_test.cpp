// The transfer journal: its digest, CSV and file functions on their own, then
// every kind of event as the program writes it against the controller
// emulator on the virtual clock, with a fixed wall clock and time zone.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/cmdline.h"
#include "journal/journal.h"
#include "link/line.h"
#include "ops/ctrl.h"
#include "platform/cp866.h"
#include "platform/digest.h"
#include "port/uart.h"
#include "prepare/prepare.h"
#include "process/process.h"
#include "screen/windows.h"
#include "shell/shell.h"
#include "sim/sim.h"
#include "support/app_fixture.h"
#include "support/failure.h"
#include "support/fake.h"
#include "support/line_pty.h"
#include "support/scratch.h"
#include "support/sim_line.h"
#include "window/twindowl.h"

using namespace ctrl;

namespace {

namespace fs = std::filesystem;

// ---- Digest -------------------------------------------------------------------

TEST(Sha256, TestVectorsOfTheStandard) {
    // The lengths matter to the padding: SHA-256 appends one byte and an eight-byte length to fill
    // blocks of 64. The texts of 0 and 3 bytes pad within one block. The one of 56 bytes needs 56
    // + 9 = 65, so its length spills into a second block. The last, of 112 bytes, ends in its
    // second block.
    struct Case {
        std::string in, hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sha256_hex(c.in), c.hex) << c.in;
}

TEST(Sha256, AMillionAsTakenInUnevenPiecesAcrossBlockEdges) {
    std::string a(1000000, 'a');
    Sha256 s;
    std::size_t at = 0, step = 1;
    while (at < a.size()) {
        // The last piece is trimmed to what is left, so that exactly 1000000 bytes are added
        // whatever the steps sum to.
        std::size_t n = std::min(step, a.size() - at);
        s.add(a.data() + at, n);
        at += n;
        // The steps run 1, 8, 57, 7, 50, 89 and so on, from 1 to at most 131. The third piece
        // already crosses a block edge (1 + 8 + 57 = 66 against 64), and pieces longer than 64
        // reach past a whole block in one call.
        step = step * 7 % 131 + 1;
    }
    EXPECT_EQ(s.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, FileDigestSizeAndLines) {
    ScratchCwd cwd{"nclnk-sha"};
    // Ten bytes with two line ends: the digest counts lines by their ends, so the unended N3 adds
    // to the bytes but not to the lines.
    write_file("t", "N1\r\nN2\r\nN3");
    Result<InputDigest> d = sha256_file("t");
    ASSERT_TRUE(succeeded(d));
    EXPECT_EQ(d->hex, sha256_hex("N1\r\nN2\r\nN3"));
    EXPECT_EQ(d->bytes, 10);
    EXPECT_EQ(d->lines, 2);
    fs::create_directory("d");
    EXPECT_EQ(failure(sha256_file("d")).reason, "not a regular file");
    // A plain blocking open of a FIFO without a writer waits for one. No alarm guards this test,
    // so a digest that opened it that way would hang here instead of failing.
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    EXPECT_EQ(failure(sha256_file("fifo")).reason, "not a regular file") << "and no wait";
    EXPECT_EQ(failure(sha256_file("missing")).err, ENOENT);
}

// ---- CSV ------------------------------------------------------------------------

TEST(Csv, FieldsQuotedOnlyWhenTheyMustBe) {
    // Two independent steps show in the results. A leading ' is a mark against formulas and needs
    // no quotes by itself (+1 becomes '+1). Quotes come with a comma, a quote, a CR or an LF, and
    // then inner quotes are doubled. =HYPERLINK("x") takes both. The mark depends on the first
    // character, so a=1 and the escaped \xFF= go without it. A backslash is escaped only before x
    // and two hex digits: \x4 stays, \x41 becomes \x5Cx41.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"MP0", "MP0"},
        {"часть 2 из 3", "часть 2 из 3"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"a,\"\n", "\"a,\"\"\n\""},
        // A spreadsheet's formula starts: a ' before them, and before a ' of
        // the text's own so that reading back is exact.
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"'x", "''x"},
        {"a=1", "a=1"},
        {"2026-12-24T12:00:00+00:00", "2026-12-24T12:00:00+00:00"},
        // Bytes that are not UTF-8 as \xHH, a backslash that would read as one too.
        {"a\xFF\xFE"
         "b",
         "a\\xFF\\xFEb"},
        {"\xD0", "\\xD0"},                   // a character cut short
        {"\xC0\xAF", "\\xC0\\xAF"},          // an overlong form
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"}, // a surrogate
        {"\\x41", "\\x5Cx41"},
        {"\\y \\x4", "\\y \\x4"},
        {"\xFF=", "\\xFF="},
        {"ж\xF0\x9F\x99\x82", "ж\xF0\x9F\x99\x82"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(csv_field(c.in), c.out) << c.in;
    // The empty last field still has its comma before it, so the number of fields can be read back
    // from the line.
    EXPECT_EQ(csv_record({"a", "b,c", ""}), "a,\"b,c\",\r\n");
}

TEST(Csv, SplitTakesBackWhatWasWrittenAndRefusesTornLines) {
    // The fields that stress the way back: separators, quotes and line breaks inside a field,
    // spaces at its edges, an empty one, and two that the writer marks with a '.
    std::vector<std::string> f = {"x,\"y\"", "", "ж", " sp ", ",", "\"", "=1", "'", "a\r\nb", "\n"};
    std::vector<std::string> back;
    ASSERT_TRUE(csv_split(csv_record(f), &back));
    // Taking off the writer's ' is a step of its own after the split: "=1" is written as '=1, and
    // csv_value makes it =1 again.
    for (std::string &v : back)
        v = csv_value(v);
    EXPECT_EQ(back, f);
    // Two kinds of torn line: a quote that is not closed, and text following a closing quote.
    EXPECT_FALSE(csv_split("a,\"open", &back));
    EXPECT_FALSE(csv_split("a,\"x\"y", &back));
    ASSERT_TRUE(csv_split(",", &back));
    EXPECT_EQ(back, (std::vector<std::string>{"", ""}));
    // The mark goes only where the writer would have put it, before a formula start or another '.
    // The writer leaves x bare and turns 'x into ''x, so a field 'x cannot be its work and is kept
    // as it stands.
    EXPECT_EQ(csv_value("'=1"), "=1");
    EXPECT_EQ(csv_value("''x"), "'x");
    EXPECT_EQ(csv_value("'x"), "'x") << "a ' the writer did not add stays";
}

// ---- Time -----------------------------------------------------------------------

class Zone : public ::testing::Test {
  protected:
    std::string old;
    // Tells an unset TZ from one set to an empty text, since the two are put back differently.
    bool had = false;
    void SetUp() override {
        // The text is copied because a later setenv may invalidate the pointer getenv returned.
        if (const char *t = getenv("TZ")) old = t, had = true;
    }
    void TearDown() override {
        if (had)
            setenv("TZ", old.c_str(), 1);
        else
            unsetenv("TZ");
        // A changed TZ is sure to reach the C library's conversions only through tzset, so each
        // change here is followed by it.
        tzset();
    }
    static void zone(const char *tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
};

constexpr int64_t NOON_UTC = 1798113600000; // 2026-12-24T12:00:00Z

TEST_F(Zone, LocalTimeWithSecondsAndTheOffset) {
    // The sign in a POSIX TZ is the reverse of the printed offset: MSK-3 lies east and prints
    // +03:00, XST+5:30 lies west and turns 12:00 into 06:30. The 59999 ms added to the second case
    // are cut to 59 seconds, not rounded up to the next minute.
    struct Case {
        const char *tz;
        int64_t ms;
        std::string text;
    } cases[] = {
        {"UTC0", NOON_UTC, "2026-12-24T12:00:00+00:00"},
        {"MSK-3", NOON_UTC + 59999, "2026-12-24T15:00:59+03:00"},
        {"XST+5:30", NOON_UTC, "2026-12-24T06:30:00-05:30"},
    };
    for (const Case &c : cases) {
        zone(c.tz);
        EXPECT_EQ(journal_time_text(c.ms), c.text) << c.tz;
    }
}

// ---- The file -------------------------------------------------------------------

std::vector<std::string> file_lines(const std::string &path = JOURNAL_FILE) {
    std::vector<std::string> out;
    std::string all = read_file(path), line;
    std::size_t at = 0, nl;
    while ((nl = all.find("\r\n", at)) != std::string::npos) {
        out.push_back(all.substr(at, nl - at));
        at = nl + 2;
    }
    // A rest without its CR LF is marked, so that a comparison with whole lines fails on a torn
    // end instead of overlooking it.
    if (at < all.size()) out.push_back(all.substr(at) + "<unended>");
    return out;
}

const std::string HEADER =
    "time,event,port,device,controller_file,disk_file,bytes,lines,sha256,result,detail,seconds";

// The caller hands over a finished line with its CR LF. The header comes from journal_append
// itself, at the first call, when the file is not there yet.
TEST(JournalFile, CreatedWithItsHeaderThenOnlyAppendedTo) {
    ScratchCwd cwd{"nclnk-jfile"};
    ASSERT_TRUE(succeeded(journal_append(JOURNAL_FILE, "a\r\n")));
    ASSERT_TRUE(succeeded(journal_append(JOURNAL_FILE, "b\r\n")));
    EXPECT_EQ(file_lines(), (std::vector<std::string>{HEADER, "a", "b"}));
}

// A complete record with a constant time, told apart by its name: P and the number in column 4.
// The detail, in column 10, carries whatever quoting a test needs.
std::string event_line(int i, const std::string &detail = "") {
    JournalRow r;
    r.event = "send";
    r.controller_file = "P" + std::to_string(i);
    r.result = "ok";
    r.detail = detail;
    return journal_line("2026-12-24T12:00:00+00:00", r);
}

TEST(JournalFile, ARecordLeftTornIsEndedBeforeTheNextOne) {
    const std::string t = "2026-12-24T12:00:00+00:00";
    // The mending depends on whether the tear lies inside quotes. After ,send,"a,b one quote is
    // open, so a quote and CR LF are added; after ,sta just CR LF. Were the quote left open, the
    // next record would be read as more of that field. The torn bytes themselves are kept.
    struct Case {
        const char *what;
        std::string torn, mended; // what the crash left; what it becomes
    } cases[] = {
        {"torn outside quotes", t + ",sta", t + ",sta\r\n"},
        {"torn inside a quoted field", t + ",send,\"a,b", t + ",send,\"a,b\"\r\n"},
        {"torn after a line break inside quotes", t + ",send,\"two\nli",
         t + ",send,\"two\nli\"\r\n"},
        {"torn in its time stamp", "2026-1", "2026-1\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchCwd cwd{"nclnk-jtorn"};
        // The record before the tear holds a line break and doubled quotes inside a quoted field,
        // so neither the last line break nor a lone quote is enough to tell where a record begins.
        const std::string before = HEADER + "\r\n" + event_line(1, "a\nb \"q\"");
        write_file(JOURNAL_FILE, before + c.torn);
        ASSERT_TRUE(succeeded(journal_append(JOURNAL_FILE, event_line(2))));
        EXPECT_EQ(read_file(JOURNAL_FILE), before + c.mended + event_line(2));
        Result<JournalRows> tail = journal_tail(JOURNAL_FILE, 5);
        ASSERT_TRUE(succeeded(tail));
        const JournalRows &rows = *tail;
        ASSERT_EQ(rows.size(), 2u) << "the torn record is skipped, the others read";
        EXPECT_EQ(rows[0][10], "a\nb \"q\"");
        EXPECT_EQ(rows[1][4], "P2");
    }
}

// A write limit (as a full disk) at the journal's first record: a journal
// that did not exist is not left behind empty or torn; one that did keeps
// every record it had.
TEST(JournalFile, AFirstRecordThatCannotBeWrittenLeavesNoJournal) {
    // The limits stop the writing at different points. The header with its CR LF is 89 + 2 = 91
    // bytes: a limit of 0 lets nothing through, 20 a piece of the header, and 91 the whole header
    // but no byte of the record.
    struct Case {
        const char *what;
        bool existed;
        rlim_t limit;
    } cases[] = {
        {"new, nothing fits", false, 0},
        {"new, part of the header fits", false, 20},
        {"new, the header fits but not the record", false, HEADER.size() + 2},
        {"existing, the record does not fit", true, HEADER.size() + 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchCwd cwd{"nclnk-jlimit"};
        if (c.existed) write_file(JOURNAL_FILE, HEADER + "\r\n");
        rlimit old_lim{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_lim), 0);
        // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
        // an error that journal_append can report.
        auto old_sig = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_lim;
        // Only the soft limit is lowered. The hard one stays, so the process may raise its limit
        // again afterwards.
        lim.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        Status appended = journal_append(JOURNAL_FILE, event_line(1));
        // Restored before any check runs: the limit holds for every regular file the process
        // writes, including the test's own output when that goes to a file.
        setrlimit(RLIMIT_FSIZE, &old_lim);
        std::signal(SIGXFSZ, old_sig);
        Error e = failure(appended);
        EXPECT_TRUE(e.err == EFBIG || e.err == ENOSPC) << e.text(); // ENOSPC: a short write
        if (c.existed)
            EXPECT_EQ(read_file(JOURNAL_FILE), HEADER + "\r\n");
        else
            EXPECT_FALSE(fs::exists(JOURNAL_FILE))
                << "left: " << read_file(JOURNAL_FILE).size() << " bytes";
    }
}

TEST(JournalFile, AFolderInItsPlaceIsAFailureWithItsReason) {
    ScratchCwd cwd{"nclnk-jdir"};
    fs::create_directory(JOURNAL_FILE);
    Error e = failure(journal_append(JOURNAL_FILE, "a\r\n"));
    // The error names the journal as its object, so a message made from it tells which file was
    // meant.
    EXPECT_EQ(e.object, JOURNAL_FILE);
    EXPECT_EQ(e.err, EISDIR);

    fs::remove(JOURNAL_FILE);
    ASSERT_EQ(mkfifo(JOURNAL_FILE, 0600), 0);
    e = failure(journal_append(JOURNAL_FILE, "a\r\n")); // a FIFO is refused, not written
    EXPECT_EQ(e.reason, "not a regular file");
    EXPECT_FALSE(journal_tail(JOURNAL_FILE, 5));
}

TEST(JournalFile, TwoProgramsAppendingAtOnceInterleaveWholeLines) {
    ScratchCwd cwd{"nclnk-jtwo"};
    const int per = 300;
    pid_t kids[2];
    for (int k = 0; k < 2; k++) {
        // Both children append to a file that does not exist at the start, so making the header is
        // part of the race as well as the records.
        kids[k] = fork();
        ASSERT_GE(kids[k], 0);
        if (kids[k] == 0) {
            // The two writers differ in letter and length, 200 times a and 350 times b. A line cut
            // by the other program then shows in its length or its letters.
            std::string pad(200 + 150 * k, static_cast<char>('a' + k));
            for (int i = 0; i < per; i++)
                if (!journal_append(JOURNAL_FILE, std::to_string(k) + "," + pad + "\r\n")) _exit(1);
            // _exit leaves the child without running destructors or exit handlers. A plain return
            // would let it go on through the test program and run the cleanup of the parent's
            // folder.
            _exit(0);
        }
    }
    // Both children must have ended before the file is read. Their exit status carries a failed
    // append back, as checks made inside a child would not reach the parent's result.
    for (pid_t p : kids) {
        int st = 0;
        waitpid(p, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    std::vector<std::string> lines = file_lines();
    // One header and 2 * 300 records, 601 lines: a second header or a lost record changes the
    // count.
    ASSERT_EQ(lines.size(), 1u + 2 * per);
    EXPECT_EQ(lines[0], HEADER);
    int count[2] = {0, 0};
    for (std::size_t i = 1; i < lines.size(); i++) {
        // The first character names the writer. It is checked to be 0 or 1 before it serves as an
        // index into count.
        int k = lines[i][0] - '0';
        ASSERT_TRUE(k == 0 || k == 1) << lines[i];
        EXPECT_EQ(lines[i],
                  std::to_string(k) + "," + std::string(200 + 150 * k, static_cast<char>('a' + k)));
        count[k]++;
    }
    EXPECT_EQ(count[0], per);
    EXPECT_EQ(count[1], per);
}

TEST(JournalFile, TailReadsTheLastEventsFromTheEndSkippingTornLines) {
    ScratchCwd cwd{"nclnk-jtail"};
    // The records run oldest first, P1 to P700, while the tail is gathered from the end of the
    // file and must still come back in this order.
    std::string all = HEADER + "\r\n";
    // Lines long enough that the file spans several read blocks.
    for (int i = 1; i <= 700; i++) {
        // Every tenth holds line breaks inside its quotes, one at a block's edge.
        std::string lines = i % 10 ? "" : "\r\nline\n\"two\"\n";
        all += event_line(i, std::string(150, 'x') + ", \"q\"" + lines);
        // A line of two fields between P699 and P700, so even a tail of three has to step over it:
        // the answer is P698, P699, P700, not two records and a torn one.
        if (i == 699) all += "2026-12-24T12:00:00+00:00,torn\r\n";
    }
    write_file(JOURNAL_FILE, all);
    Result<JournalRows> tail = journal_tail(JOURNAL_FILE, 3);
    ASSERT_TRUE(succeeded(tail));
    JournalRows rows = *tail;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][4], "P698");
    EXPECT_EQ(rows[1][4], "P699");
    EXPECT_EQ(rows[2][4], "P700");
    EXPECT_EQ(rows[2][10], std::string(150, 'x') + ", \"q\"\r\nline\n\"two\"\n");

    // Asking for more than there are gives the 700 there are, without the header and the torn line
    // among them.
    tail = journal_tail(JOURNAL_FILE, 1000);
    ASSERT_TRUE(succeeded(tail));
    rows = *tail;
    ASSERT_EQ(rows.size(), 700u);
    for (int i = 1; i <= 700; i++)
        ASSERT_EQ(rows[static_cast<std::size_t>(i - 1)][4], "P" + std::to_string(i));
    // P10 and P700 are both multiples of ten and so have the same detail with line breaks, one
    // read near the start of the file and one at its end.
    EXPECT_EQ(rows[9][10], rows[699][10]);

    // A journal with just its header is a success with no rows; a missing one is a failure with
    // ENOENT. Callers can tell the two apart.
    write_file(JOURNAL_FILE, HEADER + "\r\n");
    tail = journal_tail(JOURNAL_FILE, 5);
    ASSERT_TRUE(succeeded(tail));
    EXPECT_TRUE(tail->empty());
    fs::remove(JOURNAL_FILE);
    EXPECT_EQ(failure(journal_tail(JOURNAL_FILE, 5)).err, ENOENT);
}

TEST(JournalFile, TableAlignsInCharactersAndLeavesOutEmptyColumns) {
    // Columns that are empty in both rows vanish with their headings. The others are as wide as
    // their longest text plus two spaces: prepare has 7 characters, so send is followed by five
    // spaces. The last column is not padded.
    std::vector<std::string> a(JOURNAL_COLUMNS), b(JOURNAL_COLUMNS);
    a[0] = b[0] = "2026-12-24T12:00:00+00:00";
    a[1] = "send", b[1] = "prepare";
    a[9] = "ok", b[9] = "failed";
    a[10] = "часть 1", b[10] = "Файл не открыт";
    EXPECT_EQ(journal_table({a, b}),
              "time                       event    result  detail\n"
              "2026-12-24T12:00:00+00:00  send     ok      часть 1\n"
              "2026-12-24T12:00:00+00:00  prepare  failed  Файл не открыт\n");
}

// A name cannot drive the terminal the table is printed on, nor break its lines.
TEST(JournalFile, TableShowsControlCharactersAsEscapes) {
    std::vector<std::string> a(JOURNAL_COLUMNS);
    a[0] = "2026-12-24T12:00:00+00:00";
    // The text is split before 1mж because a hex escape takes every hex digit that follows, and
    // would swallow the 1. The bytes C2 9B are valid UTF-8 for a control character, so they are
    // escaped byte by byte, while ж, also two bytes, passes through.
    a[5] = "a\x1B[2Jb\nc\td\x7F\xC2\x9B"
           "1mж";
    EXPECT_EQ(journal_table({a}),
              "time                       disk_file\n"
              "2026-12-24T12:00:00+00:00  a\\x1B[2Jb\\x0Ac\\x09d\\x7F\\xC2\\x9B1mж\n");
}

TEST(JournalFile, PrintSaysWhenThereIsNoJournal) {
    ScratchCwd cwd{"nclnk-jprint"};
    std::ostringstream out, err;
    // The return value serves as an exit code: 1 with the words on err and nothing on out, so that
    // output read by another program stays empty.
    EXPECT_EQ(journal_print(20, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("no journal in this folder"), std::string::npos) << err.str();

    write_file(JOURNAL_FILE, HEADER + "\r\n" + event_line(1) + event_line(2) + event_line(3));
    out.str("");
    // Two are asked of three, so P1 is left out and the newer two are shown in the order they were
    // written.
    EXPECT_EQ(journal_print(2, out, err), 0);
    EXPECT_EQ(out.str(), "time                       event  controller_file  result\n"
                         "2026-12-24T12:00:00+00:00  send   P2               ok\n"
                         "2026-12-24T12:00:00+00:00  send   P3               ok\n");
}

TEST(JournalCmdline, CountOptionalAndChecked) {
    // In the expected values 20 is the count when none is given and -1 means that the option is
    // absent. The word after --journal is taken as its count only if it is one: --com1 leaves 20
    // and is read as an option itself. Zero, negative, empty and overflowing counts are errors,
    // and so is joining --journal with --prepare.
    struct Case {
        std::vector<const char *> args;
        int journal; // -2: an error
    } cases[] = {
        {{"--journal"}, 20},
        {{"--journal", "5"}, 5},
        {{"--journal=7"}, 7},
        {{"--journal", "--com1", "/dev/x"}, 20},
        {{"--journal", "x"}, -2}, // a stray argument
        {{"--journal=0"}, -2},
        {{"--journal=-3"}, -2},
        {{"--journal="}, -2},
        {{"--journal", "99999999999"}, -2},
        {{"--journal", "--prepare", "p", "--w", "1"}, -2},
        {{"--com1", "/dev/x"}, -1},
    };
    for (const Case &c : cases) {
        std::vector<const char *> argv = {"nclnk"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CmdLineResult r = parse_cmdline(static_cast<int>(argv.size()), argv.data(),
                                        [](const char *) { return nullptr; });
        std::string what = argv.size() > 1 ? argv[1] : "";
        if (c.journal == -2) {
            EXPECT_FALSE(r.ok) << what;
        } else {
            ASSERT_TRUE(r.ok) << what << ": " << r.error;
            EXPECT_EQ(r.opts.journal, c.journal) << what;
        }
    }
}

// ---- Events against the emulator ------------------------------------------------

constexpr int64_t BASE = NOON_UTC; // the wall clock at virtual time 0

using Row = std::vector<std::string>;
// Indices into a split row. Their order must be that of the names in HEADER, or the tests below
// compare the wrong fields.
enum { TIME, EVENT, PORT, DEVICE, CFILE, DFILE, BYTES, LINES, SHA, RESULT, DETAIL, SECONDS };

// Keys are scripted first, then a function of the program is called and consumes them while the
// emulator answers on the virtual clock. The journal it wrote is then read back from the test's
// own folder, so each test starts without one.
class Events : public Zone {
  protected:
    ScratchCwd cwd{"nclnk-jevents"};
    // Members are destroyed in the reverse of this order: the line goes before the emulator and
    // the environment it was made from.
    EmuEnv env;
    SimConfig cfg;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<EmuLine> line;

    void SetUp() override {
        // The old TZ must be saved before zone() overwrites it, or TearDown would put back UTC0.
        Zone::SetUp();
        zone("UTC0");
        app_reset();
        // Time stamps follow the virtual clock: at now_ms = 90500 the journal writes 12:01:30 on
        // the base day, however long the test really takes.
        wall_clock_set([this] { return BASE + env.now_ms; });
        ASSERT_TRUE(app_start());
    }
    void TearDown() override {
        app_reset();
        Zone::TearDown();
    }
    // The emulator keeps its files under cnc/ in the test's folder, with one folder for a device,
    // so a test can lay out or inspect cnc/MP1/PROG directly. A failed assertion in here leaves
    // this helper, not the test that called it.
    void emulator(long cycle_ms = -1, bool no_ack = false) {
        cfg.storage = "cnc";
        cfg.cycle_ms = cycle_ms;
        cfg.no_ack = no_ack;
        sim = std::make_unique<Sim>(cfg);
        Status st = sim->open();
        ASSERT_TRUE(st) << st.error().text();
        line = emu_com1(*sim, env);
    }

    // The journal's events, the header checked and left out.
    std::vector<Row> rows() {
        std::vector<std::string> lines = file_lines();
        std::vector<Row> out;
        EXPECT_FALSE(lines.empty());
        if (lines.empty()) return out;
        EXPECT_EQ(lines[0], HEADER);
        for (std::size_t i = 1; i < lines.size(); i++) {
            Row r;
            EXPECT_TRUE(csv_split(lines[i], &r)) << lines[i];
            EXPECT_EQ(r.size(), static_cast<std::size_t>(JOURNAL_COLUMNS)) << lines[i];
            // After a wrong field count the row is still brought to full length, so that indexing
            // it reports a difference instead of reading out of bounds.
            r.resize(JOURNAL_COLUMNS);
            out.push_back(r);
        }
        return out;
    }
    Row last() {
        std::vector<Row> r = rows();
        // Without events this gives a row of empty texts, which the callers can index like a real
        // one.
        return r.empty() ? Row(JOURNAL_COLUMNS) : r.back();
    }

    // Uses the journal's own formatting, so it checks which moment was recorded. The format itself
    // is tested with Zone.
    static std::string at(long virtual_ms) { return journal_time_text(BASE + virtual_ms); }

    void field(const std::string &utf8) {
        env.type(utf8);
        env.keys({K_ENTER});
    }
    // One item of the work menu: its fields, the answer to a question of the
    // controller when there is one, then ESC out of the menu once it is back.
    void work(int item, const std::vector<std::string> &fields, char answer = 0) {
        for (int i = 0; i < item; i++)
            env.keys({K_DOWN});
        env.keys({K_ENTER});
        for (const std::string &f : fields)
            field(f);
        if (answer) {
            // The answer waits until the question is on the screen; sent at once, it could be
            // taken by something that reads keys earlier.
            env.key_when(kc(answer), [] { return proc_text().find("(Y/N)") != std::string::npos; });
            env.keys({K_ENTER});
        }
        // Held back until the menu is active again. An ESC that came during the transfer would
        // abort it, and the journal would say so.
        env.key_when(K_ESC, [] { return rabchpu->_wv == 1; });
        EXPECT_EQ(Rabchpu(), 27);
    }
    static std::string proc_text() { return screen_text(1, 21, 78); }
};

std::string sha_of(const std::string &path) {
    return sha256_hex(read_file(path));
}

TEST_F(Events, ProgramStartAndEndWithVersionPortsAndRunTime) {
    uart_set_path(0, "/dev/ttyUSB0");
    uart_set_path(1, "/dev/ttyS1");
    emulator();
    journal_program_start();
    // 90500 ms of run time come out as 90.5 in the last column. The exit code 1 goes into the
    // detail and leaves the result at ok.
    env.now_ms += 90500;
    journal_program_end(1);
    // Puts back the path that other tests expect in the port column, such as the listing below.
    uart_set_path(0, "/dev/ttyS0");
    std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (Row{at(0), "start", "COM1 /dev/ttyUSB0", "", "", "", "", "", "", "ok",
                         "nclnk " NCLNK_VERSION "; COM1 /dev/ttyUSB0; COM2 /dev/ttyS1", ""}));
    EXPECT_EQ(r[1], (Row{at(90500), "end", "COM1 /dev/ttyUSB0", "", "", "", "", "", "", "ok",
                         "код выхода 1", "90.5"}));
}

TEST_F(Events, ListingOfADevice) {
    emulator();
    write_file("cnc/MP0/PROG", "N1\n");
    work(0, {"MP0"});
    Row r = last();
    EXPECT_EQ(r[EVENT], "list");
    EXPECT_EQ(r[PORT], "COM1 /dev/ttyS0");
    EXPECT_EQ(r[DEVICE], "MP0");
    EXPECT_EQ(r[RESULT], "ok");
    EXPECT_EQ(r[DETAIL], "");
    EXPECT_NE(r[SECONDS], "");
}

TEST_F(Events, ReceivedFileDigestIsThatOfTheFileWritten) {
    emulator();
    write_file("cnc/MP1/PROG", "%\nN1G1X1\nN2G1X2\n");
    work(1, {"PROG", "MP1"});
    ASSERT_TRUE(fs::exists("PROG"));
    Row r = last();
    EXPECT_EQ(r[EVENT], "receive");
    EXPECT_EQ(r[DEVICE], "MP1");
    EXPECT_EQ(r[CFILE], "PROG");
    EXPECT_EQ(r[DFILE], "PROG");
    // The digest is compared with the file as it lies on the disk, not with the controller's copy,
    // which has other line ends.
    EXPECT_EQ(r[SHA], sha_of("PROG"));
    EXPECT_EQ(r[BYTES], std::to_string(fs::file_size("PROG")));
    EXPECT_EQ(r[LINES], "2");
    EXPECT_EQ(r[RESULT], "ok");
}

TEST_F(Events, SentFileDigestIsThatOfTheDiskFile) {
    emulator();
    // Each line is 6 characters and CR LF, 8 bytes, so three of them give the 24 bytes and 3 lines
    // expected below.
    write_file("PROG", "N1G1X1\r\nN2G1X2\r\nN3G1X3\r\n");
    work(2, {"PROG", "MP1"});
    EXPECT_TRUE(fs::exists("cnc/MP1/PROG"));
    std::vector<Row> all = rows();
    ASSERT_EQ(all.size(), 1u) << "the listing after it is part of the item, not an event";
    Row r = all[0];
    EXPECT_EQ(r[EVENT], "send");
    EXPECT_EQ(r[DEVICE], "MP1");
    EXPECT_EQ(r[CFILE], "PROG");
    EXPECT_EQ(r[DFILE], "PROG");
    EXPECT_EQ(r[SHA], sha_of("PROG"));
    EXPECT_EQ(r[BYTES], "24");
    EXPECT_EQ(r[LINES], "3");
    EXPECT_EQ(r[RESULT], "ok");
}

TEST_F(Events, DeletionRenamingAndCreation) {
    emulator();
    write_file("cnc/MP1/OLD", "N1\n");
    write_file("cnc/MP1/GONE", "N1\n");
    // Deletion is the item here that asks back, hence the Y. The fields follow the order of the
    // program's questions: renaming takes the old name, the new one and the device, creation the
    // name, the device, the line size and the number of lines.
    work(3, {"GONE", "MP1"}, 'Y');
    EXPECT_FALSE(fs::exists("cnc/MP1/GONE"));
    work(4, {"OLD", "NEW", "MP1"});
    EXPECT_TRUE(fs::exists("cnc/MP1/NEW"));
    work(5, {"MADE", "MP1", "80", "10"});
    std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ((Row{r[0][EVENT], r[0][DEVICE], r[0][CFILE], r[0][RESULT], r[0][DETAIL]}),
              (Row{"delete", "MP1", "GONE", "ok", ""}));
    EXPECT_EQ((Row{r[1][EVENT], r[1][DEVICE], r[1][CFILE], r[1][RESULT], r[1][DETAIL]}),
              (Row{"rename", "MP1", "OLD", "ok", "новое имя NEW"}));
    EXPECT_EQ((Row{r[2][EVENT], r[2][DEVICE], r[2][CFILE], r[2][RESULT], r[2][DETAIL]}),
              (Row{"create", "MP1", "MADE", "ok", "размер строки 80; строк 10"}));
}

// The device field of the listing keeps what is typed after a space, but the
// command carries only its first three bytes: the journal names those.
// The emulator has no device "MP": its refusal is said, and journaled as a failure.
TEST_F(Events, AListingRecordsTheDeviceAsTheCommandCarriedIt) {
    emulator();
    env.keys({K_ENTER});
    field("MP 1");
    // The refusal leaves a notice that waits for a key, one step more than work() scripts. The x
    // dismisses it, and the ESC leaves the menu.
    env.key_when(kc('x'), [] { return proc_text().find("Нажмите ESC") != std::string::npos; });
    env.key_when(K_ESC, [] { return rabchpu->_wv == 1; });
    EXPECT_EQ(Rabchpu(), 27);
    EXPECT_EQ(last()[DEVICE], "MP");
    EXPECT_EQ(last()[RESULT], "failed");
    EXPECT_EQ(last()[DETAIL], "нет такого устройства: NO DEVICE MP");
}

// Names that still hold a space (an automatic call, a field not cut): the
// command ends at the first space, and the journal records what it carried.
TEST_F(Events, TheNamesRecordedAreThoseTheCommandCarried) {
    // With "AB CD" the deletion goes out as DEL,AB. The device stood after the space and was not
    // sent, so its column is empty although MP1 was passed in. A disk name is no part of the
    // command and stays whole. In "OLD X" the cut comes before the new name, so the detail ends
    // with nothing after its words, and a leading space leaves no name at all.
    struct Case {
        JournalOp op;
        const char *name, *nameu, *other;
        std::string command; // as sent
        Row recorded;        // device, controller file, disk file, detail
    } cases[] = {
        {JournalOp::remove, "AB CD", "MP1", nullptr, cmd_delet("AB CD", "MP1"), {"", "AB", "", ""}},
        {JournalOp::remove,
         "AB",
         "MP1 X",
         nullptr,
         cmd_delet("AB", "MP1 X"),
         {"MP1", "AB", "", ""}},
        {JournalOp::receive,
         "AB CD",
         "MP1",
         nullptr,
         cmd_input("AB CD", "MP1"),
         {"", "AB", "AB CD", ""}},
        {JournalOp::send,
         "AB CD",
         "MP1",
         "AB CD",
         cmd_output("AB CD", "MP1"),
         {"", "AB", "AB CD", ""}},
        {JournalOp::rename,
         "OLD",
         "MP1",
         "NEW ONE",
         cmd_remov("OLD", "MP1", "NEW ONE"),
         {"MP1", "OLD", "", "новое имя NEW"}},
        {JournalOp::rename,
         "OLD X",
         "MP1",
         "NEW",
         cmd_remov("OLD X", "MP1", "NEW"),
         {"", "OLD", "", "новое имя "}},
        {JournalOp::create,
         " MADE",
         "MP1",
         "80 10",
         cmd_creat(" MADE", "MP1", "80", "10"),
         {"", "", "", "размер строки ; строк "}},
    };
    for (const Case &c : cases) {
        // Writes the row alone, without a transfer; the mark is taken just before, as at the start
        // of an operation.
        journal_operation(c.op, journal_mark(), Outcome::done, c.name, c.nameu, c.other);
        Row r = last();
        EXPECT_EQ((Row{r[DEVICE], r[CFILE], r[DFILE], r[DETAIL]}), c.recorded) << c.command;
    }
    // The command texts above come from the same functions the program sends with. These lines pin
    // what they produce, so that the expected rows rest on known texts.
    EXPECT_EQ(cmd_delet("AB CD", "MP1"), "DEL,AB");
    EXPECT_EQ(cmd_input("AB CD", "MP1"), "COP,AB");
    EXPECT_EQ(cmd_remov("OLD", "MP1", "NEW ONE"), "REN,OLD/MP1,NEW");
    EXPECT_EQ(cmd_creat(" MADE", "MP1", "80", "10"), "CRE,");
}

TEST_F(Events, EscGivesAbortedAndAFailureGivesFailedWithTheReasonShown) {
    emulator(-1, true); // a controller that never answers: only ESC ends the wait
    env.keys({K_ENTER});
    field("MP0");
    // The first ESC breaks off the waiting listing; the second waits for the menu and leaves it.
    env.keys({K_ESC});
    env.key_when(K_ESC, [] { return rabchpu->_wv == 1; });
    EXPECT_EQ(Rabchpu(), 27);
    Row r = last();
    EXPECT_EQ(r[EVENT], "list");
    EXPECT_EQ(r[RESULT], "aborted");
    EXPECT_EQ(r[DETAIL], "прервано клавишей ESC");

    // Sending a file that is not on the disk.
    env.keys({K_DOWN, K_DOWN, K_ENTER});
    field("NONE");
    field("MP1");
    env.key_when(K_SPACE, [] { return proc_text().find("Нажмите ESC") != std::string::npos; });
    env.keys({K_ESC}); // the listing after it waits on the silent controller
    env.key_when(K_ESC, [] { return rabchpu->_wv == 1; });
    EXPECT_EQ(Rabchpu(), 27);
    // The event after the listing is the failed send. The listing that follows it, broken off with
    // ESC, belongs to the same item and writes no row.
    r = rows()[1];
    EXPECT_EQ(r[EVENT], "send");
    EXPECT_EQ(r[DFILE], "NONE");
    // Nothing was read, so there is no digest, not the digest of an empty text.
    EXPECT_EQ(r[SHA], "");
    EXPECT_EQ(r[RESULT], "failed");
    EXPECT_EQ(r[DETAIL], "Файл NONE не открыт: нет такого файла");
}

TEST_F(Events, ADiskNameWithACommaAQuoteAndCyrillicRoundTripsThroughPythonCsv) {
    emulator();
    const std::string name = "a,\"ж"; // UTF-8; the program holds code page 866
    // The file is made under its UTF-8 name while the program is called with the code page 866
    // one, so the name passes through the conversion before it reaches the journal.
    const std::string name866 = cp866::from_utf8(name);
    write_file(name, "N1G1X1\r\n"); // disk names are UTF-8
    Outcome o = journaled(JournalOp::send, "PROG", "MP1", name866.c_str(),
                          [&] { return OUTPUT(name866.c_str(), "MP1", "PROG", 0); });
    EXPECT_EQ(o, Outcome::done);
    // An independent reader of CSV. The empty newline argument keeps Python from translating line
    // ends before its csv module sees them. It prints 2 12, the header and one event with twelve
    // fields, then the name and the digest. The name begins with a, so no ' has to be taken off.
    FILE *p = popen("python3 -c 'import csv; r = list(csv.reader(open(\"nclnk-journal.csv\", "
                    "newline=\"\", encoding=\"utf-8\"))); print(len(r), len(r[-1])); "
                    "print(r[-1][5]); print(r[-1][8])'",
                    "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(out, "2 12\n" + name + "\n" + sha256_hex("N1G1X1\r\n") + "\n");
}

TEST_F(Events, PreparationWithItsInputDigestWPartSizeAndCount) {
    razch = 2000;
    // 400 lines of some 20 bytes make about 8 KB, which at a part size of 2000 gives the three or
    // more parts asked for below. The restart of part 2 needs this, and part 99 is sure to be
    // missing.
    std::string prog = "N1G0X0Y0Z5\r\n";
    for (int i = 2; i <= 400; i++)
        prog += "N" + std::to_string(i) + "G1X" + std::to_string(i % 97) + ".5Y-1F100\r\n";
    write_file("prog.nc", prog);
    field("prog.nc");
    field("12.5");
    Podup();
    int parts = std::atoi(read_file("cikl").c_str());
    ASSERT_GE(parts, 3);
    Row r = last();
    EXPECT_EQ(r[EVENT], "prepare");
    EXPECT_EQ(r[DFILE], "prog.nc");
    EXPECT_EQ(r[SHA], sha256_hex(prog));
    EXPECT_EQ(r[BYTES], std::to_string(prog.size()));
    EXPECT_EQ(r[LINES], "400");
    EXPECT_EQ(r[RESULT], "ok");
    EXPECT_EQ(r[DETAIL], "W=12.5; размер части 2000; частей " + std::to_string(parts));

    field("none.nc");
    field("1");
    env.keys({K_SPACE}); // the failure report
    Podup();
    r = last();
    EXPECT_EQ(r[DFILE], "none.nc");
    EXPECT_EQ(r[SHA], "");
    EXPECT_EQ(r[RESULT], "failed");
    // The reason stands first and the entries after it, so a failed preparation still records
    // which W and part size were used.
    EXPECT_EQ(r[DETAIL], "Файл не открыт; W=1; размер части 2000");

    // The restart program for part 2.
    for (const char *answer : {"2", "N", "XYZ", "12.5"})
        field(answer);
    Prodol();
    r = last();
    EXPECT_EQ(r[EVENT], "restart");
    EXPECT_EQ(r[DFILE], "prodol");
    EXPECT_EQ(r[RESULT], "ok");
    // A restart records the digest of the file it wrote, a preparation that of the file it read.
    EXPECT_EQ(r[SHA], sha_of("prodol"));
    EXPECT_EQ(r[BYTES], std::to_string(fs::file_size("prodol")));
    EXPECT_EQ(r[DETAIL], "часть 2; от 0 станка N; подход XYZ; W=12.5");

    // A part the preparation did not write: refused before the other questions.
    field("99");
    env.keys({K_SPACE});
    Prodol();
    r = last();
    EXPECT_EQ(r[RESULT], "failed");
    EXPECT_EQ(r[DETAIL], "Части 99 нет, всего частей: " + std::to_string(parts) + "; часть 99");
}

TEST_F(Events, APreparationWithoutTheScreen) {
    write_file("p.nc", "N1G0X0\r\nN2G1X1\r\n");
    // The function given does the work and fills in the digest; its return value is handed on as
    // the exit code. What it writes to err becomes the detail of a failure, as the second call
    // shows.
    EXPECT_EQ(journal_batch_preparation("p.nc", "3",
                                        [](std::ostream &err, InputDigest *d) {
                                            std::ostringstream out;
                                            return prepare_batch("p.nc", "3", 0, out, err, d);
                                        }),
              0);
    EXPECT_EQ(journal_batch_preparation("gone.nc", "3",
                                        [](std::ostream &err, InputDigest *d) {
                                            std::ostringstream out;
                                            return prepare_batch("gone.nc", "3", 0, out, err, d);
                                        }),
              1);
    std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ((Row{r[0][EVENT], r[0][DFILE], r[0][SHA], r[0][LINES], r[0][RESULT], r[0][DETAIL]}),
              (Row{"prepare", "p.nc", sha256_hex("N1G0X0\r\nN2G1X1\r\n"), "2", "ok",
                   "W=3; частей 1; без экрана (--prepare)"}));
    EXPECT_EQ(r[1][RESULT], "failed");
    EXPECT_EQ(r[1][SHA], "");
    // Only the beginning is compared, since the words after it come from the system.
    EXPECT_EQ(r[1][DETAIL].rfind("cannot open gone.nc: ", 0), 0u) << r[1][DETAIL];
}

TEST_F(Events, ALoadingOfThreePartsStartThreePartsWithTheirSignalsEnd) {
    emulator(20000);
    razch = 2000;
    std::string prog = "N1G0X0Y0Z5\r\n";
    for (int i = 2; i <= 300; i++)
        prog += "N" + std::to_string(i) + "G1X" + std::to_string(i % 97) + ".5Y-1F100\r\n";
    write_file("prog.nc", prog);
    ASSERT_EQ(prepare_program("prog.nc", "0", 2000).parts, 3);
    // Preparation may have moved the virtual clock. Set to 0, it makes the start of loading fall
    // on the base time.
    env.now_ms = 0;

    Podkach();
    std::vector<Row> r = rows();
    // One row for the start, one for each of the three parts and one for the end.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0][EVENT], "load_start");
    EXPECT_EQ(r[0][TIME], at(0));
    EXPECT_EQ(r[0][DETAIL], "частей 3");
    long prev_row = 0;
    for (int k = 1; k <= 3; k++) {
        const Row &p = r[static_cast<std::size_t>(k)];
        std::string f = "F" + std::to_string(k);
        EXPECT_EQ(p[EVENT], "load_part");
        EXPECT_EQ(p[DEVICE], "MP2");
        // Each part goes to the same controller file F, while its disk file is F1, F2 or F3. The
        // number is thus found in the disk name and the detail.
        EXPECT_EQ(p[CFILE], "F");
        EXPECT_EQ(p[DFILE], f);
        EXPECT_EQ(p[SHA], sha_of(f));
        EXPECT_EQ(p[BYTES], std::to_string(fs::file_size(f)));
        EXPECT_EQ(p[RESULT], "ok");
        std::string head = "часть " + std::to_string(k) + " из 3; ";
        ASSERT_EQ(p[DETAIL].rfind(head, 0), 0u) << p[DETAIL];
        // The first part is placed without waiting for the controller, so it has neither a signal
        // nor seconds since one.
        if (k == 1) {
            EXPECT_EQ(p[DETAIL], head + "без сигнала");
            EXPECT_EQ(p[SECONDS], "");
        } else {
            // The signal came after the part before was placed and at least
            // the cycle time after it; the row follows it by its seconds.
            std::string signal = p[DETAIL].substr(head.size() + std::string("сигнал ").size());
            // Zeroed first because strptime sets just the fields its format names. The offset
            // behind the seconds is left unread, which timegm may ignore since the fixture runs in
            // UTC.
            std::tm t{};
            ASSERT_NE(strptime(signal.c_str(), "%Y-%m-%dT%H:%M:%S", &t), nullptr) << signal;
            long signal_ms = static_cast<long>(timegm(&t)) * 1000 - BASE;
            // Stamps are cut to whole seconds, so a signal at 45.9 s reads as 45. The second taken
            // off keeps that from failing the check.
            EXPECT_GE(signal_ms, prev_row + 20000 - 1000);
            std::tm rt{};
            strptime(p[TIME].c_str(), "%Y-%m-%dT%H:%M:%S", &rt);
            long row_ms = static_cast<long>(timegm(&rt)) * 1000 - BASE;
            double secs = std::stod(p[SECONDS]);
            EXPECT_GE(secs, 30.0) << "the pause after the signal";
            // Two cut stamps can be off by nearly a second against the difference measured in
            // seconds; 1500 ms leaves room for that and for rounding.
            EXPECT_NEAR(row_ms - signal_ms, secs * 1000, 1500);
        }
        std::tm rt{};
        strptime(p[TIME].c_str(), "%Y-%m-%dT%H:%M:%S", &rt);
        long row_ms = static_cast<long>(timegm(&rt)) * 1000 - BASE;
        EXPECT_GE(row_ms, prev_row);
        prev_row = row_ms;
    }
    EXPECT_EQ(r[4][EVENT], "load_end");
    EXPECT_EQ(r[4][RESULT], "ok");
    EXPECT_EQ(r[4][DETAIL], "частей 3");
}

TEST_F(Events, AContinuationStoppedWithEscEndsAborted) {
    emulator(20000);
    write_file("F1", "N1G1X1\r\n");
    write_file("F2", "N2G1X2\r\n");
    write_file("F3", "N3G1X3\r\n");
    write_file("cikl", "3\r\n");
    // The disk says three parts with one loaded, and the controller's CIKL and CIKLF below say the
    // same, so the continuation begins with F2.
    write_file("ciklf", "1\r\n");
    write_file("cnc/MP0/CIKL", "3\n"); // a loading ran before, up to part 1
    write_file("cnc/MP0/CIKLF", "1\n");
    write_file("cnc/MP2/F", "N1G1X1\n");
    // ESC waits until the emulator is running part 2. That part is then wholly placed and has its
    // row, and the stop falls into the wait before part 3, which gets none.
    env.key_when(K_ESC, [this] { return sim->running && sim->run_part == 2; });
    Podcon();
    std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0][EVENT], "continue_start");
    EXPECT_EQ(r[0][DETAIL], "частей 3; загружено 1");
    EXPECT_EQ(r[1][EVENT], "continue_part");
    EXPECT_EQ(r[1][DFILE], "F2");
    EXPECT_EQ(r[1][DETAIL], "часть 2 из 3; без сигнала");
    EXPECT_EQ(r[2][EVENT], "continue_end");
    EXPECT_EQ(r[2][RESULT], "aborted");
    EXPECT_EQ(r[2][DETAIL], "прервано клавишей ESC");
}

using Pty = LinePty;

TEST_F(Events, ALineThatHangsUpAndItsPortOpenedAgain) {
    journal_program_start();
    {
        Pty first;
        ASSERT_FALSE(first.path.empty());
        uart_set_path(0, first.path);
        ASSERT_EQ(bios_serial_init(0, 0xE3), 0x6000);
        // From here a change on the line calls journal_link, which writes the row; the start row
        // was written before it.
        link_watch_start(journal_link);
        first.close_master();
        // The argument is the time in milliseconds. The call returns true when the state of the
        // line changed, at the loss and at the reopening, and false in between.
        EXPECT_TRUE(uart_watch(0));  // the loss
        EXPECT_FALSE(uart_watch(1)); // noted once; no reopen before its second
    }
    Pty second;
    uart_set_path(0, second.path); // as a by-id link would lead to the new device
    EXPECT_TRUE(uart_watch(1000));
    uart_close_all();
    std::vector<Row> r = rows();
    uart_set_path(0, "");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1][EVENT], "link_lost");
    EXPECT_EQ(r[1][RESULT], "link lost");
    EXPECT_EQ(r[2][EVENT], "link_back");
    // The row names the path in use when it is written, so the new device shows here and not the
    // one that was lost.
    EXPECT_EQ(r[2][PORT], "COM1 " + second.path);
    EXPECT_EQ(r[2][RESULT], "ok");
}

TEST_F(Events, AJournalThatCannotBeWrittenIsSaidOnceAndTheWorkGoesOn) {
    emulator();
    // A folder under the journal's name makes every append fail, without touching the rest of the
    // work.
    fs::create_directory(JOURNAL_FILE);
    std::string trace = (cwd.dir / "trace").string();
    Status st = uart_trace_open(trace);
    // Opened before the first journal write, so that the failure is in the trace as well as on the
    // screen.
    ASSERT_TRUE(st) << st.error().text();
    journal_program_start();
    std::string shown = screen_text(1, 21, 78);
    EXPECT_EQ(shown.rfind(" Журнал nclnk-journal.csv не записывается:", 0), 0u) << shown;
    EXPECT_EQ(proc->_wv, 1);

    // The first message is wiped, so the word searched for after the transfer could only come from
    // a second one.
    clear_window(proc);
    write_file("PROG", "N1\r\n");
    work(2, {"PROG", "MP1"});
    EXPECT_EQ(read_file("cnc/MP1/PROG"), "N1\n") << "the sending itself went on";
    EXPECT_EQ(proc_text().find("Журнал"), std::string::npos) << "said once only";
    uart_trace_close();
    std::string t = read_file(trace);
    std::size_t first = t.find("# journal: nclnk-journal.csv: open:");
    EXPECT_NE(first, std::string::npos) << t;
    // Searching on from behind the first entry shows that there is one only, though both the start
    // and the sending tried to write.
    EXPECT_EQ(t.find("# journal:", first + 1), std::string::npos) << t;
    // Every scripted key was used: the message did not take a key of its own or leave the menu
    // short of one.
    EXPECT_EQ(env.script.size(), 0u);
}

} // namespace
