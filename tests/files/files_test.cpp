// The files layer: case-insensitive names, the DOS text rules on reading and
// writing, atomic replacement and reading a number, each in a fresh folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp866.h"
#include "platform/error.h"
#include "platform/files.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
  protected:
    ScratchCwd cwd{"nclnk-files"};

    // Every word of a file's content as the reader gives them.
    static std::vector<std::string> words_of(const std::string &content) {
        write_file("w.txt", content);
        FILE *f = dos_open("w.txt", "r").value_or(nullptr);
        EXPECT_NE(f, nullptr);
        DosReader r{f};
        std::vector<std::string> v;
        std::string w;
        while (r.word(w))
            v.push_back(w);
        fclose(f);
        return v;
    }
};

TEST_F(Files, NamesMatchIgnoringCaseAndCreatingReusesTheSpelling) {
    write_file("CIKL", "3\r\n");
    EXPECT_EQ(dos_resolve("cikl"), "CIKL");
    EXPECT_EQ(dos_resolve("Cikl"), "CIKL");
    EXPECT_TRUE(dos_exists("cikl"));
    EXPECT_FALSE(dos_exists("ciklf"));
    EXPECT_EQ(dos_resolve("ciklf"), "ciklf");

    FILE *f = dos_open("cikl", "w").value_or(nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(dos_printf(f, "%d\n", 7));
    fclose(f);
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"CIKL"});
    EXPECT_EQ(read_file("CIKL"), "7\r\n");

    f = dos_open("f1", "w").value_or(nullptr);
    ASSERT_NE(f, nullptr);
    fclose(f);
    f = dos_open("F1", "r").value_or(nullptr);
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(dir_entries(), (std::vector<std::string>{"CIKL", "f1"}));
}

TEST_F(Files, AnExactSpellingWinsAndPathsAreTakenAsTheyStand) {
    write_file("NACHT", "a");
    write_file("nacht", "b");
    EXPECT_EQ(dos_resolve("nacht"), "nacht");
    EXPECT_EQ(dos_resolve("NACHT"), "NACHT");
    // Two other spellings: the smallest, every time.
    EXPECT_EQ(dos_resolve("Nacht"), "NACHT");
    fs::create_directory("sub");
    write_file("sub/DATA", "x");
    EXPECT_EQ(dos_resolve("sub/data"), "sub/data");
    EXPECT_FALSE(dos_exists("sub/data"));
    EXPECT_TRUE(dos_exists("./sub/DATA"));
    EXPECT_FALSE(dos_open("missing", "r"));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Files, WordsAreRunsOfBytesBetweenWhiteSpace) {
    EXPECT_EQ(words_of("N1 N2\tN3\r\nN4\vN5\fN6\n\n  N7"),
              (std::vector<std::string>{"N1", "N2", "N3", "N4", "N5", "N6", "N7"}));
    // CR bytes are dropped, also inside a word; other bytes, even NUL, belong to it.
    EXPECT_EQ(words_of("N1\rG1 A\xA0\x01" + std::string(1, '\0') + "B"),
              (std::vector<std::string>{"N1G1", std::string("A\xA0\x01\0B", 5)}));
    // 0x1A ends the data, in a word or between words.
    EXPECT_EQ(words_of("N1 N2\x1AN3 N4"), (std::vector<std::string>{"N1", "N2"}));
    EXPECT_EQ(words_of("N1\r\n\x1A\r\nN2"), std::vector<std::string>{"N1"});
    EXPECT_EQ(words_of(""), std::vector<std::string>{});
    EXPECT_EQ(words_of(" \r\n\t"), std::vector<std::string>{});
}

TEST_F(Files, WordsRunOnAcrossTheReadBlocks) {
    // Words of every length around the 64 KiB block of the reader, one holding a CR.
    std::string big(100000, 'X');
    std::string content = std::string(65530, 'A') + " " + big + "\r\n" + std::string(70000, 'B') +
                          "\r" + "C" + " tail";
    std::vector<std::string> w = words_of(content);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0], std::string(65530, 'A'));
    EXPECT_EQ(w[1], big);
    EXPECT_EQ(w[2], std::string(70000, 'B') + "C");
    EXPECT_EQ(w[3], "tail");
}

TEST_F(Files, BytesAndLinesFollowTheDosTextRules) {
    write_file("t.txt", "ab\r\ncd\r\n\r\nlast\x1Ahidden\r\n");
    FILE *f = dos_open("t.txt", "r").value_or(nullptr);
    ASSERT_NE(f, nullptr);
    DosReader r{f};
    std::string l;
    std::vector<std::string> lines;
    while (r.line(l))
        lines.push_back(l);
    EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cd", "", "last"}));
    EXPECT_TRUE(r.ended);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.get(), EOF);
    fclose(f);

    write_file("t.txt", "a\rb\n");
    f = dos_open("t.txt", "r").value_or(nullptr);
    DosReader g{f};
    EXPECT_EQ(g.get(), 'a');
    EXPECT_EQ(g.get(), 'b');
    EXPECT_EQ(g.get(), '\n');
    EXPECT_EQ(g.get(), EOF);
    fclose(f);
}

TEST_F(Files, AReadErrorEndsTheDataAndIsTold) {
    fs::create_directory("d");
    FILE *f = fopen("d", "r"); // a folder opens, and every read of it fails
    ASSERT_NE(f, nullptr);
    DosReader r{f, "d"};
    std::string w;
    EXPECT_FALSE(r.word(w));
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.error.err, EISDIR);
    EXPECT_EQ(r.error.text(), std::string("d: read: ") + std::strerror(EISDIR));
    fclose(f);
}

TEST_F(Files, WritersEndEveryLineWithCrLf) {
    FILE *f = dos_open("out", "w").value_or(nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(dos_write(f, "N1\nN2\n"));
    EXPECT_TRUE(dos_printf(f, "N%iX%.4f\n%s", 3, -3.25, std::string(300, 'L').c_str()));
    fclose(f);
    EXPECT_EQ(read_file("out"), "N1\r\nN2\r\nN3X-3.2500\r\n" + std::string(300, 'L'));

    DosWriter w{dos_open("big", "w").value_or(nullptr)};
    ASSERT_NE(w.f, nullptr);
    std::string expect;
    for (int i = 0; i < 20000; i++) {
        std::string line = "N" + std::to_string(i) + "G1X" + std::to_string(i * 7) + "\n";
        w.text(line);
        expect += line.substr(0, line.size() - 1) + "\r\n";
    }
    w.raw(std::string(200000, 'R')); // larger than the buffer
    expect += std::string(200000, 'R');
    EXPECT_TRUE(dos_close(w));
    EXPECT_EQ(w.f, nullptr);
    EXPECT_EQ(read_file("big"), expect);
}

TEST_F(Files, AFullDiskIsToldByTheWriter) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(symlink("/dev/full", "F2"), 0);
    DosWriter w{dos_open("f2", "w").value_or(nullptr), "F2"};
    ASSERT_NE(w.f, nullptr);
    w.text("N1\n");
    EXPECT_FALSE(dos_close(w));
    EXPECT_TRUE(w.failed());
    EXPECT_EQ(w.error.err, ENOSPC);
    EXPECT_EQ(w.error.object, "F2");

    FILE *f = dos_open("F2", "w").value_or(nullptr);
    ASSERT_NE(f, nullptr);
    setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_FALSE(dos_printf(f, "%d\n", 1));
    fclose(f);
}

TEST_F(Files, ReplaceSwapsTheWholeContentUnderTheOldSpelling) {
    write_file("CIKLF", "1\r\n");
    chmod("CIKLF", 0640);
    EXPECT_TRUE(dos_replace("ciklf", "2\r\n"));
    EXPECT_EQ(read_file("CIKLF"), "2\r\n");
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"CIKLF"});
    struct stat st;
    ASSERT_EQ(stat("CIKLF", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A new file, its content byte for byte.
    EXPECT_TRUE(dos_replace("nclnk.cnf", "0 7 5 "));
    EXPECT_EQ(read_file("nclnk.cnf"), "0 7 5 ");
}

TEST_F(Files, AFailedReplaceLeavesTheOldStateAndNoTemporaryFile) {
    fs::create_directory("cikl");
    write_file("cikl/inside", "x");
    Status st = dos_replace("CIKL", "3\r\n");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().err, EISDIR);
    EXPECT_EQ(st.error().object, "CIKL");
    EXPECT_TRUE(fs::is_directory("cikl"));
    EXPECT_EQ(read_file("cikl/inside"), "x");
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"cikl"});

    st = dos_replace("nofolder/x", "1");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().err, ENOENT);
    EXPECT_EQ(st.error().object, "nofolder/x");
}

TEST_F(Files, AReplacementInPiecesShowsOnlyWhenCommitted) {
    write_file("parts.svg", "old");
    {
        DosReplacement r;
        ASSERT_TRUE(dos_replace_begin(r, "PARTS.SVG"));
        ASSERT_TRUE(dos_replace_write(r, "<svg>"));
        ASSERT_TRUE(dos_replace_write(r, "</svg>"));
        EXPECT_EQ(read_file("parts.svg"), "old"); // nothing shows before the commit
        ASSERT_TRUE(dos_replace_commit(r));
    }
    EXPECT_EQ(read_file("parts.svg"), "<svg></svg>");
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"parts.svg"});

    // Given up half way (the drawing failed): the old file, no temporary one.
    {
        DosReplacement r;
        ASSERT_TRUE(dos_replace_begin(r, "parts.svg"));
        ASSERT_TRUE(dos_replace_write(r, "<svg"));
    }
    EXPECT_EQ(read_file("parts.svg"), "<svg></svg>");
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"parts.svg"});

    // What cannot be replaced is refused before anything is written.
    fs::create_directory("pic");
    DosReplacement r;
    Status st = dos_replace_begin(r, "pic");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().err, EISDIR);
    EXPECT_EQ(dir_entries(), (std::vector<std::string>{"parts.svg", "pic"}));
}

TEST_F(Files, ReadNumberTakesTheLeadingDigitsOfTheFirstWord) {
    struct Case {
        std::string content;
        long value;
    } cases[] = {
        {"12\r\n", 12},
        {"  -3x 9", -3},
        {"+7", 7},
        {"abc 5", 0},
        {"", 0},
        {"\x1A"
         "5",
         0},
        {"\r\n42", 42},
        {"99999999999999999999999", LONG_MAX},
        {"0012.5", 12},
    };
    for (const Case &c : cases) {
        write_file("CIKL", c.content);
        Result<long> n = dos_read_number("cikl");
        ASSERT_TRUE(n) << c.content;
        EXPECT_EQ(*n, c.value) << c.content;
    }
    Result<long> missing = dos_read_number("missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().err, ENOENT);
    EXPECT_EQ(missing.error().object, "missing");
}

} // namespace

namespace {

// Nothing opens in a way that can block, and only a file is taken where a
// file is expected: a FIFO without a writer (or reader), a folder, a device.
// An alarm ends the test instead of a hang should an open block.
struct OpenCase {
    const char *what;
    const char *name; // in the working folder, made by make
    void (*make)(const char *);
    const char *mode;
    int err; // 0: opens
};
void PrintTo(const OpenCase &c, std::ostream *os) {
    *os << c.what;
}

class FilesOpen : public Files, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(FilesOpen, NeverBlocksAndTakesOnlyAFile) {
    const OpenCase &c = GetParam();
    c.make(c.name);
    alarm(10);
    Result<FILE *> opened = dos_open(c.name, c.mode);
    alarm(0);
    FILE *f = opened.value_or(nullptr);
    if (c.err == 0) {
        EXPECT_TRUE(opened) << c.what << ": " << opened.error().text();
    } else {
        ASSERT_FALSE(opened) << c.what;
        const Error &why = opened.error();
        EXPECT_EQ(why.what, "open") << c.what;
        EXPECT_EQ(why.object, c.name) << c.what;
        // The refusal of what is no file has no errno of its own: its words.
        EXPECT_EQ(why.err, c.err == EINVAL ? 0 : c.err) << c.what;
        if (c.err == EINVAL) {
            EXPECT_EQ(why.why(), "not a regular file") << c.what;
        }
    }
    if (f) fclose(f);
}

void fifo(const char *n) {
    ASSERT_EQ(mkfifo(n, 0644), 0);
}
void folder(const char *n) {
    fs::create_directory(n);
}
void to_null(const char *n) {
    fs::create_symlink("/dev/null", n);
}
void file(const char *n) {
    write_file(n, "N1\r\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, FilesOpen,
                         ::testing::Values(OpenCase{"FIFO read", "PIPE", fifo, "r", EINVAL},
                                           OpenCase{"FIFO written", "PIPE", fifo, "wb", EINVAL},
                                           OpenCase{"folder read", "DIR", folder, "r", EISDIR},
                                           OpenCase{"folder written", "DIR", folder, "wb", EISDIR},
                                           OpenCase{"device read", "NULL", to_null, "r", EINVAL},
                                           OpenCase{"device written", "NULL", to_null, "wb", 0},
                                           OpenCase{"file read", "F", file, "r", 0},
                                           OpenCase{"file updated", "F", file, "r+", 0}));

TEST_F(Files, RefusalIsToldInWords) {
    ASSERT_EQ(mkfifo("PIPE", 0644), 0);
    Result<int> fd = dos_open_fd("PIPE", O_RDONLY, 0666);
    ASSERT_FALSE(fd);
    EXPECT_EQ(fd.error().text(), "PIPE: open: not a regular file");
    EXPECT_EQ(cp866::to_utf8(fd.error().text866()), "не обычный файл");
    Result<FILE *> missing = dos_open("none", "r");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), std::string("none: open: ") + std::strerror(ENOENT));
}

// A settings file shared through a symbolic link: the link stays, its target
// gets the new content atomically in its own folder, and no temporary file is
// left in either folder. Relative and absolute links, and a chain of two.
// One table of words for both: a file of the working folder has words of its
// own where the line's would mislead, and takes the line's elsewhere.
TEST(ErrnoWords, TheLineAndTheWorkingFolderEachInTheirOwnWords) {
    struct Case {
        int err;
        const char *line, *file;
    } cases[] = {
        {EACCES, "нет прав (группа dialout)", "нет прав на запись"},
        {ENOENT, "нет такого устройства", "рабочей папки больше нет"},
        {ENOSPC, nullptr, "диск заполнен"},
        {EBUSY, "устройство занято", "устройство занято"},
        {EMLINK, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        std::string system = std::strerror(c.err);
        EXPECT_EQ(cp866::to_utf8(errno_text866(c.err)), c.line ? c.line : system) << c.err;
        EXPECT_EQ(cp866::to_utf8(errno_text866(c.err, ErrnoOf::workdir_file)),
                  c.file ? c.file : system)
            << c.err;
    }
}

TEST_F(Files, ReplaceKeepsALinkAndReplacesItsTarget) {
    fs::create_directory("shared");
    fs::create_directory("work");
    write_file("shared/nclnk.cnf", "1 2 3 ");
    fs::permissions("shared/nclnk.cnf", fs::perms(0640));
    struct Link {
        const char *what;
        std::string to;
    };
    for (const Link &l : {Link{"relative", "../shared/nclnk.cnf"},
                          Link{"absolute", (fs::current_path() / "shared/nclnk.cnf").string()},
                          Link{"chain", "../shared/hop"}}) {
        fs::remove("work/nclnk.cnf");
        fs::remove("shared/hop");
        fs::create_symlink("nclnk.cnf", "shared/hop");
        fs::create_symlink(l.to, "work/nclnk.cnf");
        fs::current_path("work");
        EXPECT_TRUE(dos_replace("NCLNK.CNF", std::string("0 7 5 ") + l.what)) << l.what;
        EXPECT_TRUE(fs::is_symlink("nclnk.cnf")) << l.what;
        EXPECT_EQ(fs::read_symlink("nclnk.cnf").string(), l.to) << l.what;
        EXPECT_EQ(dir_entries(), std::vector<std::string>{"nclnk.cnf"}) << l.what;
        fs::current_path("..");
        EXPECT_EQ(read_file("shared/nclnk.cnf"), std::string("0 7 5 ") + l.what) << l.what;
        EXPECT_FALSE(fs::is_symlink("shared/nclnk.cnf")) << l.what;
        EXPECT_EQ(fs::status("shared/nclnk.cnf").permissions(), fs::perms(0640)) << l.what;
        std::vector<std::string> shared;
        for (auto &e : fs::directory_iterator("shared"))
            shared.push_back(e.path().filename().string());
        std::sort(shared.begin(), shared.end());
        EXPECT_EQ(shared, (std::vector<std::string>{"hop", "nclnk.cnf"})) << l.what;
    }
    // A link to a file not there yet: the file is made where the link points.
    fs::create_symlink("shared/later", "dangling");
    EXPECT_TRUE(dos_replace("dangling", "x"));
    EXPECT_TRUE(fs::is_symlink("dangling"));
    EXPECT_EQ(read_file("shared/later"), "x");
    // A loop of links is an error, and nothing is written.
    fs::create_symlink("loop2", "loop1");
    fs::create_symlink("loop1", "loop2");
    Status st = dos_replace("loop1", "x");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().err, ELOOP);
}

TEST_F(Files, ReplaceRefusesWhatIsNoFile) {
    ASSERT_EQ(mkfifo("nclnk.cnf", 0644), 0);
    alarm(10);
    Status replaced = dos_replace("nclnk.cnf", "0 7 5 ");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().text(), "nclnk.cnf: replace: not a regular file");
    alarm(0);
    struct stat st;
    ASSERT_EQ(lstat("nclnk.cnf", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO stays";
    EXPECT_EQ(dir_entries(), std::vector<std::string>{"nclnk.cnf"});
}

} // namespace

namespace {

// Names are the program's code page 866; on disk they are UTF-8, matched
// ignoring the case of Cyrillic letters as of Latin ones.
TEST_F(Files, CyrillicNamesAreUtf8OnDiskAndIgnoreCase) {
    write_file("Деталь", "1\r\n");
    struct Case {
        std::string name; // as typed, code page 866
        std::string disk; // the spelling found or made
    };
    const Case cases[] = {{"Деталь"_866, "Деталь"}, {"ДЕТАЛЬ"_866, "Деталь"},
                          {"деталь"_866, "Деталь"}, {"дЕтАлЬ"_866, "Деталь"},
                          {"Детали"_866, "Детали"}, {"ЁЖ"_866, "ЁЖ"},
                          {"F1"_866, "F1"},         {"ВАЛ.nc"_866, "ВАЛ.nc"}};
    DosFolder folder;
    folder.scan();
    for (const Case &c : cases) {
        EXPECT_EQ(dos_resolve(c.name), c.disk) << c.disk;
        EXPECT_EQ(folder.resolve(c.name), c.disk) << c.disk;
    }
    FILE *f = dos_open("ДЕТАЛЬ"_866, "wb").value_or(nullptr);
    ASSERT_NE(f, nullptr);
    fclose(f);
    f = folder.open("новая"_866, "wb").value_or(nullptr);
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_TRUE(folder.known("новая"));
    EXPECT_EQ(folder.resolve("НОВАЯ"_866), "новая");
    EXPECT_EQ(dir_entries(), (std::vector<std::string>{"Деталь", "новая"}));
    EXPECT_TRUE(dos_exists("ДЕТАЛЬ"_866));
    EXPECT_TRUE(dos_replace("НОВАЯ"_866, "2\r\n"));
    EXPECT_EQ(read_file("новая"), "2\r\n");

    // Ё, and the letters of the code page's last row, fold as well.
    EXPECT_EQ(cp866::fold_name("ЁЄЇЎ"_866), "ёєїў"_866);
    EXPECT_EQ(cp866::fold_name("ABC-АБВ-ЭЮЯ"_866), "abc-абв-эюя"_866);
}

TEST_F(Files, DiskNamesWithoutACodePage866FormMatchNothing) {
    write_file("日本", "x");                  // no code page 866 form
    write_file(std::string("\x8f\xe0"), "y"); // "Пр" as code page 866 bytes
    std::string n;
    EXPECT_FALSE(cp866::name_from_disk("日本", n));
    ASSERT_TRUE(cp866::name_from_disk(std::string("\x8f\xe0"), n));
    EXPECT_EQ(n, "Пр"_866);
    EXPECT_EQ(dos_resolve("??"), "??");
    EXPECT_EQ(dos_resolve("пР"_866), std::string("\x8f\xe0"));
    EXPECT_EQ(cp866::name_to_disk("Пр\x01"_866), "Пр\x01");
}

} // namespace
